// The one print and PDF helper behind every window: any page prints (form
// controls once crashed WebKit on a printer), and a PDF that cannot be
// written is told, leaving nothing half-written behind.

#include "support/testmain.h"

#include "common/pageprint.h"
#include "core/exampage.h"
#include "support/dialogscript.h"
#include "support/smalldisk.h"

#include <QFile>
#include <QPrinter>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

namespace {
// A file that is missing or cannot be opened reads as empty, so a comparison with an empty array
// also passes when no file exists.
QByteArray contents(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The tests' own user style sheet, set on the page before printing and compared afterwards:
// printing may swap the sheet while it works, but has to leave this one in place.
const QUrl ownStyle(QStringLiteral("data:text/css;charset=utf-8,body%7Bcolor:black%7D"));
} // namespace

class TestPagePrint : public QObject
{
    Q_OBJECT
private slots:
    void everyPagePrints_data();
    void everyPagePrints();
    void unwritablePdfIsTold_data();
    void unwritablePdfIsTold();
};

void TestPagePrint::everyPagePrints_data()
{
    QTest::addColumn<QString>("html");
    QTest::newRow("blank exam sheet")
        << renderExam(QStringLiteral("3|Marker one|1|-1|Marker two|1|20|Marker three|2|2|yes|no"));
    QTest::newRow("answered exam") << renderAnsweredExam(
        QStringLiteral("2<:>marker one<:>1<:>an answer<:>marker two<:>3<:>2<:>[on]yes<:>[no]no"));
    // A subject is markup: a supervisor may put any control into the header.
    const QStringList controls = {
        QStringLiteral("<input type=text value=a>"),
        QStringLiteral("<input value=b>"),
        QStringLiteral("<input type=password>"),
        QStringLiteral("<input type=search>"),
        QStringLiteral("<input type=number value=3>"),
        QStringLiteral("<input type=email>"),
        QStringLiteral("<input type=date>"),
        QStringLiteral("<input type=TEXT>"),
        QStringLiteral("<textarea>") + QStringLiteral("line\n").repeated(60) + QStringLiteral("</textarea>"),
        QStringLiteral("<select multiple><option>a</option><option>b</option></select>"),
        QStringLiteral("<select><option>c</option></select>"),
        QStringLiteral("<button>d</button>"),
        QStringLiteral("<input type=submit>"),
        QStringLiteral("<input type=file>"),
        QStringLiteral("<input type=range>"),
        QStringLiteral("<input type=checkbox checked><input type=radio checked>")};
    // The row name is the first 30 characters of the control's markup, so a new control has to
    // differ from the others within that length to be told apart in the test output.
    for (const QString &c : controls)
        QTest::newRow(qPrintable(c.left(30)))
            << QStringLiteral("<html><body><p>Marker</p>") + c + QStringLiteral("</body></html>");
}

void TestPagePrint::everyPagePrints()
{
    QFETCH(QString, html);
    QWebView view;
    view.resize(800, 600);
    QVERIFY(PagePrint::loadPage(&view, html));
    view.page()->settings()->setUserStyleSheetUrl(ownStyle);

    const QString pdf = TestSupport::homePath() + QStringLiteral("/page.pdf");
    // Each row writes to the same path, so a PDF left by the row before could otherwise pass for
    // this row's output.
    QFile::remove(pdf);
    QVERIFY(PagePrint::printToPdf(&view, pdf));
    // The first letter is left out because the sample pages write both "Marker" and "marker", and
    // "arker" is found in either. Finding it shows that the page's text reached the PDF, not just
    // that a file was made.
    QVERIFY2(TestSupport::pdfText(pdf).contains(QStringLiteral("arker")),
             qPrintable(TestSupport::pdfText(pdf)));

    // Printing as the preview does, onto a high-resolution printer.
    const QString printed = TestSupport::homePath() + QStringLiteral("/printed.pdf");
    QFile::remove(printed);
    {
        // The block destroys the printer before the file is read, so nothing it still holds open
        // or unwritten can affect the check below.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printed);
        PagePrint::print(&view, &printer);
    }
    QVERIFY(contents(printed).startsWith("%PDF-"));
    QCOMPARE(view.page()->settings()->userStyleSheetUrl(), ownStyle);
}

void TestPagePrint::unwritablePdfIsTold_data()
{
    // The word picks the branch in unwritablePdfIsTold: "missing" and "file" build a bad path
    // under the home folder, and the other two mount a small disk.
    QTest::addColumn<QString>("place");
    QTest::newRow("no such folder") << "missing";
    QTest::newRow("not a folder") << "file";
    QTest::newRow("read-only folder") << "read-only";
    QTest::newRow("full disk, earlier file kept") << "full";
}

void TestPagePrint::unwritablePdfIsTold()
{
    QFETCH(QString, place);
    // Declared outside the branches so that it lives until the last comparison, which still reads
    // from the mounted path.
    SmallDisk disk;
    QString target;
    // Stays empty except in the "full" row, so for the others the final comparison demands that no
    // PDF content was left at the target.
    QByteArray before;
    if (place == QLatin1String("missing")) {
        target = TestSupport::homePath() + QStringLiteral("/missing/out.pdf");
    } else if (place == QLatin1String("file")) {
        // Opening for writing creates a regular file, and a path that goes on below a regular file
        // cannot be created.
        QFile plain(TestSupport::homePath() + QStringLiteral("/plain"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        target = plain.fileName() + QStringLiteral("/out.pdf");
    } else {
        // The disk holds 256 KiB and is mounted read-only for just one of its two rows. Where
        // mounting is not possible, the row is skipped with the reason, not failed.
        if (!disk.mount(256 * 1024, place == QLatin1String("read-only")))
            QSKIP(qPrintable(disk.why()));
        target = disk.path() + QStringLiteral("/out.pdf");
        if (place == QLatin1String("full")) {
            // The earlier file has to be written and closed before the disk is filled: closing
            // flushes its buffered bytes, which would find no room afterwards.
            before = "%PDF-1.4 an earlier file\n%%EOF\n";
            QFile earlier(target);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            QCOMPARE(earlier.write(before), qint64(before.size()));
            earlier.close();
            disk.fill();
        }
    }

    QWebView view;
    QVERIFY(PagePrint::loadPage(&view, renderExam(QStringLiteral("1|a question|1|-1"))));
    DialogScript script;
    // The file name is queued before savePdf is called, because the checks straight after the call
    // expect its dialogs to be over.
    script.fileAnswers << QStringList {target};
    PagePrint::savePdf(&view, &view, QStringLiteral("save file"), QStringLiteral("/proposed.pdf"));
    // Comparing the whole list demands exactly one message, and that it names the chosen target
    // and not the proposed path.
    QCOMPARE(script.texts(), QStringList {PagePrint::pdfFailedText(target)});
    QCOMPARE(script.messages.at(0).title, QStringLiteral("برنامج الاختبار"));
    QCOMPARE(contents(target), before);
}

VORLESK_TEST_MAIN(TestPagePrint)
#include "tst_pageprint.moc"
