#pragma once

#include <QPointer>

class frmConnect;
class FrmStart;
class FrmNataij;
class frmOptions;
class FrmPwd;
class FrmEntre;
class FrmTimer;
class FrmStart2;
class FrmWeb;
class FrmDisplay;
class FrmView;

// The window of each class that is open now, beside the client state: a
// window that opens another stores it in its slot, and closing a window
// empties its slot (closeAndReturn). QPointer empties itself when a window dies.
struct ClientWindows
{
    QPointer<frmConnect> waitDialog;
    QPointer<FrmStart> startWindow;
    QPointer<FrmNataij> resultsWindow;
    QPointer<frmOptions> reportsWindow;
    QPointer<FrmPwd> supervisorLoginWindow;
    QPointer<FrmEntre> composerWindow;
    QPointer<FrmTimer> countdownWindow;
    QPointer<FrmStart2> examInfoWindow;
    QPointer<FrmWeb> examWindow;
    QPointer<FrmDisplay> submissionsWindow;
    QPointer<FrmView> reportViewerWindow;
};

ClientWindows &clientWindows();
