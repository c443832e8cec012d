#include "core/errors.h"
#include "core/import/xlsx_reader.h"
#include "support/test_support.h"
#include "support/xlsx_builder.h"

#include <QElapsedTimer>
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
            R"(<row r="5"><c r="B5" t="s"><v>2</v></c></row>)"
            R"(<row r="6"><c><v>1</v></c><c/><c><v>3</v></c><c r="F6" s="1"/></row>)";
        const QByteArray shared =
            R"(<si><t>name</t></si><si><r><t>rich </t></r><r><t>text</t></r><rPh><t>ignored</t></rPh></si><si><t xml:space="preserve"> padded </t></si>)";
        const RowTable table = readXlsxRows(workbook({rows}, shared));
        const RowTable expected{
            {"name", "rich text", "inline"},
            {"22", "0.5", "true", "SUM(A2:B2)"},
            {"3.25", "1e-7", "false", "text result"},
            {"2024-01-01T00:00:00.000Z", "2024-01-01T12:00:00.000Z", "18:00:00", "12"},
            {"", " padded "},
            {"1", "", "3"},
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
            {"Half", "0.5", "false", "", "2024-03-01T00:00:00.000Z"},
            {"Tiny", "1e-7"},
            {"Last", "3"},
        };
        QCOMPARE(readXlsxRows(file.readAll()), expected);
    }

    void blankRowsAndEmptySheetsArePassedOver()
    {
        const QByteArray empty = "";
        const QByteArray blank = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>  </t></is></c></row>)";
        const QByteArray content =
            R"(<row r="2"><c r="B2" t="inlineStr"><is><t>x</t></is></c></row><row r="3"></row><row r="4"><c r="A4"><v>1</v></c></row>)";
        const QByteArray later = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>not read</t></is></c></row>)";
        QCOMPARE(readXlsxRows(workbook({empty, blank, content, later})), (RowTable{{"", "x"}, {"1"}}));
        QCOMPARE(readXlsxRows(workbook({empty})), RowTable{});
    }

    void date1904System()
    {
        const QByteArray rows = R"(<row r="1"><c r="A1" s="1"><v>0</v></c></row>)";
        QCOMPARE(readXlsxRows(workbook({rows}, {}, true)), RowTable{{"1904-01-01T00:00:00.000Z"}});
        QCOMPARE(readXlsxRows(workbook({rows}, {}, false)).first().first(), QStringLiteral("1899-12-31T00:00:00.000Z"));
    }

    void columnsEndAtXfd_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<int>("column"); // -1: refused
        QTest::newRow("A") << "A1" << 0;
        QTest::newRow("last column") << "XFD1" << 16383;
        QTest::newRow("lower case") << "xfd1" << 16383;
        QTest::newRow("one past the last") << "XFE1" << -1;
        QTest::newRow("four letters") << "AAAA1" << -1;
        QTest::newRow("six letters") << "ZZZZZZ2" << -1;
        QTest::newRow("seven letters") << "ZZZZZZZ1" << -1;
    }
    void columnsEndAtXfd()
    {
        QFETCH(QString, reference);
        QFETCH(int, column);
        const QByteArray rows =
            "<row><c r=\"" + reference.toLatin1() + "\" t=\"inlineStr\"><is><t>x</t></is></c></row>";
        if (column < 0) {
            QVERIFY(test::thrown<FormatError>([&] { readXlsxRows(workbook({rows})); }));
            return;
        }
        QStringList expected(column);
        expected.append(QStringLiteral("x"));
        QCOMPARE(readXlsxRows(workbook({rows})), RowTable{expected});
    }

    void rowsKeepTheirOwnWidth()
    {
        // A far cell widens its own row only; trailing cells without text
        // (styled but empty) widen nothing.
        const QByteArray rows = R"(<row><c r="A1" t="inlineStr"><is><t>a</t></is></c><c r="D1" s="1"/></row>)"
                                R"(<row><c r="XFD2" t="inlineStr"><is><t>z</t></is></c></row>)"
                                R"(<row><c r="C3"><v>3</v></c><c r="E3" t="inlineStr"><is><t></t></is></c></row>)";
        QStringList wide(16383);
        wide.append(QStringLiteral("z"));
        QCOMPARE(readXlsxRows(workbook({rows})), (RowTable{{"a"}, wide, {"", "", "3"}}));
    }

    void aWorkbookHasOneBudget_data()
    {
        QTest::addColumn<QByteArray>("file");
        // 130 rows with a cell in the last column hold 2.1 million cells.
        QByteArray farCells;
        for (int row = 1; row <= 130; ++row)
            farCells += "<row><c r=\"XFD" + QByteArray::number(row) + "\"><v>1</v></c></row>";
        QTest::newRow("cells of far columns") << workbook({farCells});
        QTest::newRow("shared strings count as cells")
            << workbook({R"(<row><c><v>1</v></c></row>)"}, QByteArray("<si/>").repeated(2100000));
        // Two parts of 12 and 195 MiB, each below the size a single part may have.
        QTest::newRow("bytes of all parts")
            << workbook({QByteArray(195 * 1024 * 1024, ' ')}, QByteArray(12 * 1024 * 1024, ' '));
    }
    void aWorkbookHasOneBudget()
    {
        QFETCH(QByteArray, file);
        QVERIFY(file.size() < 1024 * 1024);
        QVERIFY(test::thrown<FormatError>([&] { readXlsxRows(file); }));
    }

    void aSheetListedManyTimesIsReadOnce()
    {
        // 2 000 listings of one 1 MiB blank sheet would inflate and parse 2 GB.
        const QByteArray workbookPart =
            R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)" +
            QByteArray(R"(<sheet r:id="blank"/>)").repeated(2000) + R"(<sheet r:id="data"/></sheets></workbook>)";
        const QByteArray relationships = R"(<Relationships><Relationship Id="blank" Target="worksheets/blank.xml"/>)"
                                         R"(<Relationship Id="data" Target="worksheets/data.xml"/></Relationships>)";
        const QByteArray file = zipOf({
            {"xl/workbook.xml", workbookPart},
            {"xl/_rels/workbook.xml.rels", relationships},
            {"xl/worksheets/blank.xml",
             "<worksheet><sheetData>" + QByteArray(1024 * 1024, ' ') + "</sheetData></worksheet>"},
            {"xl/worksheets/data.xml", R"(<worksheet><sheetData><row><c><v>7</v></c></row></sheetData></worksheet>)"},
        });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(readXlsxRows(file), RowTable{{"7"}});
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    }

    void dateSerialsOutsideTheCalendarReadAsText_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("style"); // 1 date, 3 time
        QTest::addColumn<QString>("text");
        QTest::newRow("last day") << QByteArray("2958465.5") << 1 << "9999-12-31T12:00:00.000Z";
        QTest::newRow("year 10000") << QByteArray("2958466") << 1 << "2958466";
        QTest::newRow("huge") << QByteArray("1e300") << 1 << "1e300";
        QTest::newRow("huge time") << QByteArray("1e300") << 3 << "1e300";
        QTest::newRow("negative") << QByteArray("-1") << 1 << "-1";
        QTest::newRow("infinity") << QByteArray("inf") << 1 << "inf";
        QTest::newRow("minus infinity") << QByteArray("-inf") << 3 << "-inf";
        QTest::newRow("not a number") << QByteArray("nan") << 3 << "nan";
    }
    void dateSerialsOutsideTheCalendarReadAsText()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, style);
        QFETCH(QString, text);
        const QByteArray rows =
            "<row><c r=\"A1\" s=\"" + QByteArray::number(style) + "\"><v>" + value + "</v></c></row>";
        QCOMPARE(readXlsxRows(workbook({rows})), RowTable{{text}});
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
