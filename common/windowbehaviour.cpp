/*
 * Gives windows their shared look and conduct: direction, background, title bar, place on the
 * screen and refusal to be minimised, with small helpers for buttons and fields. The functions
 * keep no state; they read the institute name from clientState() and the start window from
 * clientWindows(). Those that change window flags belong before the window is shown, since
 * setWindowFlags hides a visible one. keepFromMinimising works on after it returns, through an
 * event filter that the window owns.
 */
#include "common/windowbehaviour.h"

#include "common/clientwindows.h"
#include "core/clientstate.h"
#include "platform/rtlwindow.h"
#include "student/FrmStart.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include <algorithm>

void applyRightToLeftWindowStyle(QWidget *window)
{
    window->setLayoutDirection(QApplication::layoutDirection());
    Platform::setRightToLeftFrame(window, window->findChild<QWidget *>(QStringLiteral("widget")));
}

void applyBackground(QWidget *window, const QString &picture)
{
    QPalette palette = window->palette();
    const QBrush brush {QPixmap(picture)};
    // Without the inactive and disabled groups the picture would go when the window loses focus or
    // is disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setBrush(group, window->backgroundRole(), brush);
    window->setPalette(palette);
}

QString yellowPanelStyle(YellowSelector selector)
{
    static const QString body = QStringLiteral(
        "\n\tbackground-color: qconicalgradient(cx:0, cy:0, angle:135, stop:0 rgba(255, 255, 0, 69), "
        "stop:0.375 rgba(255, 255, 0, 69), stop:0.423533 rgba(251, 255, 0, 145), stop:0.45 rgba(247, 255, 0, "
        "208), "
        "stop:0.477581 rgba(255, 244, 71, 130), stop:0.518717 rgba(255, 218, 71, 130), stop:0.55 rgba(255, "
        "255, 0, 255), "
        "stop:0.57754 rgba(255, 203, 0, 130), stop:0.625 rgba(255, 255, 0, 69), stop:1 rgba(255, 255, 0, "
        "69));\n}");
    // In a style sheet QFrame{ also matches subclasses such as QLabel, while #frame matches only
    // widgets with that object name.
    return (selector == YellowSelector::QFrame ? QStringLiteral("QFrame{") : QStringLiteral("#frame\n{"))
        + body;
}

void setInstituteTitle(QWidget *window, const QString &prefix)
{
    QString institute = clientState().instituteName;
    // The replacement is made in the local copy: the shared name keeps its line breaks.
    window->setWindowTitle(prefix + institute.replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

void removeContextHelpButton(QWidget *window)
{
    window->setWindowFlags(window->windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

void setCustomisedTitleBar(QWidget *window, Qt::WindowFlags hints)
{
    // Only the window type survives; hints set earlier are dropped, so the argument must hold
    // every hint wanted.
    const Qt::WindowFlags type = window->windowFlags() & Qt::WindowType_Mask;
    window->setWindowFlags(type | Qt::CustomizeWindowHint | hints);
}

namespace {
class MinimiseRefusal : public QObject
{
public:
    explicit MinimiseRefusal(QWidget *window)
        : QObject(window)
        , m_window(window)
    {
        setObjectName(QStringLiteral("minimiseRefusal"));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window || event->type() != QEvent::WindowStateChange || !m_window->isMinimized())
            return false;
        // The minimised bit is taken out, or restoring this state could minimise the window again.
        // A maximised window comes back maximised.
        const Qt::WindowStates before =
            static_cast<QWindowStateChangeEvent *>(event)->oldState() & ~Qt::WindowMinimized;
        // Posted: the window manager is still iconifying it.
        QTimer::singleShot(0, this, [this, before] {
            // The window may have been hidden since the event, and must then stay hidden.
            if (!m_window || !m_window->isVisible())
                return;
            m_window->setWindowState(before);
            m_window->show();
            m_window->raise();
            m_window->activateWindow();
        });
        return false;
    }

private:
    QPointer<QWidget> m_window;
};
} // namespace

void placeOverStartWindow(QWidget *window)
{
    const QWidget *start = clientWindows().startWindow;
    QScreen *screen = start ? start->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect frame(QPoint(0, 0), window->size());
    frame.moveCenter(start && start->isVisible() ? start->frameGeometry().center() : area.center());
    // Example: on a screen 1920 wide right() is 1919, so a window 400 wide with left at 1700 moves
    // to 1519. For a window wider than the screen the outer max wins, and its left edge stays in
    // view.
    frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() - frame.width())));
    frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() - frame.height())));
    window->move(frame.topLeft());
}

void keepFromMinimising(QWidget *window)
{
    // A second call finds the first filter by its object name and adds none. Direct children only:
    // the filter of a nested window does not count.
    if (!window->findChild<QObject *>(QStringLiteral("minimiseRefusal"), Qt::FindDirectChildrenOnly))
        new MinimiseRefusal(window);
}

bool isEscape(const QKeyEvent *event) { return event && event->key() == Qt::Key_Escape; }

void fitButtonWidth(QPushButton *button, int planned)
{
    button->setStyleSheet(button->styleSheet() + QStringLiteral("\nmin-width: 0px;"));
    button->setMinimumWidth(0);
    button->setMaximumWidth(QWIDGETSIZE_MAX);
    // Applies the style sheet's font and padding before the size hint is read. With 80 planned, a
    // hint of 95 gives 95 and a hint of 60 gives 80.
    button->ensurePolished();
    button->setFixedWidth(std::max(planned, button->sizeHint().width()));
}

void keepDigitsReadable(QWidget *field)
{
    // A date edit turns its sections around when its direction changes: its
    // format is set again once the field reads left to right.
    auto *date = qobject_cast<QDateTimeEdit *>(field);
    const QString format = date ? date->displayFormat() : QString();
    field->setLayoutDirection(Qt::LeftToRight);
    // ASCII digits whatever the system's language, as everywhere else.
    field->setLocale(QLocale::c());
    if (date)
        date->setDisplayFormat(format);
}
