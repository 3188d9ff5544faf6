#pragma once

class QApplication;

// Registers the compiled-in resources (the library is static).
void initResources();

// Icon, style sheet, right-to-left direction and fonts of the application.
void installLook(QApplication &app);

// The whole start-up; returns the exit code of the process.
int runClient(int argc, char **argv);
