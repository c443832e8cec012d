#include "core/errors.h"
#include "core/import/csv.h"
#include "support/test_support.h"

using namespace tavlik;

Q_DECLARE_METATYPE(RowTable)

class TestCsv : public QObject {
    Q_OBJECT
private slots:
    void delimiterChoice_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("delimiter");
        QTest::newRow("semicolons") << "name;url;password\na;b;c"
                                    << ";";
        QTest::newRow("tie goes to comma") << "a,b;c"
                                           << ",";
        QTest::newRow("no candidate") << "single column"
                                      << ",";
        QTest::newRow("tabs") << "a\tb\tc"
                              << "\t";
        QTest::newRow("bars") << "a|b|c,d"
                              << "|";
        QTest::newRow("blank lines first") << "\n  \r\na;b;c\n"
                                           << ";";
        QTest::newRow("empty") << ""
                               << ",";
        QTest::newRow("quotes not considered") << "\"a,b,c\";d;e"
                                               << ",";
    }
    void delimiterChoice()
    {
        QFETCH(QString, text);
        QFETCH(QString, delimiter);
        QCOMPARE(QString(sniffDelimiter(text)), delimiter);
    }

    void parsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<RowTable>("rows");
        QTest::newRow("empty") << "" << RowTable{};
        QTest::newRow("only a byte-order mark") << QString(QChar(0xFEFF)) << RowTable{};
        QTest::newRow("byte-order mark dropped") << QString(QChar(0xFEFF)) + "a,b" << RowTable{{"a", "b"}};
        QTest::newRow("doubled quotes") << "\"he said \"\"hi\"\"\",x" << RowTable{{"he said \"hi\"", "x"}};
        QTest::newRow("quote inside a field") << "ab\"c,d\"e" << RowTable{{"abc,de"}};
        QTest::newRow("blank lines dropped") << "a,b\r\n\r\nc,d\n,,,\n" << RowTable{{"a", "b"}, {"c", "d"}};
        QTest::newRow("line feed in quotes") << "a,\"x\ny\",b\nc" << RowTable{{"a", "x\ny", "b"}, {"c"}};
        QTest::newRow("trailing line break") << "a,b\n" << RowTable{{"a", "b"}};
        QTest::newRow("lone carriage returns") << "a\rb\r" << RowTable{{"a"}, {"b"}};
        QTest::newRow("short rows stay short") << "h1,h2,h3\nx" << RowTable{{"h1", "h2", "h3"}, {"x"}};
        QTest::newRow("cells not trimmed") << " a , b " << RowTable{{" a ", " b "}};
        QTest::newRow("open quote runs to the end") << "a,\"b,c\nd" << RowTable{{"a", "b,c\nd"}};
        QTest::newRow("empty last field kept") << "a,b,\nc" << RowTable{{"a", "b", ""}, {"c"}};
        QTest::newRow("semicolon file") << "name;password\nx;\"p;w\"" << RowTable{{"name", "password"}, {"x", "p;w"}};
    }
    void parsing()
    {
        QFETCH(QString, text);
        QFETCH(RowTable, rows);
        QCOMPARE(parseCsv(text), rows);
    }

    void importTextMustBeUtf8()
    {
        QCOMPARE(decodeImportText(QByteArray("caf\xc3\xa9")), QString::fromUtf8("café"));
        QVERIFY(test::thrown<FormatError>([] { decodeImportText(QByteArray("caf\xe9")); }));
    }
};

QTEST_GUILESS_MAIN(TestCsv)
#include "tst_csv.moc"
