#include "core/crypto/recovery_key.h"
#include "core/json.h"
#include "support/test_support.h"

using namespace tavlik;
using test::hex;

namespace {

const Json &vectors()
{
    static const Json data = test::loadData(QStringLiteral("vectors/recovery_key.json"));
    return data;
}

QString parseOutcome(const QString &text)
{
    try {
        return QString::fromLatin1(parseRecoveryKey(text).view().toByteArray().toHex());
    } catch (const RecoveryKeyFormatException &error) {
        return error.toString();
    }
}

} // namespace

class TestRecoveryKey : public QObject {
    Q_OBJECT
private slots:
    void formatsKnownKeys_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("text");
        for (const Json &row : vectors()["examples"])
            QTest::newRow(row["note"].get<std::string>().c_str()) << hex(row["key_hex"]) << test::text(row["text"]);
    }
    void formatsKnownKeys()
    {
        QFETCH(QByteArray, key);
        QFETCH(QString, text);
        QCOMPARE(formatRecoveryKey(key), text);
        QCOMPARE(parseRecoveryKey(text).view(), QByteArrayView(key));
    }

    void parsesWhatPeopleType_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        for (const Json &row : vectors()["parse"]) {
            const Json &expect = row["expect"];
            QTest::newRow(row["note"].get<std::string>().c_str())
                << test::text(row["text"])
                << (expect.contains("ok") ? test::text(expect["ok"]) : test::text(expect["text"]));
        }
        QTest::newRow("non-breaking spaces")
            << QStringLiteral("KGZ0\u00a0YJPH\u3000P9VR BSP0 34X4 YQCE 46VT 1H6S 7T7H 4SG5 9CX2 R78E KY3G")
            << "9c3e0f4ad1b27785e6c0193a4f5d8e21b7a0c4d93e8f1266054b3a2c1d0e9f87";
        QTest::newRow("dot") << QStringLiteral("KGZ0.YJPH-P9VR-BSP0-34X4-YQCE-46VT-1H6S-7T7H-4SG5-9CX2-R78E-KY3")
                             << "RecoveryKeyFormatException(invalid symbol)";
    }
    void parsesWhatPeopleType()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(parseOutcome(text), expected);
    }

    void formattedFormSurvivesHumanVariations()
    {
        for (int round = 0; round < 200; ++round) {
            const SecretBytes key = newRecoveryKey();
            QCOMPARE(key.size(), 32);
            const QString text = formatRecoveryKey(key);
            QCOMPARE(text.size(), 64);
            QCOMPARE(text.count(u'-'), 12);
            QVERIFY(parseRecoveryKey(text) == key);

            QString sloppy = text.toLower().replace(u'-', u' ');
            QVERIFY(parseRecoveryKey(sloppy) == key);
            QString misread = text;
            misread.replace(u'0', u'o').replace(u'1', round % 2 ? u'l' : u'i');
            QVERIFY(parseRecoveryKey(misread) == key);
        }
    }

    void newKeysDiffer() { QVERIFY(!(newRecoveryKey() == newRecoveryKey())); }

    void formatRefusesKeysOfTheWrongLength_data()
    {
        QTest::addColumn<QByteArray>("key");
        for (const Json &row : vectors()["format_fail"])
            QTest::addRow("%d bytes", int(hex(row["key_hex"]).size())) << hex(row["key_hex"]);
        QTest::newRow("empty") << QByteArray();
    }
    void formatRefusesKeysOfTheWrongLength()
    {
        QFETCH(QByteArray, key);
        const auto error = test::thrown<InvalidArgument>([&] { formatRecoveryKey(key); });
        QVERIFY(error);
        QCOMPARE(QString::fromUtf8(error->what()), QStringLiteral("recovery key must be 32 bytes"));
    }
};

QTEST_GUILESS_MAIN(TestRecoveryKey)
#include "tst_recovery_key.moc"
