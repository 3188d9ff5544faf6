#pragma once

#include <QWidget>

class FrmDisplay : public QWidget
{
    Q_OBJECT
public:
    explicit FrmDisplay(QWidget *parent = nullptr);
    ~FrmDisplay() override;

protected:
    void closeEvent(QCloseEvent *event) override;
};
