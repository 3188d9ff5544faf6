/*
 * Checks the grade sheet in its forms: the rows made from submissions, the HTML page and the
 * tab-separated text for the clipboard. Submissions go through gradeTableRows(), whose rows feed
 * both gradeSheetPage() and gradeSheetText(). The page is not compared as a string but loaded into
 * a web view by show() and read back from the document with shownRows() and computed(), so the
 * tests see what a reader would see. Each test gets its own view from init(), and that view owns
 * the frame the helpers read.
 */
#include "support/testmain.h"

#include "common/pageprint.h"
#include "core/gradesheet.h"

#include <QWebElement>
#include <QWebFrame>
#include <QWebView>

using Submissions = QList<GradingLists::SubmissionRecord>;
// QtTest stores data columns as QVariant, which needs the type declared. The macro has to stand
// outside any namespace and before the first use in addColumn() or QFETCH.
Q_DECLARE_METATYPE(Submissions)

namespace {
// Builds a record whose answers hold just one question. That matters for grades with several
// notes, which have more notes than the exam has questions.
GradingLists::SubmissionRecord submission(const QString &name, const QString &number, const QString &grade)
{
    GradingLists::SubmissionRecord s;
    s.answers = QStringLiteral("1<:>q<:>1<:>a");
    s.sentAt = QStringLiteral("2024-01-02 10:00:00");
    s.name = name;
    s.email = name + QStringLiteral("@x.org");
    s.number = number;
    s.gradeText = grade;
    return s;
}

// A row of the shown table: its colour, and each cell's text and id.
struct ShownRow
{
    QString colour;
    QStringList cells;
    QStringList ids;
};

// Reads the table in document order, so the header row is entry 0 and the first student entry 1.
// The texts are copied into plain strings, so the result outlives the next page loaded into the
// same frame.
QList<ShownRow> shownRows(const QWebFrame *frame)
{
    QList<ShownRow> rows;
    const QWebElementCollection trs = frame->findAllElements(QStringLiteral("table tr"));
    for (const QWebElement &tr : trs) {
        ShownRow row;
        row.colour = tr.attribute(QStringLiteral("bgcolor"));
        for (const QWebElement &td : tr.findAll(QStringLiteral("td"))) {
            row.cells << td.toPlainText();
            row.ids << td.attribute(QStringLiteral("id"));
        }
        rows << row;
    }
    return rows;
}

QString computed(const QWebElement &element, const char *property)
{
    // ComputedStyle asks for the value after all style rules are applied; an inline lookup would
    // miss what comes from a style sheet.
    return element.styleProperty(QLatin1String(property), QWebElement::ComputedStyle);
}
} // namespace

// The grade sheet of the listed submissions, as a page shows it.
class TestGradeSheet : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void rows_data();
    void rows();
    void sheetShows_data();
    void sheetShows();
    void cellsAreText();
    void clipboardText();

private:
    QWebFrame *show(const QString &html);
    QWebView *m_view = nullptr;
};

void TestGradeSheet::init() { m_view = new QWebView; }

// QtTest runs this after each test and data row, also when a check failed midway, so the view is
// freed here and not in the tests.
void TestGradeSheet::cleanup()
{
    delete m_view;
    m_view = nullptr;
}

// Gives nullptr when the page does not load, so callers check the frame before using it. The frame
// belongs to m_view and must not be deleted or kept beyond cleanup().
QWebFrame *TestGradeSheet::show(const QString &html)
{
    if (!PagePrint::loadPage(m_view, html, 5000))
        return nullptr;
    return m_view->page()->mainFrame();
}

void TestGradeSheet::rows_data()
{
    QTest::addColumn<Submissions>("submissions");
    QTest::addColumn<QStringList>("grades");
    QTest::newRow("none") << Submissions() << QStringList();
    // The sheet adds up all notes of a grade, whether or not the exam has a question for each:
    // "0::3:4:5" gives 12 for a one-question exam. Arabic-Indic digits count as numbers, so the
    // notes ٣ and ٢ give 5, and a decimal comma comes out as a point. An ungraded exam keeps an
    // empty grade, not 0.
    QTest::newRow("ungraded, notes beyond the page, total, a separator in a name")
        << Submissions {submission(QStringLiteral("a"), QStringLiteral("1"), QString()),
                        submission(QStringLiteral("b"), QStringLiteral("2"), QStringLiteral("0::3:4:5")),
                        submission(QStringLiteral("c<:>d"), QStringLiteral("3"), QStringLiteral("15::")),
                        submission(QStringLiteral("e"), QStringLiteral("4"), QStringLiteral("0::٣:٢")),
                        submission(QStringLiteral("f"), QStringLiteral("5"), QStringLiteral("12,5::"))}
        << QStringList {QString(), QStringLiteral("12"), QStringLiteral("15"), QStringLiteral("5"),
                        QStringLiteral("12.5")};
}

