// Takes the guide's screenshots of the real windows, driven the way a person
// would drive them, against a server with demo data (docs/screenshots/take.sh
// prepares it and runs one road per computer kind):
//
//   vorlesk-screenshots ROAD OUTPUT_DIR [SUPERVISOR_USER SUPERVISOR_PASSWORD]
//
// Roads: group, student (start + exam information), exam (takes the running
// exam with the keyboard open, then the reports window), supervisor (start,
// reports and a report, login, composer, submissions, grading, Qt's own file,
// input and print-preview dialogs), results. Messages are answered with their
// first button, input dialogs with a total of 17.5; the first file, input and
// print-preview dialogs are shown for their picture, then answered. A window
// that does not appear is reported and its picture left out; the exit code is
// then 1.

#include "app/startup.h"
#include "authoring/FrmEntre.h"
#include "authoring/FrmPwd.h"
#include "common/clientwindows.h"
#include "common/dialogs.h"
#include "core/clientstate.h"
#include "core/settings.h"
#include "grading/FrmDisplay.h"
#include "grading/FrmNataij.h"
#include "net/frmConnect.h"
#include "reports/FrmView.h"
#include "reports/frmOptions.h"
#include "student/FrmStart.h"
#include "taking/FrmStart2.h"
#include "taking/FrmWeb.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QInputDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QWebFrame>
#include <QWebView>

#include <cstdio>
#include <functional>

namespace {

QString g_out;
int g_failures = 0;

void note(const QString &text)
{
    std::fprintf(stderr, "vorlesk-screenshots: %s\n", text.toUtf8().constData());
}

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(10);
    }
    return done();
}

void settle(int ms)
{
    waitFor([] { return false; }, ms);
}

// Saves the window as an indexed-colour PNG (a few tens of kilobytes).
void shoot(QWidget *window, const QString &name)
{
    if (!window) {
        note(name + QStringLiteral(": the window did not open"));
        ++g_failures;
        return;
    }
    window->raise();
    window->activateWindow();
    settle(400);
    // From the screen, with the window manager's frame and whatever lies over
    // the window; without a window system, from the window itself.
    QImage image;
    QScreen *screen = window->screen();
    const QRect frame = window->frameGeometry();
    if (screen && QGuiApplication::platformName() == QLatin1String("xcb"))
        image = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
    if (image.isNull())
        image = window->grab().toImage();
    image = image.convertToFormat(QImage::Format_RGB32);
    image = image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::PreferDither);
    const QString path = g_out + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!image.save(path, "PNG", 0)) {
        note(path + QStringLiteral(": cannot write"));
        ++g_failures;
        return;
    }
    note(QStringLiteral("%1 (%2 x %3)").arg(path).arg(image.width()).arg(image.height()));
}

template<class T>
T *child(QWidget *window, const char *name)
{
    return window ? window->findChild<T *>(QLatin1String(name)) : nullptr;
}

bool click(QWidget *window, const char *button)
{
    auto *b = child<QPushButton>(window, button);
    if (!b) {
        note(QStringLiteral("no button %1").arg(QLatin1String(button)));
        ++g_failures;
        return false;
    }
    b->click();
    return true;
}

void setText(QWidget *window, const char *name, const QString &text)
{
    if (auto *edit = child<QLineEdit>(window, name))
        edit->setText(text);
}

FrmStart *openStart()
{
    auto *start = new FrmStart;
    start->setAttribute(Qt::WA_DeleteOnClose);
    clientWindows().startWindow = start;
    start->show();
    settle(200);
    return start;
}

// Selects a row and tells the view it was clicked (and double-clicked).
bool activateRow(QAbstractItemView *view, int row, bool doubleClick)
{
    if (!view || !view->model() || view->model()->rowCount() <= row)
        return false;
    const QModelIndex index = view->model()->index(row, 0);
    view->setCurrentIndex(index);
    QMetaObject::invokeMethod(view, "clicked", Q_ARG(QModelIndex, index));
    if (doubleClick)
        QMetaObject::invokeMethod(view, "doubleClicked", Q_ARG(QModelIndex, index));
    return true;
}

void roadStart(const QString &name) { shoot(openStart(), name); }

void roadStudent()
{
    FrmStart *start = openStart();
    shoot(start, QStringLiteral("start-student"));
    click(start, "B_login");
    waitFor([] { return clientWindows().examInfoWindow && clientWindows().examInfoWindow->isVisible(); },
            15000);
    settle(1500); // a tick or two of the countdown
    shoot(clientWindows().examInfoWindow, QStringLiteral("exam-info"));
}

