#pragma once

#include <QWidget>

class FrmPwd : public QWidget
{
    Q_OBJECT
public:
    explicit FrmPwd(QWidget *parent = nullptr);
    ~FrmPwd() override;

protected:
    void closeEvent(QCloseEvent *event) override;
};
