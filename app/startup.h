#pragma once

class QApplication;
class QCoreApplication;

// Registers the compiled-in resources (the library is static).
void initResources();

// Qt's own Arabic translations (package qttranslations5-l10n); false when
// they are not installed.
bool installQtTranslations(QCoreApplication &app);

// Qt's Arabic translations, icon, style sheet, right-to-left direction and fonts of the application.
void installLook(QApplication &app);

// The whole start-up; returns the exit code of the process.
int runClient(int argc, char **argv);
