#pragma once

#include "common/requestguard.h"

#include <QDialog>
#include <QPointer>
#include <memory>
#include <optional>

class frmConnect;
struct CommandReply;

namespace Ui {
class FrmStart;
}

// The first window of every run: who uses this computer, and the three
// entries (exam, results, settings).
class FrmStart : public QDialog
{
    Q_OBJECT
public:
    explicit FrmStart(QWidget *parent = nullptr);
    ~FrmStart() override;

    // Validates Iduser; true on error (the member number is then unchanged).
    bool checkMemberNumber();
    // "infousr", inside the caller's wait dialog; true when accepted.
    bool identifyStudent();

    // True while one of this window's requests waits for its reply.
    bool requestPending() const { return m_requests.any(); }

private slots:
    void on_B_login_clicked(); // exam retrieval
    void on_B_natija_clicked(); // results
    void on_B_options_clicked(); // reports manager

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Both fetch buttons: the wait dialog, the identification, then the
    // command with this window hidden. The usable reply, the wait dialog left
    // open in `wait`; none after a failure (told, and the window back).
    std::optional<CommandReply> fetch(const QString &command, bool testWholeReply,
                                      QPointer<frmConnect> &wait);

    std::unique_ptr<Ui::FrmStart> m_ui;
    PendingRequests m_requests;
};
