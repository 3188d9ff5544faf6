#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

class QMessageBox;

namespace TestSupport {

// Answers the next modal box from inside the loop that waits on it, as a
// person would: waits up to a bound for it to open, hands it to the answer,
// and closes it if it is still open a bound later. A box that never opens or
// never closes fails the test at once instead of hanging it; check with
// VERIFY_ANSWERED after the call that opens the box. One per box.
class ModalAnswer
{
public:
    using Find = std::function<QWidget *()>;
    using Answer = std::function<void(QWidget *)>;

    // The next message box that is the active modal widget.
    explicit ModalAnswer(std::function<void(QMessageBox *)> answer, int boundMs = 3000);
    // The first visible widget that find returns.
    ModalAnswer(Find find, Answer answer, int boundMs = 3000);
    ~ModalAnswer();
    ModalAnswer(const ModalAnswer &) = delete;
    ModalAnswer &operator=(const ModalAnswer &) = delete;

    bool ok() const { return m_answered && m_failure.isEmpty(); }
    // Why it is not ok.
    QString failure() const;

private:
    void poll();
    void fail(const QString &why);

    Find m_find;
    Answer m_answer;
    int m_boundMs;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QPointer<QWidget> m_widget;
    bool m_answered = false;
    QString m_failure;
};

// The open message box, if any.
QMessageBox *activeMessageBox();

} // namespace TestSupport

#define VERIFY_ANSWERED(answer) QVERIFY2((answer).ok(), qPrintable((answer).failure()))
