#pragma once

// Types into the exam composer through its named widgets, as a supervisor
// would: text, then Enter. Each step fails loudly when its widget is not
// visible, so a test also checks the stage the composer is in.

#include "authoring/FrmEntre.h"
#include "authoring/myradio.h"

#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

class ComposerDriver
{
public:
    explicit ComposerDriver(FrmEntre *composer)
        : w(composer)
    { }

    template<class T = QWidget>
    T *get(const char *name) const
    {
        T *child = w->findChild<T *>(QLatin1String(name));
        if (!child)
            qFatal("composer has no widget %s", name);
        return child;
    }
    QLineEdit *edit(const char *name) const { return get<QLineEdit>(name); }
    bool visible(const char *name) const { return get(name)->isVisible(); }
    QString text(const char *name) const { return edit(name)->text(); }
    QString examText() const { return get<QPlainTextEdit>("txt1")->toPlainText(); }

    // Replaces the text of a visible line edit by typing, then presses Enter.
    bool enter(const char *name, const QString &typed)
    {
        QLineEdit *field = edit(name);
        if (!field->isVisible()) {
            qWarning("%s is not visible", name);
            return false;
        }
        field->selectAll();
        if (typed.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            typeText(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
        return true;
    }

    // QTest::keyClicks knows only ASCII keys; other letters (Arabic) go as
    // key events carrying their text, as an input method sends them.
    static void typeText(QWidget *field, const QString &typed)
    {
        for (const QChar c : typed) {
            if (c.unicode() < 0x80)
                QTest::keyClick(field, c.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }

    // Header steps 1 to 7.
    bool header(const QString &subject, const QString &duration, const QString &count, const QString &teacher,
                const QString &cohort, const QString &classNumber)
    {
        if (!enter("Tmada", subject))
            return false;
        auto *date = get<QDateTimeEdit>("Tdate");
        if (!date->isVisible())
            return false;
        QTest::keyClick(date, Qt::Key_Return);
        return enter("Tmoda", duration) && enter("Tcount", count) && enter("Tostad", teacher)
            && enter("Tfawj", cohort) && enter("Tfasl", classNumber);
    }

    // Question step 2 by a click on the kind button (1, 2 or 3).
    bool chooseKind(int kind)
    {
        auto *button = get<myradio>(kind == 1 ? "R1" : kind == 2 ? "R2" : "R3");
        if (!button->isVisible())
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return visible("frame_choix");
    }

    bool freeText(const QString &question, const QString &limit = QStringLiteral("-1"))
    {
        return enter("Tsoal", question) && chooseKind(1) && enter("Tcountchoix", limit);
    }

    bool choiceQuestion(const QString &question, int kind, const QStringList &choices)
    {
        if (!(enter("Tsoal", question) && chooseKind(kind)
              && enter("Tcountchoix", QString::number(choices.size()))))
            return false;
        for (const QString &choice : choices)
            if (!enter("Tchoix", choice))
                return false;
        return true;
    }

    FrmEntre *w;
};