void TestGradeSheet::rows()
{
    QFETCH(Submissions, submissions);
    QFETCH(QStringList, grades);
    const QList<GradeSheetRow> rows = gradeTableRows(submissions);
    // The sizes must agree before the loop, which uses one index for three lists.
    QCOMPARE(rows.size(), submissions.size());
    for (int i = 0; i < rows.size(); ++i) {
        const GradingLists::SubmissionRecord &s = submissions.at(i);
        const GradeSheetRow &r = rows.at(i);
        QCOMPARE(QStringList({r.name, r.email, r.sentAt, r.number}),
                 QStringList({s.name, s.email, s.sentAt, s.number}));
        QCOMPARE(r.grade, grades.at(i));
    }
}

void TestGradeSheet::sheetShows_data()
{
    QTest::addColumn<bool>("withoutStyleLink");
    QTest::newRow("screen") << false;
    QTest::newRow("pdf and clipboard") << true;
}

// Title first, then the header row and a row per student in order,
// alternately plain and blue, the grade last in red bold, right to left.
void TestGradeSheet::sheetShows()
{
    QFETCH(bool, withoutStyleLink);
    // One grade of each sort: a stored total of 15, notes adding up to 3 + 4 + 5 = 12, and no
    // grade at all.
    const QList<GradeSheetRow> rows =
        gradeTableRows({submission(QStringLiteral("علي"), QStringLiteral("31"), QStringLiteral("15::")),
                        submission(QStringLiteral("omar"), QStringLiteral("32"), QStringLiteral("0::3:4:5")),
                        submission(QStringLiteral("zaid"), QStringLiteral("33"), QString())});
    const QString title = QStringLiteral("  الفقه [ الفوج:1  الفصل:2 ]  عدد التقارير: 3  ");
    QWebFrame *frame = show(gradeSheetPage(title, rows, withoutStyleLink));
    QVERIFY(frame);

    // A standards-mode page (the doctype) laid out right to left.
    QCOMPARE(frame->evaluateJavaScript(QStringLiteral("document.compatMode")).toString(),
             QStringLiteral("CSS1Compat"));
    const QWebElement body = frame->findFirstElement(QStringLiteral("body"));
    // The page and its body, whatever the direction of the program around them.
    QCOMPARE(frame->documentElement().attribute(QStringLiteral("dir")), QStringLiteral("rtl"));
    QCOMPARE(body.attribute(QStringLiteral("dir")), QStringLiteral("rtl"));
    QCOMPARE(computed(body, "direction"), QStringLiteral("rtl"));
    QCOMPARE(computed(body, "font-size"), QStringLiteral("12px"));
    // The sheet's title stands in the body only; the document itself has no title.
    QCOMPARE(frame->title(), QString());

    const QWebElement heading = body.firstChild();
    QCOMPARE(heading.tagName(), QStringLiteral("DIV"));
    // The page shows blanks collapsed.
    QCOMPARE(heading.findFirst(QStringLiteral("strong")).toPlainText(), title.simplified());

    const QList<ShownRow> shown = shownRows(frame);
    // One header row and three students.
    QCOMPARE(shown.size(), 4);
    QCOMPARE(shown.at(0).colour, QStringLiteral("#0099FF"));
    QCOMPARE(shown.at(0).cells,
             QStringList({QStringLiteral("الاسم"), QStringLiteral("البريد"), QStringLiteral("التاريخ"),
                          QStringLiteral("رقمه"), QStringLiteral("النقطة")}));
    const QList<QStringList> expected = {
        {QStringLiteral("علي"), QStringLiteral("علي@x.org"), QStringLiteral("2024-01-02 10:00:00"),
         QStringLiteral("31"), QStringLiteral("15")},
        {QStringLiteral("omar"), QStringLiteral("omar@x.org"), QStringLiteral("2024-01-02 10:00:00"),
         QStringLiteral("32"), QStringLiteral("12")},
        {QStringLiteral("zaid"), QStringLiteral("zaid@x.org"), QStringLiteral("2024-01-02 10:00:00"),
         QStringLiteral("33"), QString()}};
    // Shown row 0 is the header, so student i is compared with row i + 1. Only the second student
    // of the three gets the blue background.
    const QStringList colours = {QString(), QStringLiteral("#99CCFF"), QString()};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(shown.at(i + 1).cells, expected.at(i));
        QCOMPARE(shown.at(i + 1).colour, colours.at(i));
        QCOMPARE(shown.at(i + 1).ids,
                 QStringList({QString(), QString(), QString(), QString(), QStringLiteral("note")}));
    }
    // The id "note" is repeated in each student's grade cell; this picks the first. These looks
    // are checked in both modes, so they must hold without the linked style sheet too.
    const QWebElement grade = frame->findFirstElement(QStringLiteral("td#note"));
    QCOMPARE(computed(grade, "color"), QStringLiteral("rgb(255, 0, 0)"));
    QCOMPARE(computed(grade, "font-weight"), QStringLiteral("bold"));
    QCOMPARE(computed(grade, "border-top-style"), QStringLiteral("solid"));
    QCOMPARE(computed(frame->findFirstElement(QStringLiteral("table")), "border-collapse"),
             QStringLiteral("collapse"));

    // The client's style sheet is linked on screen only.
    const QWebElementCollection links = frame->findAllElements(QStringLiteral("link[rel=stylesheet]"));
    if (withoutStyleLink) {
        QCOMPARE(links.count(), 0);
    } else {
        QCOMPARE(links.count(), 1);
        QCOMPARE(links.at(0).attribute(QStringLiteral("href")),
                 QStringLiteral("qrc:/Resources/html/style.css"));
    }
}

