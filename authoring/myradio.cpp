/*
 * Return and Enter emit returnPressed before the base class sees the key, which is still passed on
 * like other keys.
 */
#include "authoring/myradio.h"

#include <QKeyEvent>

myradio::myradio(QWidget *parent)
    : QRadioButton(parent)
{ }

myradio::myradio(const QString &text, QWidget *parent)
    : QRadioButton(text, parent)
{ }

void myradio::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        emit returnPressed();
    QRadioButton::keyPressEvent(event);
}
