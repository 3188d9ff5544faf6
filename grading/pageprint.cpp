/*
 * Loads exam pages into a web view and sends them to a PDF file or a print preview. loadPage()
 * blocks in a local event loop, so that printing can follow it directly once it has returned true.
 */
#include "grading/pageprint.h"

#include "common/dialogs.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocale>
#include <QPageSize>
#include <QPrinter>
#include <QTimer>
#include <QUrl>
#include <QWebView>

namespace PagePrint {

QString proposedPdfName(const QString &prefix, const QDateTime &now)
{
    // ASCII digits whatever the system's language.
    return QDir::homePath() + QLatin1Char('/') + prefix
           + QLocale::c().toString(now, QStringLiteral("yyyy-MM-dd_hh.mm.ss")) + QStringLiteral(".pdf");
}

QString askPdfFile(QWidget *parent, const QString &caption, const QString &proposed)
{
    return Dialogs::getSaveFileName(parent, caption, proposed, QStringLiteral("PDF (*.pdf)"));
}

bool printToPdf(QWebView *view, const QString &fileName, bool embedFonts)
{
    if (!view || fileName.isEmpty())
        return false;
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setFontEmbeddingEnabled(embedFonts);
    printer.setOutputFileName(fileName);
    view->print(&printer);
    // print() reports no result, so the file itself is checked: a missing or empty one has size 0
    // and gives false.
    return QFileInfo(fileName).size() > 0;
}

void printWithPreview(QWidget *parent, const std::function<void(QPrinter *)> &paint)
{
    QPrinter printer(QPrinter::HighResolution);
    Dialogs::printPreview(parent, &printer, QStringLiteral("طباعة الامتحان"), paint);
}

bool loadPage(QWebView *view, const QString &html, int timeoutMs)
{
    // A load still under way (the view's first page) would report its end
    // in place of this one.
    view->stop();
    // setHtml may report the load before it returns: listen first.
    bool finished = false;
    QEventLoop loop;
    const auto connection = QObject::connect(view, &QWebView::loadFinished, &loop, [&](bool) {
        finished = true;
        loop.quit();
    });
    view->setHtml(html, QUrl());
    // If setHtml() has already reported the end, quit() came before exec() and has no effect on
    // it, so the loop must not start.
    if (!finished) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        // Clicks and keys are held back until the loop ends, so the user cannot start another
        // action on a half-loaded page.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    QObject::disconnect(connection);
    return finished;
}

} // namespace PagePrint