void roadExam()
{
    FrmStart *start = openStart();
    click(start, "B_login");
    if (!waitFor([] { return clientWindows().examWindow && clientWindows().examWindow->isLoaded(); },
                 20000)) {
        shoot(nullptr, QStringLiteral("exam"));
        return;
    }
    FrmWeb *exam = clientWindows().examWindow;
    settle(1500);
    // A few answers, as a student would have typed them.
    if (QWebView *web = exam->webView()) {
        web->page()->mainFrame()->evaluateJavaScript(QStringLiteral(
            "var t = document.getElementsByTagName('textarea');"
            "if (t.length > 0) t[0].value = 'التوحيد لغة: جعل الشيء واحدا، واصطلاحا: إفراد الله بالعبادة';"
            "if (t.length > 1) t[1].value = 'الشهادتان والصلاة والزكاة والصوم والحج';"
            "var i = document.getElementsByTagName('input');"
            "if (i.length > 1) { i[0].checked = true; i[1].checked = true; }"));
    }
    settle(300);
    shoot(exam, QStringLiteral("exam"));
    // Scrolled to the answers, the on-screen keyboard open.
    if (QWebView *web = exam->webView())
        web->page()->mainFrame()->setScrollPosition(QPoint(0, 330));
    QMetaObject::invokeMethod(exam, "on_web_linkClicked", Q_ARG(QUrl, QUrl(QStringLiteral("#OpenKeyboard"))));
    settle(500);
    shoot(exam, QStringLiteral("exam-keyboard"));
    click(exam, "pushButton"); // send
    waitFor([] { return !clientWindows().examWindow; }, 20000);
    settle(500);

    FrmStart *again = openStart();
    click(again, "B_options");
    waitFor([] { return clientWindows().reportsWindow && clientWindows().reportsWindow->isVisible(); }, 5000);
    if (auto *table = child<QTableWidget>(clientWindows().reportsWindow, "table1"))
        table->selectRow(0);
    shoot(clientWindows().reportsWindow, QStringLiteral("reports"));
}

