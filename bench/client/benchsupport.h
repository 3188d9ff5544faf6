#pragma once

// Shared by the client benchmarks: a private home, the client's look, a
// 300-question exam, medians.

#include "app/startup.h"
#include "common/clientwindows.h"
#include "core/clientstate.h"
#include "core/settings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QWebFrame>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace Bench {

// HOME, settings and runtime folder of this run only (before QApplication).
inline std::unique_ptr<QTemporaryDir> privateHome()
{
    auto home = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vorlesk-bench-XXXXXX"));
    const QByteArray path = QFile::encodeName(home->path());
    qputenv("HOME", path);
    qputenv("XDG_CONFIG_HOME", path + "/.config");
    qputenv("XDG_DATA_HOME", path + "/.local/share");
    qputenv("XDG_CACHE_HOME", path + "/.cache");
    QDir().mkpath(home->path() + QStringLiteral("/run"));
    QFile::setPermissions(home->path() + QStringLiteral("/run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", path + "/run");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return home;
}

inline void writeSettings(const QString &home)
{
    QDir().mkpath(home + QStringLiteral("/.config/QVorlesk"));
    QFile settings(home + QStringLiteral("/.config/QVorlesk/Settings.conf"));
    settings.open(QIODevice::WriteOnly | QIODevice::Truncate);
    settings.write(
        QStringLiteral("[General]\nurl=http://127.0.0.1:9/brimol.php\n"
                       "nameBrimol=معهد الفرقان::للعلوم الشرعية\nid_user=17\ngroup=no\ntype_user=-1\n")
            .toUtf8());
}

inline void setStudent()
{
    ClientState &state = clientState();
    state.studentName = QStringLiteral("أحمد بن عبد الله");
    state.studentEmail = QStringLiteral("ahmad@example.org");
    state.memberNumber = 17;
    state.groupName = QStringLiteral("no");
    state.instituteName = QStringLiteral("معهد الفرقان\nللعلوم الشرعية");
}

// 300 questions in turn: a text with a limit, a free text, four choices of
// which several may be ticked, four choices of which one is chosen.
inline QString examDocument(int questions = 300)
{
    const QString text = QStringLiteral("ما حكم من ترك ركنا من أركان الصلاة ساهيا");
    QStringList f {QString::number(questions)};
    for (int q = 0; q < questions; ++q) {
        const QString question = QString::number(q + 1) + QStringLiteral(" ") + text;
        switch (q % 4) {
        case 0:
            f << question << QStringLiteral("1") << QStringLiteral("200");
            break;
        case 1:
            f << question << QStringLiteral("1") << QStringLiteral("-1");
            break;
        default:
            f << question << QString::number(q % 4) << QStringLiteral("4") << QStringLiteral("الوضوء")
              << QStringLiteral("الصلاة في وقتها") << QStringLiteral("سجود السهو")
              << QStringLiteral("إعادة الصلاة");
            break;
        }
    }
    return f.join(QLatin1Char('|'));
}

// What every text answer of that exam reads.
inline QString reply() { return QStringLiteral("يأتي بالركن ويسجد للسهو لحديث ذي اليدين"); }

// The answers of that exam as collectAnswers gives them once answered.
inline QString answeredExam(int questions = 300)
{
    const QString text = QStringLiteral("ما حكم من ترك ركنا من أركان الصلاة ساهيا");
    const QString reply = Bench::reply();
    QStringList f {QString::number(questions)};
    for (int q = 0; q < questions; ++q) {
        const QString question = QString::number(q + 1) + QStringLiteral(" ") + text;
        if (q % 4 < 2) {
            f << question << QStringLiteral("1") << reply;
        } else {
            // Two ticked among several, one chosen among one.
            const bool several = q % 4 == 2;
            f << question << QString::number(q % 4) << QStringLiteral("4") << QStringLiteral("[no]الوضوء")
              << QStringLiteral("[on]الصلاة في وقتها")
              << (several ? QStringLiteral("[on]سجود السهو") : QStringLiteral("[no]سجود السهو"))
              << QStringLiteral("[no]إعادة الصلاة");
        }
    }
    return f.join(QStringLiteral("<:>"));
}

// Answers that exam on its page as answeredExam reads it.
inline void answerEveryQuestion(QWebFrame *frame)
{
    frame->evaluateJavaScript(
        QStringLiteral("var t = document.getElementsByTagName('textarea');"
                       "for (var i = 0; i < t.length; ++i) t[i].value = '%1';"
                       "var f = document.forms;"
                       "for (var i = 0; i < f.length; ++i) {"
                       "  var n = f[i].getElementsByTagName('input');"
                       "  if (n.length == 4) { n[1].click(); if (n[2].type == 'checkbox') n[2].click(); }"
                       "}")
            .arg(reply()));
}

// The client's resources, look and settings in a fresh application; the
// student of the benchmarks.
inline void prepareClient(QApplication &app, const QString &home)
{
    initResources();
    installLook(app);
    app.setQuitOnLastWindowClosed(false);
    writeSettings(home);
    loadSettings(clientState());
    setStudent();
}

// Hides a window and runs its deletion.
inline void dispose(QWidget *window)
{
    window->hide();
    window->deleteLater();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

template<typename T>
T median(QList<T> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// The median time of work over rounds, in microseconds.
template<typename F>
double medianMicroseconds(int rounds, F &&work)
{
    QList<qint64> ns;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer clock;
        clock.start();
        work();
        ns << clock.nsecsElapsed();
    }
    return double(median(ns)) / 1000.0;
}

// "name: figure unit, floor floor unit (ratio x, at most limit x) ok|MISSED"
inline bool report(const char *name, double figure, double floor, double limit, const char *unit)
{
    const double ratio = floor > 0 ? figure / floor : 0;
    const bool ok = ratio <= limit;
    std::printf("%-44s %9.3f %s  floor %9.3f %s  ratio %.2f (at most %.2f)  %s\n", name, figure, unit, floor,
                unit, ratio, limit, ok ? "ok" : "MISSED");
    std::fflush(stdout);
    return ok;
}

} // namespace Bench
