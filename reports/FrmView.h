#pragma once

#include <QWidget>

class FrmView : public QWidget
{
    Q_OBJECT
public:
    explicit FrmView(QWidget *parent = nullptr);
    ~FrmView() override;
    void loadReport(const QString &record);
protected:
    void closeEvent(QCloseEvent *event) override;
};
