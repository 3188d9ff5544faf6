#pragma once

#include <QDialog>
#include <QPointer>
#include <memory>

class frmConnect;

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
    bool requestPending() const { return m_requestPending; }

private slots:
    void on_B_login_clicked(); // exam retrieval
    void on_B_natija_clicked(); // results
    void on_B_options_clicked(); // reports manager

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Both fetch buttons: the wait dialog, then the identification. True when
    // the student was accepted; the wait dialog is then left open in `wait`.
    bool beginFetch(QPointer<frmConnect> &wait);

    std::unique_ptr<Ui::FrmStart> m_ui;
    bool m_requestPending = false;
};
