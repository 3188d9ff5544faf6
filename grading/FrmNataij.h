#pragma once

#include <QDialog>

class FrmNataij : public QDialog
{
    Q_OBJECT
public:
    explicit FrmNataij(QWidget *parent = nullptr);
    ~FrmNataij() override;
    void loadResults(const QString &payload);
protected:
    void closeEvent(QCloseEvent *event) override;
};
