// Under an Arabic system locale, Qt writes dates in Arabic-Indic digits
// unless told otherwise; what the client puts into files, names and requests
// keeps ASCII digits, so that reports of several computers sort together and
// the server reads what it is sent.

#include "support/testmain.h"

#include "common/pageprint.h"
#include "core/clientstate.h"
#include "core/reportfile.h"
#include "taking/FrmTimer.h"

#include <QApplication>
#include <QDir>
#include <QLocale>

#include <cstdio>
#include <unistd.h>

class TestArabicLocale : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The locale of this run (set in main) shows Arabic-Indic digits.
        QCOMPARE(QDate(2015, 12, 28).toString(QStringLiteral("yyyy")), QStringLiteral("٢٠١٥"));
    }

    void reportStampAndName()
    {
        const QDateTime when(QDate(2015, 12, 28), QTime(14, 5, 9));
        QCOMPARE(ReportFile::stamp(when), QStringLiteral("2015-12-28_14.05.09"));
        ClientState &state = clientState();
        state.memberNumber = 4711;
        state.instituteName = QStringLiteral("institute");
        const QString path =
            saveReport(77, 3, 2, QStringLiteral("fiqh"), QStringLiteral("1"), when).folderPath;
        QCOMPARE(path, ReportFile::folder() + QStringLiteral("fiqh_الفوج3_الفصل2_2015-12-28_14.05.09.im"));
        const QStringList fields = ReportFile::splitRecord(readReport(path));
        QCOMPARE(fields.value(ReportFile::Stamp), QStringLiteral("2015-12-28_14.05.09"));
        QCOMPARE(fields.value(ReportFile::MemberNumber), QStringLiteral("4711"));
        QCOMPARE(fields.value(ReportFile::ExamId), QStringLiteral("77"));
    }

    void pdfNames_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::newRow("composer and results") << "vorlesk_";
        QTest::newRow("grade sheet") << "التنقيط_";
        QTest::newRow("shown page") << "تقرير_الامتحان_";
    }

    void pdfNames()
    {
        QFETCH(QString, prefix);
        const QDateTime at(QDate(2024, 3, 7), QTime(21, 5, 9));
        QCOMPARE(PagePrint::proposedPdfName(prefix, at),
                 QDir::homePath() + QLatin1Char('/') + prefix + QStringLiteral("2024-03-07_21.05.09.pdf"));
    }

    void countdownText() { QCOMPARE(FrmTimer::clockText(3661), QStringLiteral("01:01:01")); }
};

int main(int argc, char **argv)
{
    // Qt reads the locale while its libraries load, before main: the run
    // starts again under the Arabic locale.
    if (qgetenv("LC_ALL") != "ar_EG.UTF-8") {
        qputenv("LC_ALL", "ar_EG.UTF-8");
        qputenv("LANG", "ar_EG.UTF-8");
        ::execv("/proc/self/exe", argv);
        std::perror("execv");
        return 1;
    }
    TestSupport::prepareEnvironment();
    QApplication app(argc, argv);
    TestSupport::prepareApplication(app);
    TestArabicLocale tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_arabiclocale.moc"
