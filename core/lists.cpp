/*
 * Turns the server's list replies into structs by splitting the text at nested separators, outer
 * ones first. Exam and submission lists share one routine that takes the leading count and cuts
 * each record into fields; the results list has its own layout and is split separately. Exam
 * headers can be parsed into named parts, from which titles are built, or have one field replaced
 * in the raw text.
 */
#include "core/lists.h"

namespace GradingLists {

namespace {
QString field(const QStringList &fields, int i) { return fields.value(i); }

// "count<::>record<::>record...": the count, and each record split into fields.
QList<QStringList> countedRecords(const QString &payload, const QString &fieldSeparator, QString &count)
{
    // Splitting gives at least one part, so an empty payload yields an empty count and no records.
    // The count stays text and is not checked against the number of records.
    const QStringList records = payload.split(QStringLiteral("<::>"));
    count = records.value(0);
    QList<QStringList> split;
    for (int i = 1; i < records.size(); ++i)
        split << records.at(i).split(fieldSeparator);
    return split;
}
} // namespace

ExamHeader ExamHeader::parse(const QString &header)
{
    const QStringList f = header.split(QStringLiteral("<>"));
    ExamHeader h;
    h.subject = field(f, 0);
    h.cohort = field(f, 1);
    h.klass = field(f, 2);
    h.teacher = field(f, 3);
    h.document = field(f, 4);
    return h;
}

QString ExamHeader::title() const
{
    return subject + QStringLiteral(" [ الفوج:") + cohort + QStringLiteral("  الفصل:") + klass
        + QStringLiteral(" ]");
}

QString ExamHeader::listTitle() const { return title() + QStringLiteral("   للأستاذ : ") + teacher; }

QString replaceHeaderTeacher(const QString &header, const QString &teacher)
{
    QStringList f = header.split(QStringLiteral("<>"));
    // Pads a short header so that index 3 exists: "a<>b" becomes "a<>b<><>" + teacher. Fields
    // after the teacher keep their places.
    while (f.size() < 4)
        f << QString();
    f[3] = teacher;
    return f.join(QStringLiteral("<>"));
}

ExamList parseExamList(const QString &payload)
{
    ExamList list;
    for (const QStringList &f : countedRecords(payload, QStringLiteral("<:>"), list.count))
        list.entries << ExamListEntry {field(f, 0), field(f, 1), field(f, 2)};
    return list;
}

SubmissionList parseSubmissionList(const QString &payload)
{
    SubmissionList list;
    for (const QStringList &f : countedRecords(payload, QStringLiteral("<|>"), list.count))
        list.records << SubmissionRecord {field(f, 0), field(f, 1), field(f, 2),
                                          field(f, 3), field(f, 4), field(f, 5)};
    return list;
}

QString ResultRecord::title() const
{
    return subject + QStringLiteral("\n[ الفوج:") + cohort + QStringLiteral(" - الفصل:") + klass
        + QStringLiteral(" ]");
}

ResultList parseResultList(const QString &payload)
{
    // This separator must be split first: it contains the single bar that divides the fields, so
    // splitting at bars first would tear it apart.
    const QStringList records = payload.split(QStringLiteral("<|>"));
    ResultList list;
    if (records.size() < 2)
        return list;
    list.received = true;
    const QStringList head = records.at(0).split(QLatin1Char('|'));
    list.name = field(head, 0);
    list.email = field(head, 1);
    for (int i = 1; i < records.size(); ++i) {
        const QStringList f = records.at(i).split(QLatin1Char('|'));
        const QStringList exam = field(f, 0).split(QStringLiteral("<:>"));
        ResultRecord r;
        r.subject = field(exam, 0);
        r.cohort = field(exam, 1);
        r.klass = field(exam, 2);
        r.number = field(f, 1);
        r.date = field(f, 2);
        r.answers = field(f, 3);
        r.gradeText = field(f, 4);
        list.records << r;
    }
    return list;
}

} // namespace GradingLists
