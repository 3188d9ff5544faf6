#pragma once

// TestSupport::resetClient disposes of every top-level widget. QtWebKit keeps
// a parentless, never shown QLineEdit of its own (it measures text-field
// frames with it) that can outlive the page that made it; deleting it behind
// WebKit's back crashes the next page that lays out a text area. This filter,
// installed on the application, keeps such widgets from deferred deletion;
// their owner still deletes them.

#include <QApplication>
#include <QEvent>
#include <QLineEdit>

class KeepToolkitWidgets : public QObject
{
public:
    KeepToolkitWidgets() { qApp->installEventFilter(this); }
    ~KeepToolkitWidgets() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() != QEvent::DeferredDelete)
            return false;
        auto *edit = qobject_cast<QLineEdit *>(object);
        return edit && !edit->parent() && !edit->testAttribute(Qt::WA_WState_ExplicitShowHide);
    }
};
