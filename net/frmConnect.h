#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class frmConnect;
}

// The wait dialog shown while a request is in flight; its button cancels the
// current request. Not modal: the windows behind it stay usable.
class frmConnect : public QDialog
{
    Q_OBJECT
public:
    explicit frmConnect(QWidget *parent = nullptr);
    ~frmConnect() override;

    void setMessage(const QString &text);
    QString message() const;

private slots:
    void on_pushButton_clicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    std::unique_ptr<Ui::frmConnect> m_ui;
};
