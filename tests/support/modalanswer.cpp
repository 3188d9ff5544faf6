/*
 * Drives a modal box from a 5 ms timer, which keeps firing inside the nested event loop that the
 * box runs. Polling has two phases that share one clock: waiting for the widget to appear, then
 * waiting for it to go away. Either phase ends in a recorded failure once its bound has passed,
 * and what is still open is closed so that the blocked call can return.
 */
#include "support/modalanswer.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>

namespace TestSupport {

static void closeWidget(QWidget *widget)
{
    // reject() ends a dialog's exec() even for a message box without an escape button, which would
    // ignore close().
    if (auto *dialog = qobject_cast<QDialog *>(widget))
        dialog->reject();
    else if (widget)
        widget->close();
}

QMessageBox *activeMessageBox()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    return box && box->isVisible() ? box : nullptr;
}

// The cast back to QMessageBox holds because the finder returns nothing but message boxes or null.
ModalAnswer::ModalAnswer(std::function<void(QMessageBox *)> answer, int boundMs)
    : ModalAnswer([] { return static_cast<QWidget *>(activeMessageBox()); },
                  [answer](QWidget *w) { answer(static_cast<QMessageBox *>(w)); }, boundMs)
{ }

ModalAnswer::ModalAnswer(Find find, Answer answer, int boundMs)
    : m_find(std::move(find))
    , m_answer(std::move(answer))
    , m_boundMs(boundMs)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
    m_clock.start();
    m_timer.start();
}

ModalAnswer::~ModalAnswer() { m_timer.stop(); }

QString ModalAnswer::failure() const
{
    // Without a recorded reason, an unanswered box means the caller checked before the bound had
    // run out.
    if (!m_failure.isEmpty())
        return m_failure;
    return m_answered ? QString() : QStringLiteral("no box had opened when it was checked");
}

void ModalAnswer::fail(const QString &why)
{
    if (m_failure.isEmpty())
        m_failure = why;
    m_timer.stop();
}

void ModalAnswer::poll()
{
    if (!m_answered) {
        QWidget *widget = m_find();
        if (widget && widget->isVisible()) {
            m_answered = true;
            m_widget = widget;
            // Closing gets a full bound of its own: with 3000 ms, a box found after 2900 ms may
            // stay open until about 5900 ms.
            m_clock.restart();
            m_answer(widget);
        } else if (m_clock.elapsed() > m_boundMs) {
            fail(QStringLiteral("no box opened within %1 ms").arg(m_boundMs));
            // Whatever waits instead (another modal, a box shown without
            // modality) must not hang the test either.
            if (QWidget *modal = QApplication::activeModalWidget())
                closeWidget(modal);
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (qobject_cast<QMessageBox *>(widget) && widget->isVisible())
                    closeWidget(widget);
        }
        return;
    }
    // The guarded pointer turns null if the answer led to the box being deleted, which counts as
    // closed just like a hidden one.
    if (!m_widget || !m_widget->isVisible()) {
        m_timer.stop();
        return;
    }
    if (m_clock.elapsed() > m_boundMs) {
        fail(QStringLiteral("the box was still open %1 ms after it was answered").arg(m_boundMs));
        closeWidget(m_widget);
    }
}

} // namespace TestSupport
