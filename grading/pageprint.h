#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

class QPrinter;
class QWebView;
class QWidget;

// Printing and PDF output of the pages shown by the grading windows.
namespace PagePrint {

// Home directory + "/" + prefix + "yyyy-MM-dd" + "_" + "hh.mm.ss" + ".pdf".
QString proposedPdfName(const QString &prefix, const QDateTime &now = QDateTime::currentDateTime());

// Asks for the file through the save dialog ("PDF (*.pdf)"); "" when cancelled.
QString askPdfFile(QWidget *parent, const QString &caption, const QString &proposed);

// Prints the view into an A4 PDF file at screen resolution. False when the
// file could not be written.
bool printToPdf(QWebView *view, const QString &fileName, bool embedFonts = true);

// Print with preview: a high-resolution printer and the preview dialog
// "طباعة الامتحان"; the dialog's paint requests go to paint.
void printWithPreview(QWidget *parent, const std::function<void(QPrinter *)> &paint);

// Sets the page (empty base URL) and waits, bounded, until it has loaded: a
// page whose script follows a style sheet is parsed only once the sheet has
// arrived, and scrolling, printing and reading it need the whole page.
bool loadPage(QWebView *view, const QString &html, int timeoutMs = 10000);

} // namespace PagePrint
