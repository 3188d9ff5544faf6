#pragma once

// Drives the client's windows in-process as their users do, for the
// end-to-end tests: buttons, key presses, mouse clicks in the exam page, the
// on-screen keyboard. The countdown is ticked by hand after moving the
// server clock, so no test waits for an exam to start.

#include "e2eserver.h"

#include "common/clientwindows.h"
#include "core/clientstate.h"
#include "core/constants.h"
#include "core/reportfile.h"
#include "reports/frmOptions.h"
#include "student/FrmStart.h"
#include "support/testmain.h"
#include "taking/FrmStart2.h"
#include "taking/FrmTimer.h"
#include "taking/FrmWeb.h"
#include "taking/mywidget.h"

#include <QDir>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QUrl>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

// Runs one checking step; a failed check leaves the test function.
#define E2E_STEP(step)                                                                                       \
    do {                                                                                                     \
        step;                                                                                                \
        if (QTest::currentTestFailed())                                                                      \
            return;                                                                                          \
    } while (false)

namespace E2E {

const QString institute = QStringLiteral("معهد النور::للعلوم الشرعية");
const QString instituteInReport = QStringLiteral("معهد النور<br />للعلوم الشرعية");

// The messages of the student's road.
const QString sent = QStringLiteral("تم بحمد الله إرسال الامتحان بنجاح    ");
const QString already = QStringLiteral("لقد تم استقبال امتحانك من قبل لا يمكنك إرساله مجددا    ");
const QString retryConnection = QStringLiteral("فشل الاتصال لانقطاع الخط هل تريد المحاولة من جديد    ");
const QString later = QStringLiteral("سيتم عرض الامتحان لاحقا إن شاء الله    ");

// The client starts afresh on a student's own computer, provisioned as the
// institute does it: vorlesk-provision with the class's keys file.
inline void startStudent(Server &server, int member, const QString &name)
{
    QVERIFY2(server.provisionStudent(member, name), qPrintable(server.error));
    TestSupport::resetClient();
}

// The same on a supervisor's computer with the key of that supervisor (none:
// a key for any supervisor), user type -100 by default.
inline void startSupervisor(Server &server, const QString &user, int type = -100)
{
    QVERIFY2(server.provisionSupervisor(user, type), qPrintable(server.error));
    TestSupport::resetClient();
}

// The client's clock is moved by hand (tickAt); the server's follows it to
// where the exam is: restarted so that it reads noon plus laterSeconds. A
// new port, if it had to take one, goes to the running client.
inline void moveServerClock(Server &server, int laterSeconds)
{
    QVERIFY2(server.start(laterSeconds), qPrintable(server.error));
    ClientState &state = clientState();
    QUrl url(state.serverUrl);
    url.setPort(QUrl(server.url()).port());
    state.serverUrl = url.toString();
}

template<class T = QWidget>
T *child(QWidget *window, const char *name)
{
    return window ? window->findChild<T *>(QLatin1String(name)) : nullptr;
}

inline QString desktop() { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }

inline QStringList reportFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.im")}, QDir::Files);
}

// A computer without reports yet (the report folder and the desktop).
inline void emptyReportFolders()
{
    for (const QString &folder : {ReportFile::folder(), desktop()}) {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
}

inline FrmStart *showStartWindow()
{
    auto *start = new FrmStart;
    clientWindows().startWindow = start;
    start->show();
    return start;
}

// A click on the centre of a table row's first cell, as the user selects it.
inline void clickRow(QTableWidget *table, int row)
{
    QVERIFY(table);
    QTableWidgetItem *item = table->item(row, 0);
    QVERIFY(item);
    table->scrollToItem(item);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(item).center());
    QCOMPARE(table->currentRow(), row);
}

// The start window's exam button: identification, the day's list, the
// information window with `rows` exams; the countdown's own timer is stopped.
inline void fetchExams(int rows)
{
    FrmStart *start = showStartWindow();
    QTest::mouseClick(child<QPushButton>(start, "B_login"), Qt::LeftButton);
    ClientWindows &windows = clientWindows();
    QVERIFY(!windows.startWindow);
    QVERIFY(windows.countdownWindow);
    QVERIFY(windows.examInfoWindow);
    QVERIFY(windows.examInfoWindow->isVisible());
    windows.countdownWindow->timer->stop();
    QCOMPARE(windows.examInfoWindow->rowCount(), rows);
}

