#pragma once

#include <QMap>
#include <QString>
#include <QtTest>

// Test entry point: a temporary HOME and settings folder for the whole run,
// the offscreen platform, the client's resources, and a loud failure when a
// slot named after an object finds no signal.
#define VORLESK_TEST_MAIN(TestObject)                                                                        \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        TestSupport::prepareEnvironment();                                                                   \
        QApplication app(argc, argv);                                                                        \
        TestSupport::prepareApplication(app);                                                                \
        TestObject tc;                                                                                       \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }

class QApplication;
class QWidget;

namespace TestSupport {
void prepareEnvironment();
void prepareApplication(QApplication &app);
QString homePath(); // the temporary HOME of this run

// Writes the client's settings file (UTF-8 INI) with these keys, replacing it.
void writeSettings(const QMap<QString, QString> &keys);
void removeSettings();
// Closes and disposes of every window, empties every slot, resets the client
// state and reads the settings again.
void resetClient();
// The student most tests use (member 17 on his own computer, "معهد النور"),
// talking to the server at url.
void useStudent(const QString &url);
// A supervisors' computer (member 17, no group, user type -100; `settings`
// adds keys or overrides these) talking to the server at url, with the
// supervisor "admin", password "secret", logged in as the login window
// leaves him.
void useSupervisor(const QString &url, const QMap<QString, QString> &settings = {});
// Types any text (Arabic included) into the widget as key presses;
// QTest::keyClicks takes ASCII only.
void typeText(QWidget *widget, const QString &text);
// Clears the quit that quitApplication() left pending outside the event loop.
void clearQuitRequest();
// The tests run inside the application's own loop (the desktop layer): a quit
// ends that loop there, and nothing is left pending to clear.
void setInsideApplicationLoop(bool inside);
// Runs deferred deletions.
void flushDeletes();
// The text of a PDF file (pdftotext); empty when it cannot be read.
QString pdfText(const QString &file);
// A private runtime folder (XDG_RUNTIME_DIR) inside folder, as a session has.
QString makeRuntimeDir(const QString &folder);
// True while some process holds the client's single-copy lock of that runtime folder.
bool singleCopyLockHeld(const QString &runtimeDir);
} // namespace TestSupport
