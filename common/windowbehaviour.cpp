#include "common/windowbehaviour.h"

#include "core/clientstate.h"
#include "platform/rtlwindow.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLocale>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>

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
    return (selector == YellowSelector::QFrame ? QStringLiteral("QFrame{") : QStringLiteral("#frame\n{"))
        + body;
}

void setInstituteTitle(QWidget *window, const QString &prefix)
{
    QString institute = clientState().instituteName;
    window->setWindowTitle(prefix + institute.replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

void removeContextHelpButton(QWidget *window)
{
    window->setWindowFlags(window->windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

void setCustomisedTitleBar(QWidget *window, Qt::WindowFlags hints)
{
    const Qt::WindowFlags type = window->windowFlags() & Qt::WindowType_Mask;
    window->setWindowFlags(type | Qt::CustomizeWindowHint | hints);
}

bool isEscape(const QKeyEvent *event) { return event && event->key() == Qt::Key_Escape; }

void fitButtonWidth(QPushButton *button, int planned)
{
    button->setStyleSheet(button->styleSheet() + QStringLiteral("\nmin-width: 0px;"));
    button->setMinimumWidth(0);
    button->setMaximumWidth(QWIDGETSIZE_MAX);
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