void roadSupervisor(const QString &user, const QString &password)
{
    FrmStart *start = openStart();
    shoot(start, QStringLiteral("start-supervisor"));
    click(start, "B_options");
    waitFor([] { return clientWindows().reportsWindow && clientWindows().reportsWindow->isVisible(); }, 5000);
    frmOptions *reports = clientWindows().reportsWindow;
    if (auto *table = child<QTableWidget>(reports, "table1"))
        table->setCurrentCell(0, 0);
    shoot(reports, QStringLiteral("reports-supervisor"));
    click(reports, "pushButton_7"); // the report viewer
    waitFor(
        [] { return clientWindows().reportViewerWindow && clientWindows().reportViewerWindow->isVisible(); },
        5000);
    settle(1500);
    if (FrmView *viewer = clientWindows().reportViewerWindow) {
        shoot(viewer, QStringLiteral("report-viewer"));
        viewer->close();
        settle(300);
    }
    click(clientWindows().reportsWindow, "pushButton");
    waitFor([] { return bool(clientWindows().supervisorLoginWindow); }, 5000);
    FrmPwd *login = clientWindows().supervisorLoginWindow;
    setText(login, "Luser", user);
    setText(login, "Lpwd", password);
    shoot(login, QStringLiteral("login"));
    click(login, "pushButton");
    waitFor([] { return clientWindows().composerWindow && clientWindows().composerWindow->isVisible(); },
            15000);
    FrmEntre *composer = clientWindows().composerWindow;
    if (!composer) {
        shoot(nullptr, QStringLiteral("composer"));
        return;
    }
    // The header, field by field, each confirmed as with Enter.
    const auto confirm = [composer](const char *name, const QString &text) {
        if (auto *edit = child<QLineEdit>(composer, name)) {
            edit->setText(text);
            QMetaObject::invokeMethod(edit, "returnPressed");
            settle(100);
        }
    };
    confirm("Tmada", QStringLiteral("الفقه"));
    if (auto *date = child<QDateTimeEdit>(composer, "Tdate")) {
        date->setDateTime(QDateTime::currentDateTime().addDays(1));
        QMetaObject::invokeMethod(date, "editingFinished");
        settle(100);
    }
    confirm("Tmoda", QStringLiteral("45"));
    confirm("Tcount", QStringLiteral("3"));
    confirm("Tostad", QStringLiteral("عمر"));
    // The teacher was picked from the proposals: their list is closed.
    if (auto *teacher = child<QLineEdit>(composer, "Tostad"))
        if (teacher->completer() && teacher->completer()->popup())
            teacher->completer()->popup()->hide();
    confirm("Tfawj", QStringLiteral("1"));
    confirm("Tfasl", QStringLiteral("1"));
    // The first question: free text, its length limit shown (-1, none).
    confirm("Tsoal", QStringLiteral("ما حكم الوضوء لمس المصحف؟"));
    QMetaObject::invokeMethod(composer, "on_R1_clicked", Q_ARG(bool, true));
    settle(200);
    if (auto *text = child<QPlainTextEdit>(composer, "txt1"))
        text->setPlainText(
            QStringLiteral("3|ما حكم الوضوء لمس المصحف؟|1|-1|اختر نواقض الوضوء|2|4|النوم المستغرق|الأكل|"
                           "خروج الريح|الكلام|كم عدد فرائض الوضوء؟|3|3|أربعة|ستة|ثمانية"));
    click(composer, "pushButton_3"); // preview from the text
    settle(1500);
    if (auto *web = child<QWebView>(composer, "web"))
        web->page()->mainFrame()->setScrollPosition(QPoint(0, 0));
    shoot(composer, QStringLiteral("composer"));

    click(composer, "pushButton"); // the students' submissions
    waitFor(
        [] { return clientWindows().submissionsWindow && clientWindows().submissionsWindow->isVisible(); },
        15000);
    FrmDisplay *display = clientWindows().submissionsWindow;
    if (!display) {
        shoot(nullptr, QStringLiteral("submissions"));
        return;
    }
    auto *exams = child<QTableWidget>(display, "table1");
    waitFor([exams] { return exams && exams->rowCount() > 0; }, 15000);
    // The exam the demo student has sent: the one with submissions.
    int row = 0;
    for (int r = 0; exams && r < exams->rowCount(); ++r)
        if (exams->item(r, 0) && exams->item(r, 0)->text().contains(QStringLiteral("الفوج:1")))
            row = r;
    if (exams)
        exams->setCurrentCell(row, 0);
    if (!click(display, "B_display"))
        activateRow(exams, row, true);
    auto *submissions = child<QTableWidget>(display, "table2");
    waitFor([submissions] { return submissions && submissions->rowCount() > 0; }, 15000);
    settle(1500);
    if (auto *web = child<QWebView>(display, "web"))
        note(web->page()
                 ->mainFrame()
                 ->evaluateJavaScript(QStringLiteral(
                     "(function(){var s=document.getElementsByTagName('strong')[0];if(!s)return 'none';"
                     "var w=document.createTreeWalker(s,NodeFilter.SHOW_TEXT,null,false),n,b=[];"
                     "while((n=w.nextNode())){b.push(JSON.stringify(n.data));}return b.join('|')+' "
                     "'+document.readyState+' '+window.vorleskBidiRuns;})()"))
                 .toString());
    shoot(display, QStringLiteral("submissions")); // with the grade sheet
    // The exam computer's student: his results are photographed later.
    int mine = 0;
    for (int r = 0; submissions && r < submissions->rowCount(); ++r)
        if (submissions->item(r, 1)
            && submissions->item(r, 1)->text().startsWith(QLatin1String("abdurrahman")))
            mine = r;
    if (activateRow(submissions, mine, false)) {
        settle(1500);
        click(display, "B_edit"); // grading question by question
        settle(800);
        shoot(display, QStringLiteral("grading"));
        click(display, "B_edraj_total"); // one total, through the input hook
        settle(1500);
    }
    click(display, "B_PDF"); // Qt's save dialog, shown once
    click(display, "B_praint"); // the print preview, shown once
    settle(500);
    shoot(display, QStringLiteral("graded"));
}

// The first of each of Qt's own dialogs is shown, through the client's own
// road, and photographed before it is answered.
bool g_fileShown = false;
bool g_inputShown = false;
bool g_previewShown = false;

