#pragma once

#include <QWidget>

class FrmEntre : public QWidget
{
    Q_OBJECT
public:
    explicit FrmEntre(QWidget *parent = nullptr);
    ~FrmEntre() override;

protected:
    void closeEvent(QCloseEvent *event) override;
};
