#include "common/dialogs.h"

#include "common/windowbehaviour.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTimer>

namespace {
Dialogs::MessageHook &storedMessageHook()
{
    static Dialogs::MessageHook hook;
    return hook;
}
Dialogs::FileHook &storedFileHook()
{
    static Dialogs::FileHook hook;
    return hook;
}
Dialogs::InputHook &storedInputHook()
{
    static Dialogs::InputHook hook;
    return hook;
}
Dialogs::PrintPreviewHook &storedPrintHook()
{
    static Dialogs::PrintPreviewHook hook;
    return hook;
}

// Dialogs of the client running modally right now, and the windows waiting
// for them to end before they are disposed of.
int g_modalDepth = 0;
QList<QPointer<QObject>> &pendingDisposals()
{
    static QList<QPointer<QObject>> list;
    return list;
}

QPointer<QWidget> &lastWindow()
{
    static QPointer<QWidget> window;
    return window;
}

bool isOwnerCandidate(const QWidget *w)
{
    if (!w || !w->isWindow() || !w->isVisible() || w->isMinimized())
        return false;
    switch (w->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Tool:
    case Qt::SplashScreen:
        break;
    default:
        return false;
    }
    // A window of a window that is gone from the screen is gone too.
    const QWidget *parent = w->parentWidget();
    return !parent || parent->window()->isVisible();
}

// Remembers the window of the client that was shown or activated last.
class WindowTracker : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if ((event->type() == QEvent::Show || event->type() == QEvent::WindowActivate)
            && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            if (w->isWindow() && isOwnerCandidate(w))
                lastWindow() = w;
        }
        return false;
    }
};

// Closes a dialog when the window it belongs to leaves the screen: a page
// alert has no meaning once its exam has been handed in.
class OwnerWatch : public QObject
{
public:
    OwnerWatch(QWidget *owner, QDialog *dialog)
        : QObject(dialog)
        , m_owner(owner)
        , m_dialog(dialog)
    {
        if (m_owner)
            m_owner->installEventFilter(this);
    }
    ~OwnerWatch() override
    {
        if (m_owner)
            m_owner->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A spontaneous hide is the window system iconifying the owner (the
        // box minimised with it): both come back, and the box keeps waiting.
        if (watched == m_owner && event->type() == QEvent::Hide && !event->spontaneous() && m_dialog
            && m_dialog->isVisible())
            m_dialog->reject();
        return false;
    }

private:
    QPointer<QWidget> m_owner;
    QPointer<QDialog> m_dialog;
};

void disposePending()
{
    const QList<QPointer<QObject>> pending = pendingDisposals();
    pendingDisposals().clear();
    for (const QPointer<QObject> &o : pending)
        if (o)
            o->deleteLater();
}

// Gives the keyboard focus back to the field that had it in the owner.
void giveFocusBack(const QPointer<QWidget> &owner, const QPointer<QWidget> &field)
{
    if (!owner || !owner->isVisible())
        return;
    QWidget *window = owner->window();
    window->activateWindow();
    if (field && field->window() == window && field->isVisible())
        field->setFocus(Qt::ActiveWindowFocusReason);
}

// While alive: the focus goes back to where it was in the owner when it ends.
class FocusGiveBack
{
public:
    explicit FocusGiveBack(QWidget *owner)
        : m_owner(owner)
        , m_field(owner ? owner->window()->focusWidget() : nullptr)
    { }
    ~FocusGiveBack() { giveFocusBack(m_owner, m_field); }
    FocusGiveBack(const FocusGiveBack &) = delete;
    FocusGiveBack &operator=(const FocusGiveBack &) = delete;

private:
    QPointer<QWidget> m_owner;
    QPointer<QWidget> m_field;
};

struct ModalScope
{
    ModalScope() { ++g_modalDepth; }
    ~ModalScope()
    {
        if (--g_modalDepth == 0)
            disposePending();
    }
    ModalScope(const ModalScope &) = delete;
    ModalScope &operator=(const ModalScope &) = delete;
};
} // namespace

