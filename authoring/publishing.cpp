/*
 * Sends an exam to the server and turns the text answers of the publishing commands into values
 * and captions. sendExam runs the command and lets sendimMessage judge the reply; the remaining
 * functions are pure helpers that read teacher entries and the display flag, or choose an icon,
 * caption or style, and keep no state.
 */
#include "authoring/publishing.h"

#include "common/dialogs.h"
#include "core/constants.h"
#include "core/examtext.h"
#include "core/numbers.h"
#include "net/command.h"

QString sendimMessage(const QString &payload, bool *accepted)
{
    // Only the start is compared, so an "ok" followed by more text still accepts. The refusal
    // words below must match whole, after trimming.
    const bool ok = payload.startsWith(QLatin1String("ok"));
    if (accepted)
        *accepted = ok;
    if (ok)
        return QStringLiteral("لقد تم إرسال الامتحان بنجاح    ");
    const QString word = payload.trimmed();
    if (word == QLatin1String("no ostad"))
        return QStringLiteral("لا يوجد أي أستاذ بهذا الإسم الذي عينته    ");
    if (word == QLatin1String("no admin"))
        return QStringLiteral("ليس لك الصلاحيات لإرسال الامتحان    ");
    if (word == QLatin1String("deja"))
        return QStringLiteral("لقد تم إرسال الامتحان سابقا فلا داعي لإرساله مرة أخرى    ");
    // An unknown answer gives no text, and sendExam then shows no message and returns false.
    return QString();
}

bool sendExam(const QString &examText, int memberNumber, const QString &teacher, const QString &dateText,
              int cohort, int classNumber, int duration, const QString &title)
{
    CommandOptions options;
    options.waitText = QStringLiteral("جاري إرسال الامتحان الرجاء الانتظار");
    options.reportEmptyPayload = false; // an empty answer fails silently

    // examText goes out as it is because its "|" separate the fields of the exam; only the teacher
    // and the title are stripped.
    const CommandReply reply = runCommand(QStringLiteral("sendim"),
                                          {
                                              {QStringLiteral("id_user"), QString::number(memberNumber)},
                                              {QStringLiteral("ostad"), ExamText::removeReserved(teacher)},
                                              {QStringLiteral("fawj"), QString::number(cohort)},
                                              {QStringLiteral("fasl"), QString::number(classNumber)},
                                              {QStringLiteral("titre"), ExamText::removeReserved(title)},
                                              {QStringLiteral("txt"), examText},
                                              {QStringLiteral("moda"), QString::number(duration)},
                                              {QStringLiteral("dateim"), dateText},
                                          },
                                          options);
    if (!reply.connected())
        return false;

    bool accepted = false;
    const QString message = sendimMessage(reply.payload, &accepted);
    if (!message.isEmpty())
        showMessage(Vorlesk::titleMessage(), message);
    return accepted;
}

QStringList splitTeacherList(const QString &payload) { return payload.split(QStringLiteral("<|>")); }

TeacherEntry parseTeacherEntry(const QString &entry)
{
    const QStringList parts = entry.split(QStringLiteral("<:>"));
    TeacherEntry teacher;
    // split gives at least one part, so an entry without "<:>" becomes the name whole.
    // "Ali<:>-102" gives the name "Ali" and type -102.
    teacher.name = parts.value(0);
    teacher.hasType = parts.size() > 1;
    teacher.type = teacher.hasType ? Numbers::readInt(parts.at(1)) : 0;
    return teacher;
}

QString teacherIconPath(const TeacherEntry &entry)
{
    int index = 5;
    // Type -102 gives -100 + 102 = 2, so msn2; -105 lies outside the range and keeps 5.
    if (entry.hasType && entry.type <= -100 && entry.type >= -104)
        index = -100 - entry.type;
    return QStringLiteral(":/Resources/icons/msn%1.png").arg(index);
}

bool displayFlagFromChangetat(const QString &payload, bool requested)
{
    const QStringList parts = payload.split(QLatin1Char('|'));
    // "ok|0" gives false and "ok|1" true, whatever was requested.
    if (parts.size() < 2)
        return requested;
    return Numbers::readInt(parts.at(1)) != 0;
}

QString examDisplayCaption(bool withheld)
{
    return withheld ? QStringLiteral("لا يعرض أي امتحان للطلبة الآن")
                    : QStringLiteral("عرض الامتحان متاح للطلبة الآن");
}

QString examDisplayStyle(bool withheld)
{
    // Both styles fix the same width, so the button does not change size when the flag flips; only
    // the colour differs, red while exams are withheld.
    return withheld
        ? QStringLiteral("color: rgb(255, 0, 0);min-width: 180px;max-width: 180px;min-height: 20px;")
        : QStringLiteral("color: rgb(0, 0, 255);min-width: 180px;max-width: 180px;min-height: 20px;");
}
