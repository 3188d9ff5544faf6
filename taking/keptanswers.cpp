#include "taking/keptanswers.h"

#include "common/clientwindows.h"
#include "common/dialogs.h"
#include "core/answers.h"
#include "core/clientstate.h"
#include "core/constants.h"
#include "core/receipts.h"
#include "platform/removabledisk.h"
#include "taking/FrmTimer.h"
#include "taking/submission.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace KeptAnswers {

namespace {

ReportList::Entry entryOf(const ReportFile::Saved &saved)
{
    ReportList::Entry entry;
    entry.path = saved.where();
    entry.fileName = saved.name;
    entry.record = saved.record;
    entry.fields = ReportFile::splitRecord(saved.record);
    return entry;
}

QString examLine(const QStringList &fields)
{
    return QStringLiteral("- ") + fields.value(ReportFile::Title) + QStringLiteral(" [ الفوج:")
        + fields.value(ReportFile::Cohort) + QStringLiteral("  الفصل:") + fields.value(ReportFile::Class)
        + QStringLiteral(" ] ") + fields.value(ReportFile::StudentName)
        + QStringLiteral("  ")
        // Embedded left to right, or the date's parts swap places.
        + QChar(0x202A) + ReportList::dateCellText(fields) + QChar(0x202C);
}

QList<ReportFile::Saved> &held()
{
    static QList<ReportFile::Saved> list;
    return list;
}

// Offers held answers again every minute while the student is not busy.
void scheduleHeldOffers()
{
    static QPointer<QTimer> timer;
    if (timer || !qApp)
        return;
    timer = new QTimer(qApp);
    timer->setInterval(60 * 1000);
    QObject::connect(timer, &QTimer::timeout, [] {
        if (held().isEmpty()) {
            timer->stop();
            return;
        }
        const ClientState &state = clientState();
        const FrmTimer *countdown = clientWindows().countdownWindow;
        const bool busy = (countdown && (countdown->examRunning || countdown->isBusy())) || state.requestBusy
            || QApplication::activeModalWidget();
        if (!busy)
            offerHeld();
    });
    timer->start();
}

void forgetDraftOf(const QStringList &fields)
{
    Drafts::remove(fields.value(ReportFile::MemberNumber).toInt(), fields.value(ReportFile::ExamId).toInt());
}

// Where a removable disk shows up, when there is one; the home folder otherwise.
QString removableStart()
{
    const QString disk = Platform::removableDiskFolder();
    return disk.isEmpty() ? QDir::homePath() : disk;
}

} // namespace

Source newestFor(int memberNumber, int examId, int cohortNumber, int classNumber)
{
    Source source;
    Drafts::Draft draft;
    if (Drafts::read(Drafts::pathFor(memberNumber, examId), &draft)) {
        source.fields = draft.fields;
        source.isDraft = true;
        source.draft = draft;
    }
    // Reports of this exam that the server has not taken (a send that failed,
    // a draft made a report); they carry the cohort and class in their names,
    // and only those are read.
    const Receipts::Book book = Receipts::load();
    const QString mark = QStringLiteral("_الفوج%1_الفصل%2_").arg(cohortNumber).arg(classNumber);
    const QDir dir(ReportFile::folder());
    const QString member = QString::number(memberNumber);
    const QString exam = QString::number(examId);
    for (const QString &name : dir.entryList({QStringLiteral("*.im")}, QDir::Files, QDir::Unsorted)) {
        if (!name.contains(mark))
            continue;
        const QStringList fields = ReportFile::splitRecord(readReport(dir.filePath(name)));
        if (!Answers::isSendableRecord(fields) || fields.at(ReportFile::MemberNumber) != member
            || fields.at(ReportFile::ExamId) != exam || book.settled(fields))
            continue;
        // Stamps order as text in time order; a draft wins a tie.
        if (source.fields.isEmpty() || fields.at(ReportFile::Stamp) > source.fields.at(ReportFile::Stamp)) {
            source.fields = fields;
            source.isDraft = false;
        }
    }
    return source;
}

QList<ReportList::Entry> unsentReports()
{
    const Receipts::Book book = Receipts::load();
    QList<ReportList::Entry> unsent;
    for (const ReportList::Entry &entry :
         ReportList::scanFolder(ReportFile::folder(), clientState().instituteName)) {
        if (Answers::isSendableRecord(entry.fields) && !book.settled(entry.fields))
            unsent << entry;
    }
    return unsent;
}

void settleEndedDrafts(qint64 utcNowMs)
{
    for (const Drafts::Draft &draft : Drafts::all()) {
        if (Drafts::isOver(draft, utcNowMs))
            Drafts::toReport(draft);
    }
}

QList<ReportList::Entry> settleUnlistedDrafts(int memberNumber, const QStringList &listedExamIds)
{
    QList<ReportList::Entry> made;
    const QString member = QString::number(memberNumber);
    for (const Drafts::Draft &draft : Drafts::all()) {
        if (draft.fields.value(ReportFile::MemberNumber) != member
            || listedExamIds.contains(draft.fields.value(ReportFile::ExamId)))
            continue;
        const ReportFile::Saved saved = Drafts::toReport(draft);
        if (saved.any())
            made << entryOf(saved);
    }
    return made;
}