QMessageBox::StandardButton showMessage(const QString &title, const QString &text, QMessageBox::Icon icon,
                                        QMessageBox::StandardButton button0,
                                        QMessageBox::StandardButton button1,
                                        QMessageBox::StandardButton button2)
{
    QList<QMessageBox::StandardButton> buttons;
    for (auto b : {button0, button1, button2})
        if (b != QMessageBox::NoButton)
            buttons << b;

    // Unattended runs (scripted checks of the whole program) log messages to a
    // file and take the first button instead of waiting for a person.
    static const QString unattended = qEnvironmentVariable("VORLESK_UNATTENDED_MESSAGES");
    if (!storedMessageHook() && !unattended.isEmpty()) {
        QFile log(unattended);
        if (log.open(QIODevice::Append)) {
            log.write((title + QLatin1Char('\t') + text + QLatin1Char('\n')).toUtf8());
            log.close();
        }
        return buttons.value(0, QMessageBox::NoButton);
    }

    if (storedMessageHook()) {
        Dialogs::MessageCall call;
        call.title = title;
        call.text = text;
        call.icon = icon;
        call.buttons = buttons;
        return storedMessageHook()(call);
    }

    QMessageBox::StandardButtons set;
    for (auto b : buttons)
        set |= b;
    QWidget *owner = Dialogs::ownerWindow();
    // On the heap: the box is a window of its owner, which may be destroyed
    // while the box waits (and the box with it).
    // A title and a close button, no minimise or maximise: minimised, a box
    // over the exam would take the exam down with it.
    QPointer<QMessageBox> box =
        new QMessageBox(icon, title, text, set, nullptr,
                        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint
                            | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    box->setLayoutDirection(Qt::RightToLeft);
    const struct
    {
        QMessageBox::StandardButton b;
        const char *caption;
    } captions[] = {{QMessageBox::Ok, "موافق"},
                    {QMessageBox::Yes, "نعم"},
                    {QMessageBox::No, "لا"},
                    {QMessageBox::Cancel, "إلغاء الأمر"}};
    for (const auto &c : captions)
        if (QAbstractButton *button = box->button(c.b))
            button->setText(QString::fromUtf8(c.caption));
    // Escape closes a question with No and a message with OK.
    if (set & QMessageBox::No)
        box->setEscapeButton(QMessageBox::No);
    else if (set & QMessageBox::Ok)
        box->setEscapeButton(QMessageBox::Ok);
    applyBackground(box, QStringLiteral(":/Resources/bb.png"));
    // A short text makes a box narrower than its title, which the window
    // manager then cuts ("برنام…تبار"): room for the title, its icon and buttons.
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout())) {
        QFont bold = box->font();
        bold.setBold(true);
        const int titleWidth = QFontMetrics(bold).horizontalAdvance(title) * 3 / 2 + 140;
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (!Dialogs::runModal(box, owner))
        return QMessageBox::NoButton;
    QAbstractButton *clicked = box->clickedButton();
    const QMessageBox::StandardButton pressed =
        clicked ? box->standardButton(clicked) : QMessageBox::NoButton;
    delete box;
    return pressed;
}

bool askYesNo(const QString &title, const QString &text)
{
    return showMessage(title, text, QMessageBox::Information, QMessageBox::Yes, QMessageBox::No)
        == QMessageBox::Yes;
}

namespace Dialogs {

void setMessageHook(MessageHook hook) { storedMessageHook() = std::move(hook); }
void setFileHook(FileHook hook) { storedFileHook() = std::move(hook); }
void setInputHook(InputHook hook) { storedInputHook() = std::move(hook); }
void setPrintPreviewHook(PrintPreviewHook hook) { storedPrintHook() = std::move(hook); }
MessageHook messageHook() { return storedMessageHook(); }
FileHook fileHook() { return storedFileHook(); }
InputHook inputHook() { return storedInputHook(); }
PrintPreviewHook printPreviewHook() { return storedPrintHook(); }

static QStringList askFiles(FileDialogCall::Kind kind, QWidget *parent, const QString &caption,
                            const QString &dir, const QString &filter)
{
    if (storedFileHook()) {
        FileDialogCall call;
        call.kind = kind;
        call.parent = parent;
        call.caption = caption;
        call.directory = dir;
        call.filter = filter;
        return storedFileHook()(call);
    }
    if (!parent)
        parent = ownerWindow();
    FocusGiveBack focusBack(parent);
    ModalScope modal;
    switch (kind) {
    case FileDialogCall::OpenFiles:
        return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
    case FileDialogCall::SaveFile: {
        const QString name = QFileDialog::getSaveFileName(parent, caption, dir, filter);
        return name.isEmpty() ? QStringList() : QStringList {name};
    }
    case FileDialogCall::ExistingDirectory: {
        const QString name =
            QFileDialog::getExistingDirectory(parent, caption, dir, QFileDialog::ShowDirsOnly);
        return name.isEmpty() ? QStringList() : QStringList {name};
    }
    }
    return {};
}

QStringList getOpenFileNames(QWidget *parent, const QString &caption, const QString &dir,
                             const QString &filter)
{
    return askFiles(FileDialogCall::OpenFiles, parent, caption, dir, filter);
}

QString getSaveFileName(QWidget *parent, const QString &caption, const QString &proposed,
                        const QString &filter)
{
    return askFiles(FileDialogCall::SaveFile, parent, caption, proposed, filter).value(0);
}

QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir)
{
    return askFiles(FileDialogCall::ExistingDirectory, parent, caption, dir, QString()).value(0);
}

