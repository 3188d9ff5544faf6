#pragma once

// Shared by the client benchmarks: a private home, the client's look, an
// exam of any size and its answers, the floors' shared work, medians.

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
#include <QVariant>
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

// The text answer of question q (from 0): words of the subject in an order
// of its own, so that no two answers are alike (a draft compresses as real
// answers do, not as one sentence repeated).
inline QString reply(int q)
{
    static const QStringList words =
        QStringLiteral("يأتي بالركن ويسجد للسهو لحديث ذي اليدين فإن طال الفصل أعاد الصلاة كلها عند الجمهور "
                       "والمالكية يفرقون بين القريب والبعيد والشافعية يبنون على ما صلى إن لم يطل وقيل يعيد "
                       "الركعة التي ترك منها الركن ثم يسلم ويسجد سجدتين بعد السلام")
            .split(QLatin1Char(' '));
    quint32 x = quint32(q) * 2654435761u + 12345u;
    QStringList out;
    const int count = 8 + int(quint32(q) * 7u % 9u);
    for (int i = 0; i < count; ++i) {
        x = x * 1103515245u + 12345u;
        out << words.at(int((x >> 16) % quint32(words.size())));
    }
    return out.join(QLatin1Char(' '));
}

// The answers of that exam as collectAnswers gives them once answered.
inline QString answeredExam(int questions = 300)
{
    const QString text = QStringLiteral("ما حكم من ترك ركنا من أركان الصلاة ساهيا");
    QStringList f {QString::number(questions)};
    for (int q = 0; q < questions; ++q) {
        const QString question = QString::number(q + 1) + QStringLiteral(" ") + text;
        if (q % 4 < 2) {
            // The first question's limit is 200: no answer is that long.
            f << question << QStringLiteral("1") << reply(q);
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
inline void answerEveryQuestion(QWebFrame *frame, int questions = 300)
{
    QStringList replies;
    for (int q = 0; q < questions; ++q)
        if (q % 4 < 2)
            replies << QLatin1Char('\'') + reply(q) + QLatin1Char('\'');
    frame->evaluateJavaScript(
        QStringLiteral("var r = [%1];"
                       "var t = document.getElementsByTagName('textarea');"
                       "for (var i = 0; i < t.length; ++i) t[i].value = r[i];"
                       "var f = document.forms;"
                       "for (var i = 0; i < f.length; ++i) {"
                       "  var n = f[i].getElementsByTagName('input');"
                       "  if (n.length == 4) { n[1].click(); if (n[2].type == 'checkbox') n[2].click(); }"
                       "}")
            .arg(replies.join(QLatin1Char(','))));
}

// The floor of reading the answers: one script that returns the value of
// every text area and the state of every choice, form by form.
inline QVariant readEveryValue(QWebFrame *frame)
{
    return frame->evaluateJavaScript(
        QStringLiteral("(function () { var f = document.forms, out = [];"
                       "  for (var i = 0; i < f.length; ++i) {"
                       "    var t = f[i].querySelector('textarea');"
                       "    if (t) { out.push(t.value); continue; }"
                       "    var n = f[i].getElementsByTagName('input'), c = [];"
                       "    for (var j = 0; j < n.length; ++j) c.push(n[j].checked);"
                       "    out.push(c);"
                       "  } return out; })()"));
}

template<typename T>
T median(QList<T> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Sizes measured (VORLESK_BENCH_SIZES="300,3000" narrows them).
inline QList<int> sizes()
{
    QList<int> out;
    const QString given = qEnvironmentVariable("VORLESK_BENCH_SIZES");
    for (const QString &s : given.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (s.toInt() > 0)
            out << s.toInt();
    return out.isEmpty() ? QList<int> {300, 3000, 10000} : out;
}

// Alternated pairs per size: fewer for the large pages, which take seconds
// (VORLESK_BENCH_PAIRS overrides; odd, for a true median).
inline int pairs(int questions, int small = 11)
{
    const int given = qEnvironmentVariableIntValue("VORLESK_BENCH_PAIRS");
    if (given > 0)
        return given | 1;
    return questions <= 300 ? small : questions <= 3000 ? qMin(small, 5) : 3;
}

// "name: figure unit, floor floor unit, ratio (median of the pairs' ratios,
// lowest..highest; at most limit) ok|MISSED"
inline bool reportPairs(const QString &name, const QList<double> &figures, const QList<double> &floors,
                        double limit, const char *unit)
{
    QList<double> ratios;
    for (int i = 0; i < figures.size() && i < floors.size(); ++i)
        ratios << (floors.at(i) > 0 ? figures.at(i) / floors.at(i) : 0);
    if (ratios.isEmpty() || figures.contains(-1) || floors.contains(-1)) {
        std::printf("%-52s failed to run  MISSED\n", qPrintable(name));
        return false;
    }
    const double ratio = median(ratios);
    const bool ok = ratio <= limit;
    std::printf("%-52s %10.3f %s  floor %10.3f %s  ratio %.2f (%.2f..%.2f, %d pairs; at most %.2f)  %s\n",
                qPrintable(name), median(figures), unit, median(floors), unit, ratio,
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), int(ratios.size()), limit,
                ok ? "ok" : "MISSED");
    std::fflush(stdout);
    return ok;
}

// "name: figure unit (at most limit unit) ok|MISSED"
inline bool reportBound(const QString &name, double figure, double limit, const char *unit)
{
    const bool ok = figure <= limit;
    std::printf("%-52s %10.3f %s  (at most %.3f %s)  %s\n", qPrintable(name), figure, unit, limit, unit,
                ok ? "ok" : "MISSED");
    std::fflush(stdout);
    return ok;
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