QList<ReportList::Entry> settleDraftOf(int memberNumber, int examId)
{
    Drafts::Draft draft;
    if (!Drafts::read(Drafts::pathFor(memberNumber, examId), &draft))
        return {};
    const ReportFile::Saved saved = Drafts::toReport(draft);
    if (!saved.any())
        return {};
    return {entryOf(saved)};
}

QString offerText(const QList<ReportList::Entry> &reports)
{
    const int shown = 8;
    QString text = reports.size() == 1
        ? QStringLiteral("أجوبتك في الامتحان التالي محفوظة على هذا الجهاز ولم يتأكد وصولها إلى الإدارة :\n")
        : QStringLiteral(
            "أجوبتك في الامتحانات التالية محفوظة على هذا الجهاز ولم يتأكد وصولها إلى الإدارة :\n");
    for (int i = 0; i < reports.size() && i < shown; ++i)
        text += examLine(reports.at(i).fields) + QLatin1Char('\n');
    if (reports.size() > shown)
        text += QStringLiteral("وتقارير أخرى عددها ") + QString::number(reports.size() - shown)
            + QLatin1Char('\n');
    return text + QStringLiteral("هل تريد إرسالها الآن ؟    ");
}

void offerToSend(const QList<ReportList::Entry> &reports)
{
    if (reports.isEmpty() || !askYesNo(Vorlesk::titleMessage(), offerText(reports)))
        return;
    for (const ReportList::Entry &entry : reports) {
        // A newer report of the same exam taken just now settles this one.
        if (Receipts::load().settled(entry.fields))
            continue;
        if (!sendStoredReport(entry.record, false).connected)
            break; // the line is down: the others would fail the same way
    }
}

void offerAtStart()
{
    ReportFile::removeLeftovers(ReportFile::folder());
    settleEndedDrafts(QDateTime::currentMSecsSinceEpoch());
    // A supervisor's computer holds the reports of others: they are sent by hand.
    if (clientState().userType < 0)
        return;
    offerToSend(unsentReports());
}

QString elsewhereCaption()
{
    return QStringLiteral("تعذر حفظ أجوبتك على هذا الجهاز : اختر مكانا آخر لحفظها (ذاكرة USB مثلا)   ");
}

QString elsewhereFailed(const QString &folder)
{
    return QStringLiteral("تعذر حفظ أجوبتك في المكان المحدد :\n") + folder
        + QStringLiteral("\nاختر مكانا آخر    ");
}

QString savedAt(const QString &path)
{
    return QStringLiteral("تم حفظ أجوبتك التي لم ترسل في الملف :\n") + path
        + QStringLiteral("\nسيعرض عليك البرنامج إرسالها عند تشغيله من جديد.    ");
}

QString closingLosesAnswers()
{
    return QStringLiteral("أجوبتك لم ترسل ولم تحفظ في أي مكان، وإن أغلقت البرنامج الآن ضاعت نهائيا.\n"
                          "هل تريد إغلاقه رغم ذلك ؟    ");
}

QString saveElsewhere(const ReportFile::Saved &unsaved)
{
    for (;;) {
        const QString folder = Dialogs::getExistingDirectory(nullptr, elsewhereCaption(), removableStart());
        if (folder.isEmpty())
            return QString();
        const QString path = ReportFile::saveIn(folder, unsaved.name, unsaved.record);
        if (!path.isEmpty())
            return path;
        showMessage(Vorlesk::titleMessage(), elsewhereFailed(folder));
    }
}

void hold(const ReportFile::Saved &unsaved)
{
    held() << unsaved;
    scheduleHeldOffers();
}

int heldCount() { return held().size(); }

void clearHeld() { held().clear(); }

bool offerHeld()
{
    const QList<ReportFile::Saved> waiting = held();
    for (const ReportFile::Saved &answers : waiting) {
        QString message;
        bool safe = false;
        // The disk may have room again.
        const ReportFile::Saved saved = ReportFile::save(answers.name, answers.record);
        if (saved.any()) {
            safe = true;
            message = savedAt(saved.where());
        } else {
            const QString elsewhere = saveElsewhere(answers);
            if (!elsewhere.isEmpty()) {
                safe = true;
                message = Answers::savedElsewhere(elsewhere);
            } else if (askYesNo(Vorlesk::titleMessage(), Answers::notSavedWarning())) {
                // The send tells its own outcome.
                safe = sendStoredReport(answers.record, false).delivered();
            }
        }
        if (!safe)
            continue;
        held().removeAll(answers);
        forgetDraftOf(ReportFile::splitRecord(answers.record));
        if (!message.isEmpty())
            showMessage(Vorlesk::titleMessage(), message);
    }
    return held().isEmpty();
}

bool mayClose()
{
    if (held().isEmpty() || offerHeld())
        return true;
    if (!askYesNo(Vorlesk::titleMessage(), closingLosesAnswers()))
        return false;
    clearHeld();
    return true;
}

void saveEverythingNow()
{
    if (DraftKeeper *keeper = DraftKeeper::current())
        keeper->flush();
    for (const ReportFile::Saved &answers : held())
        ReportFile::save(answers.name, answers.record);
}

} // namespace KeptAnswers
