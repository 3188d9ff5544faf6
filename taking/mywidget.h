#pragma once

#include <QWidget>

class QMouseEvent;

// A plain widget that reports its mouse presses, moves and releases as
// signals instead of handling them (the keyboard panel and its keys).
class mywidget : public QWidget
{
    Q_OBJECT
public:
    explicit mywidget(QWidget *parent = nullptr)
        : QWidget(parent)
    { }

signals:
    void mousePress(QMouseEvent *event);
    void mouseMove(QMouseEvent *event);
    void mouseRelease(QMouseEvent *event);

protected:
    void mousePressEvent(QMouseEvent *event) override { emit mousePress(event); }
    void mouseMoveEvent(QMouseEvent *event) override { emit mouseMove(event); }
    void mouseReleaseEvent(QMouseEvent *event) override { emit mouseRelease(event); }
};
