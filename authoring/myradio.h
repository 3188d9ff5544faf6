#pragma once

#include <QRadioButton>

// A radio button that also reports Enter, so that Enter on a focused kind
// button of the composer acts like choosing it.
class myradio : public QRadioButton
{
    Q_OBJECT
public:
    explicit myradio(QWidget *parent = nullptr);
    explicit myradio(const QString &text, QWidget *parent = nullptr);

signals:
    void returnPressed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