InputResult getText(const InputDialogCall &call)
{
    if (storedInputHook())
        return storedInputHook()(call);
    QWidget *owner = ownerWindow();
    QPointer<QInputDialog> dialog = new QInputDialog;
    dialog->setWindowTitle(call.windowTitle);
    dialog->setLabelText(call.label);
    dialog->setTextValue(call.text);
    dialog->setOkButtonText(call.okCaption);
    dialog->setCancelButtonText(call.cancelCaption);
    if (call.rightToLeft)
        dialog->setLayoutDirection(Qt::RightToLeft);
    InputResult result;
    int code = QDialog::Rejected;
    if (!runModal(dialog, owner, &code))
        return result;
    result.accepted = code == QDialog::Accepted;
    result.text = dialog->textValue();
    delete dialog;
    return result;
}

void printPreview(QWidget *parent, QPrinter *printer, const QString &title,
                  const std::function<void(QPrinter *)> &paint)
{
    if (storedPrintHook()) {
        storedPrintHook()(parent, printer, paint);
        return;
    }
    QWidget *owner = parent ? parent : ownerWindow();
    QPointer<QPrintPreviewDialog> dialog = new QPrintPreviewDialog(printer, nullptr, Qt::Window);
    dialog->setLayoutDirection(Qt::LeftToRight);
    dialog->setWindowTitle(title);
    QObject::connect(dialog, &QPrintPreviewDialog::paintRequested, [&paint](QPrinter *p) { paint(p); });
    if (runModal(dialog, owner))
        delete dialog;
}

QWidget *ownerWindow()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (isOwnerCandidate(modal))
        return modal;
    // The exam window stays above everything: nothing opened meanwhile may
    // hide beneath it.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (isOwnerCandidate(w) && w->windowType() != Qt::Dialog
            && (w->windowFlags() & Qt::WindowStaysOnTopHint))
            return w;
    }
    QWidget *active = QApplication::activeWindow();
    if (isOwnerCandidate(active))
        return active;
    if (isOwnerCandidate(lastWindow()))
        return lastWindow();
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (isOwnerCandidate(w))
            return w;
    }
    return nullptr;
}

void placeOverOwner(QWidget *dialog, QWidget *owner)
{
    dialog->setAttribute(Qt::WA_QuitOnClose, false);
    if (!owner)
        return;
    QWidget *window = owner->window();
    if (window == dialog || dialog->parentWidget() == window)
        return;
    Qt::WindowFlags flags = dialog->windowFlags();
    if (window->windowFlags() & Qt::WindowStaysOnTopHint)
        flags |= Qt::WindowStaysOnTopHint;
    dialog->setParent(window, flags);
}

bool runModal(QDialog *dialog, QWidget *owner, int *result)
{
    QPointer<QDialog> guard(dialog);
    FocusGiveBack focusBack(owner);
    placeOverOwner(dialog, owner);
    new OwnerWatch(owner, dialog);
    keepFromMinimising(dialog);
    // Window managers give a new window the focus only when they like; the
    // box asks for it (without a window manager nobody else would).
    QTimer::singleShot(0, dialog, [dialog] {
        dialog->raise();
        dialog->activateWindow();
    });
    int code = QDialog::Rejected;
    {
        ModalScope modal;
        code = dialog->exec();
    }
    if (result)
        *result = code;
    return !guard.isNull();
}

void keepAboveOwner(QWidget *window, QWidget *owner)
{
    window->setAttribute(Qt::WA_QuitOnClose, false);
    if (!owner || owner->window() == window)
        return;
    QWidget *ownerWindow = owner->window();
    if (ownerWindow->windowFlags() & Qt::WindowStaysOnTopHint)
        window->setWindowFlags(window->windowFlags() | Qt::WindowStaysOnTopHint);
    window->adjustSize();
    QRect frame = window->frameGeometry();
    frame.moveCenter(ownerWindow->frameGeometry().center());
    window->move(frame.topLeft());
}

void trackWindows()
{
    static WindowTracker *tracker = nullptr;
    if (tracker || !qApp)
        return;
    tracker = new WindowTracker(qApp);
    qApp->installEventFilter(tracker);
}

void disposeWhenIdle(QObject *window)
{
    if (g_modalDepth == 0)
        window->deleteLater();
    else
        pendingDisposals() << window;
}

} // namespace Dialogs
