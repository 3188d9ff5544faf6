#pragma once

#include <QWidget>

class frmOptions : public QWidget
{
    Q_OBJECT
public:
    explicit frmOptions(QWidget *parent = nullptr);
    ~frmOptions() override;
    void refreshReports();
    void importReport(const QString &path);
protected:
    void closeEvent(QCloseEvent *event) override;
};
