#pragma once

class FrmStart;
class QApplication;
class QCoreApplication;

// Registers the compiled-in resources (the library is static).
void initResources();

// Qt's own Arabic translations (package qttranslations5-l10n); false when
// they are not installed.
bool installQtTranslations(QCoreApplication &app);

// Qt's Arabic translations, icon, style sheet, right-to-left direction and fonts of the application.
void installLook(QApplication &app);

// What Qt must know before the application object exists: every window
// grows with its fonts on a high-density screen (by the screen's own factor,
// 1.5 at 144 dpi), and a session's log-out never goes through closing the
// windows (the exam window refuses that while an exam runs).
void prepareApplicationAttributes();

// A request of the system to end the program (a shutdown) writes the running
// exam's answers first, then ends the process. A log-out through the session
// manager writes them too; the session manager then ends the program.
void endOnTerminationRequest(QApplication &app);

// The start window, shown, with the offer of kept answers right after.
FrmStart *openStartWindow();

// The whole start-up; returns the exit code of the process.
int runClient(int argc, char **argv);
