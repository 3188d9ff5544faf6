#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

class QPrinter;
class QWebView;
class QWidget;

// Printing and PDF output of every page the client shows: the composer's
// preview, grade sheets, submissions, the blank exam sheet and results.
namespace PagePrint {

// Home directory + "/" + prefix + the stamp of now (as a report's,
// ReportFile::stamp) + ".pdf".
QString proposedPdfName(const QString &prefix, const QDateTime &now = QDateTime::currentDateTime());

// Asks for the file through the save dialog ("PDF (*.pdf)"); "" when cancelled.
QString askPdfFile(QWidget *parent, const QString &caption, const QString &proposed);

// Prints the view's page onto the printer. While it prints, the page's form
// fields are drawn by CSS instead of the toolkit's theme: with the
// application style sheet installed, WebKit crashes painting a themed text
// field, text area or list box onto a printer. Every print goes through here.
void print(QWebView *view, QPrinter *printer);

// Writes the view's page as an A4 PDF at screen resolution with its fonts
// embedded. The file appears whole or not at all: when it cannot be written
// (missing or read-only folder, full disk) the result is false and a file of
// that name that was there stays as it was.
bool printToPdf(QWebView *view, const QString &fileName);

// Asks for the file (a cancel does nothing), writes the PDF and tells the
// user in a message when it could not be written.
void savePdf(QWidget *parent, QWebView *view, const QString &caption, const QString &proposed);
QString pdfFailedText(const QString &fileName);

// Print with preview: a high-resolution printer and the preview dialog
// "طباعة الامتحان"; the dialog's paint requests go to paint, which prints
// through print().
void printWithPreview(QWidget *parent, const std::function<void(QPrinter *)> &paint);

// Sets the page (empty base URL) and waits, bounded, until it has loaded: a
// page whose script follows a style sheet is parsed only once the sheet has
// arrived, and scrolling, printing and reading it need the whole page.
bool loadPage(QWebView *view, const QString &html, int timeoutMs = 10000);

} // namespace PagePrint
