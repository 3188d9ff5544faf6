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

// A request of the system to end the program (a shutdown) writes the running
// exam's answers first, then ends the process.
void endOnTerminationRequest(QApplication &app);

// The start window, shown, with the offer of kept answers right after.
FrmStart *openStartWindow();

// The whole start-up; returns the exit code of the process.
int runClient(int argc, char **argv);
