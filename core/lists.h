#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The list replies of the submissions browser and the results window, read
// bounds-checked: a missing field reads as empty.
namespace GradingLists {

// Exam header: subject, cohort, class, teacher, exam document, joined by "<>".
struct ExamHeader
{
    QString subject;
    QString cohort;
    QString klass;
    QString teacher;
    QString document;

    static ExamHeader parse(const QString &header);
    // subject + " [ الفوج:" + cohort + "  الفصل:" + class + " ]"
    QString title() const;
    // title() + "   للأستاذ : " + teacher
    QString listTitle() const;
};

// The header with its teacher field replaced, every other field kept as it was.
QString replaceHeaderTeacher(const QString &header, const QString &teacher);

// "listvorlesk": count, then records "number<:>date<:>header" joined by "<::>".
struct ExamListEntry
{
    QString number;
    QString date;
    QString header;
};
struct ExamList
{
    QString count; // as received
    QList<ExamListEntry> entries;
};
ExamList parseExamList(const QString &payload);

// "vorleskuser": count, then records "answers<|>sent<|>name<|>email<|>number<|>grade".
struct SubmissionRecord
{
    QString answers;
    QString sentAt;
    QString name;
    QString email;
    QString number;
    QString gradeText;
};
struct SubmissionList
{
    QString count; // as received
    QList<SubmissionRecord> records;
};
SubmissionList parseSubmissionList(const QString &payload);

// "getvorlesk": "name|email", then per exam
// "subject<:>cohort<:>class|number|date|answers|grade", joined by "<|>".
struct ResultRecord
{
    QString subject;
    QString cohort;
    QString klass;
    QString number;
    QString date;
    QString answers;
    QString gradeText;

    // subject + "\n[ الفوج:" + cohort + " - الفصل:" + class + " ]"
    QString title() const;
};
struct ResultList
{
    bool received = false; // false when the payload holds no "<|>"
    QString name;
    QString email;
    QList<ResultRecord> records;
};
ResultList parseResultList(const QString &payload);

} // namespace GradingLists