void TestGradeSheet::cellsAreText()
{
    // No rows: one row of only an empty grade cell.
    QWebFrame *frame = show(gradeSheetPage(QStringLiteral("t"), {}));
    QVERIFY(frame);
    QList<ShownRow> shown = shownRows(frame);
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.at(1).cells, QStringList {QString()});
    QCOMPARE(shown.at(1).ids, QStringList {QStringLiteral("note")});

    // Names, numbers and the title are shown as typed, never read as markup,
    // and a separator inside a cell splits nothing.
    const GradeSheetRow row {QStringLiteral("<b>omar</b> & 'x'"), QStringLiteral("o\"m@x.org"),
                             QStringLiteral("d<::>e"), QStringLiteral("7<:>8"), QStringLiteral("15")};
    frame = show(gradeSheetPage(QStringLiteral("<i>fiqh</i>"), {row}));
    QVERIFY(frame);
    shown = shownRows(frame);
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.at(1).cells, QStringList({row.name, row.email, row.sentAt, row.number, row.grade}));
    // Had the tags been read as markup, elements b or i would exist in the document.
    QCOMPARE(frame->findAllElements(QStringLiteral("b, i")).count(), 0);
    QCOMPARE(frame->findFirstElement(QStringLiteral("strong")).toPlainText(), QStringLiteral("<i>fiqh</i>"));
}

void TestGradeSheet::clipboardText()
{
    // Without rows the text is empty, unlike the page, which still has its header and an empty
    // grade cell.
    QCOMPARE(gradeSheetText({}), QString());
    const QString text = gradeSheetText(
        gradeTableRows({submission(QStringLiteral("ali"), QStringLiteral("7"), QStringLiteral("15::")),
                        submission(QStringLiteral("omar"), QStringLiteral("8"), QString())}));
    // Tabs part the cells and a line feed parts the rows, with none after the last. There is no
    // header line. An ungraded student's row ends in a tab, so the grade column stays in place.
    QCOMPARE(text,
             QStringLiteral("ali\tali@x.org\t2024-01-02 10:00:00\t7\t15\n"
                            "omar\tomar@x.org\t2024-01-02 10:00:00\t8\t"));
}

// The class is declared in this source file, so moc's output is included below it.
VORLESK_TEST_MAIN(TestGradeSheet)
#include "tst_gradesheet.moc"