// Photographs the next modal dialog once it is up, then answers it: an input
// dialog with a total of 17.5, any other as Cancel would.
void shootNextModal(const QString &name)
{
    QTimer::singleShot(300, [name] {
        QWidget *modal = QApplication::activeModalWidget();
        for (int i = 0; !modal && i < 50; ++i) {
            settle(100);
            modal = QApplication::activeModalWidget();
        }
        settle(1500);
        shoot(modal, name);
        if (auto *input = qobject_cast<QInputDialog *>(modal)) {
            input->setTextValue(QStringLiteral("17.5"));
            input->accept();
        } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            dialog->reject();
        }
    });
}

QStringList showFileDialog(const Dialogs::FileDialogCall &call);
Dialogs::InputResult showInputDialog(const Dialogs::InputDialogCall &call);
void showPrintPreview(QWidget *parent, QPrinter *printer, const std::function<void(QPrinter *)> &paint);

QStringList showFileDialog(const Dialogs::FileDialogCall &call)
{
    if (g_fileShown || call.kind != Dialogs::FileDialogCall::SaveFile)
        return QStringList();
    g_fileShown = true;
    Dialogs::setFileHook(nullptr);
    shootNextModal(QStringLiteral("file-dialog"));
    Dialogs::getSaveFileName(call.parent, call.caption, call.directory, call.filter);
    Dialogs::setFileHook(showFileDialog);
    return QStringList();
}

Dialogs::InputResult showInputDialog(const Dialogs::InputDialogCall &call)
{
    if (g_inputShown) {
        Dialogs::InputResult result;
        result.accepted = true;
        result.text = QStringLiteral("17.5");
        return result;
    }
    g_inputShown = true;
    Dialogs::setInputHook(nullptr);
    shootNextModal(QStringLiteral("input-dialog"));
    const Dialogs::InputResult result = Dialogs::getText(call);
    Dialogs::setInputHook(showInputDialog);
    return result;
}

void showPrintPreview(QWidget *parent, QPrinter *printer, const std::function<void(QPrinter *)> &paint)
{
    if (g_previewShown)
        return;
    g_previewShown = true;
    Dialogs::setPrintPreviewHook(nullptr);
    shootNextModal(QStringLiteral("print-preview"));
    Dialogs::printPreview(parent, printer, QStringLiteral("طباعة الامتحان"), paint);
    Dialogs::setPrintPreviewHook(showPrintPreview);
}

void roadWait()
{
    auto *wait = new frmConnect;
    wait->setMessage(QStringLiteral("جاري إرسال الامتحان للإدارة الرجاء الانتظار ..."));
    wait->show();
    settle(300);
    shoot(wait, QStringLiteral("wait"));
}

void roadResults()
{
    FrmStart *start = openStart();
    click(start, "B_natija");
    waitFor([] { return clientWindows().resultsWindow && clientWindows().resultsWindow->isVisible(); },
            15000);
    FrmNataij *results = clientWindows().resultsWindow;
    if (results) {
        const auto views = results->findChildren<QAbstractItemView *>();
        if (!views.isEmpty())
            activateRow(views.first(), 0, true);
        settle(2000);
    }
    shoot(results, QStringLiteral("results"));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: vorlesk-screenshots group|student|exam|supervisor|results "
                     "OUTPUT_DIR [USER PASSWORD]\n");
        return 2;
    }
    const QString road = QString::fromLocal8Bit(argv[1]);
    g_out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(g_out);

    initResources();
    installLook(app);
    app.setQuitOnLastWindowClosed(false);
    loadSettings(clientState());
    QDir().mkpath(QDir::homePath() + QStringLiteral("/.vorlesk"));

    Dialogs::setMessageHook([](const Dialogs::MessageCall &call) {
        note(QStringLiteral("message: ") + call.text.simplified());
        return call.buttons.value(0, QMessageBox::Ok);
    });
    Dialogs::setInputHook(showInputDialog);
    Dialogs::setFileHook(showFileDialog);
    Dialogs::setPrintPreviewHook(showPrintPreview);

    if (road == QLatin1String("group"))
        roadStart(QStringLiteral("start-group"));
    else if (road == QLatin1String("student"))
        roadStudent();
    else if (road == QLatin1String("exam"))
        roadExam();
    else if (road == QLatin1String("supervisor") && argc >= 5)
        roadSupervisor(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    else if (road == QLatin1String("results"))
        roadResults();
    else if (road == QLatin1String("wait"))
        roadWait();
    else {
        note(QStringLiteral("unknown road ") + road);
        return 2;
    }
    // Leave without the windows' close handling (which may end the road elsewhere).
    std::fflush(stderr);
    return g_failures == 0 ? 0 : 1;
}
