#pragma once

class FrmStart;
class QApplication;

// Registers the compiled-in resources (the library is static).
void initResources();

// Icon, style sheet, right-to-left direction and fonts of the application.
void installLook(QApplication &app);

// A request of the system to end the program (a shutdown) writes the running
// exam's answers first, then ends the process.
void endOnTerminationRequest(QApplication &app);

// The start window, shown, with the offer of kept answers right after.
FrmStart *openStartWindow();

// The whole start-up; returns the exit code of the process.
int runClient(int argc, char **argv);
