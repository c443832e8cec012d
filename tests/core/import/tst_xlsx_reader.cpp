#include "core/errors.h"
#include "core/import/xlsx_reader.h"
#include "support/test_support.h"
#include "support/xlsx_builder.h"

#include <QFile>


using namespace tavlik;
using test::workbook;
using test::zipOf;


Q_DECLARE_METATYPE(RowTable)

class TestXlsxReader : public QObject {
    Q_OBJECT
private slots:
    void cellTexts()
    {
        const QByteArray rows =
            R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="inlineStr"><is><t>inline</t></is></c></row>)"
            R"(<row r="2"><c r="A2"><v>22.0</v></c><c r="B2"><v>0.5</v></c><c r="C2" t="b"><v>1</v></c><c r="D2"><f>SUM(A2:B2)</f><v>22.5</v></c></row>)"
            R"(<row r="3"><c r="A3"><v>3.25</v></c><c r="B3"><v>1E-7</v></c><c r="C3" t="b"><v>0</v></c><c r="D3" t="str"><v>text result</v></c></row>)"
            R"(<row r="4"><c r="A4" s="1"><v>45292</v></c><c r="B4" s="2"><v>45292.5</v></c><c r="C4" s="3"><v>0.75</v></c><c r="D4" s="4"><v>12</v></c></row>)"
            R"(<row r="5"><c r="B5" t="s"><v>2</v></c></row>)";
        const QByteArray shared = R"(<si><t>name</t></si><si><r><t>rich </t></r><r><t>text</t></r><rPh><t>ignored</t></rPh></si><si><t xml:space="preserve"> padded </t></si>)";
        const RowTable table = readXlsxRows(workbook({rows}, shared));
        const RowTable expected{
            {"name", "rich text", "inline", ""},
            {"22", "0.5", "true", "SUM(A2:B2)"},
            {"3.25", "1e-7", "false", "text result"},
            {"2024-01-01T00:00:00.000Z", "2024-01-01T12:00:00.000Z", "18:00:00", "12"},
            {"", " padded ", "", ""},
        };
        QCOMPARE(table, expected);
    }

    void readsAWorkbookWrittenByOpenpyxl()
    {
        // tests/data/xlsx/mixed.xlsx, written by make_fixtures.py beside it:
        // an empty first sheet, inline strings, numbers, booleans, a formula,
        // a date-time and a date, a blank row, and a third sheet never read.
        QFile file(QStringLiteral(TAVLIK_TEST_DATA_DIR "/xlsx/mixed.xlsx"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const RowTable expected{
            {"name", "number", "flag", "formula", "when", "inline"},
            {"Forge", "22", "true", "B2*2", "2024-03-01T08:15:30.000Z", "x"},
            {"Half", "0.5", "false", "", "2024-03-01T00:00:00.000Z", ""},
            {"Tiny", "1e-7", "", "", "", ""},
            {"Last", "3", "", "", "", ""},
        };
        QCOMPARE(readXlsxRows(file.readAll()), expected);
    }

    void blankRowsAndEmptySheetsArePassedOver()
    {
        const QByteArray empty = "";
        const QByteArray blank = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>  </t></is></c></row>)";
        const QByteArray content = R"(<row r="2"><c r="B2" t="inlineStr"><is><t>x</t></is></c></row><row r="3"></row><row r="4"><c r="A4"><v>1</v></c></row>)";
        const QByteArray later = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>not read</t></is></c></row>)";
        QCOMPARE(readXlsxRows(workbook({empty, blank, content, later})), (RowTable{{"", "x"}, {"1", ""}}));
        QCOMPARE(readXlsxRows(workbook({empty})), RowTable{});
    }

    void date1904System()
    {
        const QByteArray rows = R"(<row r="1"><c r="A1" s="1"><v>0</v></c></row>)";
        QCOMPARE(readXlsxRows(workbook({rows}, {}, true)), RowTable{{"1904-01-01T00:00:00.000Z"}});
        QCOMPARE(readXlsxRows(workbook({rows}, {}, false)).first().first(), QStringLiteral("1899-12-31T00:00:00.000Z"));
    }

    void rejectsWhatIsNotAWorkbook()
    {
        QVERIFY(test::thrown<FormatError>([] { readXlsxRows("name,url\n"); }));
        QVERIFY(test::thrown<FormatError>([] { readXlsxRows(zipOf({{"hello.txt", "hi"}})); }));
        const auto error = test::thrown<FormatError>([] { readXlsxRows(workbook({})); });
        QVERIFY(error);
        QCOMPARE(QString::fromUtf8(error->what()), QStringLiteral("Corrupted Excel file."));
        QByteArray damaged = workbook({R"(<row r="1"><c r="A1"><v>1</v></c></row>)"});
        damaged.truncate(damaged.size() / 2);
        QVERIFY(test::thrown<FormatError>([&] { readXlsxRows(damaged); }));
    }

    void refusesAZipBomb()
    {
        // 210 MiB of blanks compress to a few hundred KiB.
        const QByteArray rows(210 * 1024 * 1024, ' ');
        const QByteArray bomb = zipOf({{"xl/workbook.xml", rows}});
        QVERIFY(bomb.size() < 2 * 1024 * 1024);
        QVERIFY(test::thrown<FormatError>([&] { readXlsxRows(bomb); }));
    }
};

QTEST_GUILESS_MAIN(TestXlsxReader)
#include "tst_xlsx_reader.moc"