// Moves the server clock so that the next tick reads `moment`, and ticks.
inline void tickAt(const QDateTime &moment)
{
    ClientState &state = clientState();
    ClientWindows &windows = clientWindows();
    QVERIFY(windows.countdownWindow);
    const QDateTime serverNow = QDateTime::fromString(state.serverNow, Vorlesk::dateTimeFormat());
    QVERIFY2(serverNow.isValid(), qPrintable(state.serverNow));
    const qint64 seconds = serverNow.secsTo(moment);
    QVERIFY2(seconds > 0, "the moment lies before the server's time");
    state.secondsSinceServerNow = int(seconds - 1);
    windows.countdownWindow->slotTime();
    QCOMPARE(windows.countdownWindow ? windows.countdownWindow->serverClock() : moment, moment);
}

inline QWebFrame *examFrame()
{
    FrmWeb *exam = clientWindows().examWindow;
    return exam ? exam->webView()->page()->mainFrame() : nullptr;
}

inline QVariant examScript(const QString &script)
{
    QWebFrame *frame = examFrame();
    return frame ? frame->evaluateJavaScript(script) : QVariant();
}

// The exam opens at its start: its page is laid out with `forms` forms and
// its pictures loaded (they move what lies below them).
inline void openExam(const QDateTime &start, int forms)
{
    E2E_STEP(tickAt(start));
    ClientWindows &windows = clientWindows();
    QVERIFY(windows.examWindow);
    QVERIFY(windows.examWindow->isVisible());
    QVERIFY(windows.countdownWindow->examRunning);
    QTRY_VERIFY_WITH_TIMEOUT(
        examScript(
            QStringLiteral("document.readyState == 'complete' && document.forms.length == %1 && "
                           "Array.prototype.every.call(document.images, function (i) { return i.complete; })")
                .arg(forms))
            .toBool(),
        5000);
}

// A left click on an element of the exam page, scrolled into view first.
inline void clickElement(QWebElement element)
{
    QVERIFY(!element.isNull());
    QWebFrame *frame = examFrame();
    QVERIFY(frame);
    element.evaluateJavaScript(QStringLiteral("this.scrollIntoView(false)"));
    const QPoint at = element.geometry().center() - frame->scrollPosition();
    QWebView *view = clientWindows().examWindow->webView();
    QVERIFY2(view->rect().contains(at), "the element is not on screen");
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
}

inline QWebElement examElement(const QString &selector, int index)
{
    QWebFrame *frame = examFrame();
    return frame ? frame->findAllElements(selector).at(index) : QWebElement();
}

// The text of the n-th text area as the page holds it.
inline QString areaText(int n)
{
    return examScript(QStringLiteral("document.getElementsByTagName('textarea')[%1].value").arg(n))
        .toString();
}

// Types into the n-th text area: a click into it, then key presses; "\n" is
// the Enter key.
inline void typeIntoArea(int n, const QString &text)
{
    E2E_STEP(clickElement(examElement(QStringLiteral("textarea"), n)));
    QWebView *view = clientWindows().examWindow->webView();
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(view, Qt::Key_Return);
        TestSupport::typeText(view, lines.at(i));
    }
    QCOMPARE(areaText(n), text);
}

// Opens the on-screen keyboard through its link in the page.
inline mywidget *openKeyboard()
{
    FrmWeb *exam = clientWindows().examWindow;
    auto *panel = exam ? exam->findChild<mywidget *>(QStringLiteral("widget")) : nullptr;
    if (!panel)
        return nullptr;
    QWebFrame *frame = examFrame();
    clickElement(frame->findFirstElement(QStringLiteral("a[href='#OpenKeyboard']")));
    return QTest::qWaitFor([panel] { return panel->isVisible(); }, 5000) ? panel : nullptr;
}

// Presses keys of the on-screen keyboard by their object names.
inline void pressKeys(mywidget *panel, const QStringList &keys)
{
    QVERIFY(panel);
    for (const QString &name : keys) {
        auto *key = panel->findChild<mywidget *>(name, Qt::FindDirectChildrenOnly);
        QVERIFY2(key, qPrintable(name));
        QTest::mousePress(key, Qt::LeftButton);
    }
}

// The exam window's time box.
inline QString timeBox()
{
    FrmWeb *exam = clientWindows().examWindow;
    auto *label = exam ? exam->findChild<QLabel *>(QStringLiteral("label")) : nullptr;
    return label ? label->text() : QString();
}

// The start window's settings button: the reports manager.
inline frmOptions *openReportsManager()
{
    FrmStart *start = showStartWindow();
    QTest::mouseClick(child<QPushButton>(start, "B_options"), Qt::LeftButton);
    frmOptions *reports = clientWindows().reportsWindow;
    return reports && reports->isVisible() && !start->isVisible() ? reports : nullptr;
}

} // namespace E2E
