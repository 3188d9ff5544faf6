#include "core/sendfields.h"

#include "core/reportfile.h"

SendContent SendContent::ofRecord(const QStringList &record)
{
    return {record.value(ReportFile::MemberNumber), record.value(ReportFile::Group),
            record.value(ReportFile::ExamId), record.value(ReportFile::Title),
            record.value(ReportFile::Answers)};
}

CommandFields sendFields(SendRoad road, const SendContent &content)
{
    QString answers = content.answers;
    QString title = content.title;
    if (road != SendRoad::Live) {
        // A report holds the answers as the live road sent them (quoted
        // already) and the title as received. The stored road quotes both
        // again, as re-sends always have: the answers of a report written
        // here stay as they were, and only one brought from elsewhere may
        // still hold quotes; the title loses its apostrophes. The live road's
        // title is not quoted, so the server may hold an exam's title in both
        // forms; neither road is changed to match the other.
        answers.replace(QLatin1Char('\''), QLatin1Char('-'));
        answers.replace(QLatin1Char('"'), QStringLiteral("``"));
        title.remove(QLatin1Char('\''));
        title.replace(QLatin1Char('"'), QStringLiteral("``"));
    }
    CommandFields fields = {
        {QStringLiteral("cmd"), QStringLiteral("send")}, {QStringLiteral("id_user"), content.member},
        {QStringLiteral("isgroup"), content.group},      {QStringLiteral("txt"), answers},
        {QStringLiteral("id"), content.examId},          {QStringLiteral("titre"), title},
    };
    if (road == SendRoad::StoredEdit)
        fields.insert(QStringLiteral("cmd2"), QStringLiteral("edit"));
    return fields;
}
