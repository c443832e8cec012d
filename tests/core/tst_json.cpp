/*
 * Checks the JSON writer and reader against the Json type's own implementation. dumpJson must give
 * output identical to Json::dump for each indent. parseJson must keep key order, treat repeated
 * keys and numbers as the reference does, and reject malformed text and invalid UTF-8 by returning
 * an empty optional.
 */
#include "core/json.h"
#include "support/test_support.h"

using namespace tavlik;

class TestJson : public QObject {
    Q_OBJECT
private slots:
    void dumpMatchesTheReferenceSerializer_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("object order kept") << R"({"z":1,"a":[true,false,null],"m":{}})";
        // (not a raw string: moc misreads escapes inside raw strings)
        QTest::newRow("escapes")
            << "{\"s\":\"quote \\\" backslash \\\\ tab \\t nl \\n cr \\r bs \\b ff \\f ctl \\u0001 \\u001f\"}";
        QTest::newRow("unicode kept") << R"(["été 🎉 \u2028 €"])";
        // Covers the largest unsigned and the smallest signed 64-bit values, and floats whose text
        // form is easy to get wrong, such as 65536.0 and 1e-7.
        QTest::newRow("numbers") << R"([0,-1,18446744073709551615,-9223372036854775808,1.5,65536.0,1e-7,0.1])";
        QTest::newRow("empty containers") << R"([[],{},""])";
        QTest::newRow("slash not escaped") << R"(["a/b"])";
        QTest::newRow("nested") << R"([{"id":"x","list":[1,{"a":[]}],"o":{"p":{"q":null}}},[[2]]])";
    }
    // Compact, and indented as the CLI prints.
    void dumpMatchesTheReferenceSerializer()
    {
        QFETCH(QString, json);
        const Json value = Json::parse(json.toStdString());
        // -1 gives the compact form, while 0, 2 and 4 give the indented ones.
        for (const int indent : {-1, 0, 2, 4})
            QCOMPARE(QString::fromStdString(dumpJson(value, indent)), QString::fromStdString(value.dump(indent)));
    }

    // Long strings are scanned eight bytes at a time: a character that needs
    // escaping (or one just outside the escaped ranges) at every position
    // of a word, and across word ends.
    void dumpEscapesAtEveryPositionOfLongStrings()
    {
        // Each special sits at or just beside an escape boundary: control bytes and 0x7f, the
        // blank, ! and # on either side of the quote, the brackets on either side of the
        // backslash, and a pair of non-ASCII bytes.
        for (const std::string special :
             {"\"", "\\", "\n", "\x01", "\x1f", " ", "\x7f", "!", "#", "[", "]", "\xc3\xa9"}) {
            // The lengths fall below, at and just above one eight-byte word, then at two words and
            // at four words plus one byte, so the special hits every position of a word and of the
            // tail.
            for (size_t length : {7, 8, 9, 16, 33}) {
                for (size_t at = 0; at < length; ++at) {
                    std::string text(length, 'a');
                    text.replace(at, 1, special);
                    const Json value = Json::array({text, text + text});
                    QCOMPARE(QString::fromStdString(dumpJson(value)), QString::fromStdString(value.dump()));
                }
            }
        }
    }

    void parseKeepsOrderAndFirstPositionOfRepeatedKeys()
    {
        const std::optional<Json> value = parseJson(R"({"b":1,"a":2,"b":3})");
        QVERIFY(value);
        // A repeated key keeps the place of its first occurrence but the value of its last.
        QCOMPARE(test::dumped(*value), QStringLiteral(R"({"b":3,"a":2})"));
    }

    void parseNumbersLikeTheReferenceParser()
    {
        const char *text = R"([1,-1,1.0,2.5e3,18446744073709551615])";
        const std::optional<Json> value = parseJson(text);
        QVERIFY(value);
        const Json reference = Json::parse(text);
        for (size_t i = 0; i < reference.size(); ++i)
            QCOMPARE(int((*value)[i].type()), int(reference[i].type()));
        QCOMPARE(test::dumped(*value), test::dumped(reference));
    }

    void parseRejectsWhatIsNotJson_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated") << QByteArray("{\"a\":");
        QTest::newRow("trailing comma") << QByteArray("[1,]");
        QTest::newRow("two values") << QByteArray("1 2");
        QTest::newRow("invalid UTF-8") << QByteArray("[\"\xff\"]");
        QTest::newRow("overlong UTF-8") << QByteArray("[\"\xc0\xaf\"]");
        QTest::newRow("lone surrogate escape ok, raw surrogate not") << QByteArray("[\"\xed\xa0\x80\"]");
    }
    void parseRejectsWhatIsNotJson()
    {
        QFETCH(QByteArray, bytes);
        // Each row must give an empty optional.
        QVERIFY(!parseJson(bytes));
    }

    void parseAcceptsScalarsAtTheTop()
    {
        // Top-level scalars are accepted, not only arrays and objects.
        QVERIFY(parseJson("42"));
        QVERIFY(parseJson("\"text\""));
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
