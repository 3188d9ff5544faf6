#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class FrmStart2;
}

// The window between fetching the day's exams and each exam's start.
class FrmStart2 : public QWidget
{
    Q_OBJECT
public:
    explicit FrmStart2(QWidget *parent = nullptr);
    ~FrmStart2() override;

    void showCountdown(const QString &nowText, const QString &countdownText);
    void removeFirstRow();
    int rowCount() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    std::unique_ptr<Ui::FrmStart2> m_ui;
};
