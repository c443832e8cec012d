/*
 * Checks TOTP and HOTP code generation against vector rows, plus base32 encoding and decoding,
 * secret and otpauth-link normalization, and code grouping. Most data functions read their rows
 * from one JSON file that vectors() loads once. Each test pairs a _data function that fills
 * columns with a body that fetches them. outcome() turns a thrown TotpException into its text, so
 * rows that expect a value and rows that expect an error share one string column.
 */
#include "core/json.h"
#include "core/totp/totp.h"
#include "support/test_support.h"

using namespace tavlik;
using namespace std::chrono;

namespace {

// Function-local static: the vector file is parsed on the first call and reused by every data
// function after it.
const Json &vectors()
{
    static const Json data = test::loadData(QStringLiteral("vectors/totp.json"));
    return data;
}

// Returns the body's result, or the text of a TotpException it throws; any other exception still
// propagates and fails the test.
QString outcome(const std::function<QString()> &body)
{
    try {
        return body();
    } catch (const TotpException &error) {
        return error.toString();
    }
}

} // namespace

class TestTotp : public QObject {
    Q_OBJECT
private slots:
    void rfc6238Vectors_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("remaining");
        QTest::addColumn<QString>("grouped");
        for (const Json &row : vectors()["rfc6238_sha1"])
            QTest::addRow("%lld", row["unix_seconds"].get<qint64>())
                << row["unix_seconds"].get<qint64>() << test::text(row["code"]) << row["remaining"].get<int>()
                << test::text(row["grouped"]);
    }
    void rfc6238Vectors()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, code);
        QFETCH(int, remaining);
        QFETCH(QString, grouped);
        // Sets the clock 999 ms past the vector's whole second, so the vector's remaining seconds
        // hold only if the fraction is dropped rather than rounded up.
        const test::FixedClock clock(
            Timestamp{duration_cast<microseconds>(std::chrono::seconds(seconds)) + milliseconds(999)});
        const TotpCode totp = totpNow(test::text(vectors()["secret_base32"]), clock);
        QCOMPARE(totp.code, code);
        QCOMPARE(totp.remaining, remaining);
        QCOMPARE(totp.period, 30);
        QCOMPARE(totp.grouped(), grouped);
    }

    void remainingAtStepBoundaries_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<int>("remaining");
        // The rows fit 30 minus the second within the 30-second step: 59 is second 29, giving 1,
        // and 1700000000 mod 30 is 20, giving 10; a step boundary gives the full 30, never 0.
        QTest::newRow("0") << qint64(0) << 30;
        QTest::newRow("30") << qint64(30) << 30;
        QTest::newRow("59") << qint64(59) << 1;
        QTest::newRow("60") << qint64(60) << 30;
        QTest::newRow("1700000000") << qint64(1700000000) << 10;
    }
    void remainingAtStepBoundaries()
    {
        QFETCH(qint64, seconds);
        QFETCH(int, remaining);
        const test::FixedClock clock(Timestamp{duration_cast<microseconds>(std::chrono::seconds(seconds))});
        QCOMPARE(totpNow(QStringLiteral("GEZDGNBVGY3TQOJQ"), clock).remaining, remaining);
    }

    void hotpVectors()
    {
        // The 20-byte ASCII key goes with the rfc4226_hotp rows; _hotp takes raw key bytes and a
        // counter, skipping base32 and the clock.
        const QByteArray key("12345678901234567890");
        for (const Json &row : vectors()["rfc4226_hotp"])
            QCOMPARE(_hotp(key, row["counter"].get<quint64>()), test::text(row["code"]));
    }

    void base32Decoding_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        for (const Json &row : vectors()["base32Decode"]) {
            const Json &expect = row["expect"];
            QTest::newRow(row["input"].get<std::string>().c_str())
                << test::text(row["input"])
                << (expect.contains("ok") ? test::text(expect["ok"]) : test::text(expect["text"]));
        }
    }
    void base32Decoding()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(outcome([&] { return QString::fromLatin1(base32Decode(input).toHex()); }), expected);
    }

    void base32Encoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // RFC 4648 test vectors, without the padding.
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("f") << QByteArray("f") << "MY";
        QTest::newRow("foo") << QByteArray("foo") << "MZXW6";
        QTest::newRow("foobar") << QByteArray("foobar") << "MZXW6YTBOI";
        QTest::newRow("20 bytes") << QByteArray("12345678901234567890") << "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
    }
    // Encoding is what decoding reads back.
    void base32Encoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(base32Encode(bytes), text);
        // The empty row checks encoding only; the other rows also check that decoding the text
        // gives the bytes back.
        if (!bytes.isEmpty())
            QCOMPARE(base32Decode(text), bytes);
    }

    void normalizingKeysAndLinks_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        for (const Json &row : vectors()["normalizeTotpSecret"]) {
            const Json &expect = row["expect"];
            QTest::newRow(row["input"].get<std::string>().c_str())
                << test::text(row["input"])
                << (expect.contains("ok") ? test::text(expect["ok"]) : test::text(expect["text"]));
        }
        // Links as some sites print them, blanks left unencoded; only the
        // query after the first "?" matters.
        QTest::newRow("blanks in label and issuer")
            << "otpauth://totp/Big Corp:me?secret=jbakq3syrdoz7pza&issuer=Big Corp"
            << "JBSWY3DPEHPK3PXP";
        // As the row above shows, a lower-case secret comes back upper-cased; a label with a blank
        // but no colon is read the same way.
        QTest::newRow("blank in label") << "otpauth://totp/Big Corp?secret=GEZDGNBV"
                                        << "GEZDGNBV";
        // The second question mark sits inside the issuer value and must not start another query.
        QTest::newRow("blank and question mark in issuer") << "otpauth://totp/x?issuer=Who? Me&secret=GEZDGNBV"
                                                           << "GEZDGNBV";
        QTest::newRow("fragment") << "otpauth://totp/x?secret=GEZDGNBV#top"
                                  << "GEZDGNBV";
        // Without a query there is no secret parameter, which fails with TotpException rather than
        // giving empty text.
        QTest::newRow("no query") << "otpauth://totp/Big Corp:me"
                                  << "TotpException(missing secret)";
    }
    void normalizingKeysAndLinks()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(outcome([&] { return normalizeTotpSecret(input); }), expected);
    }

    void groupedKeepsLeadingZeros()
    {
        // Six digits split into two groups of three as text, so leading zeros stay; a five-digit
        // code is returned unsplit.
        QCOMPARE((TotpCode{QStringLiteral("000123"), 5, 30}).grouped(), QStringLiteral("000 123"));
        QCOMPARE((TotpCode{QStringLiteral("12345"), 5, 30}).grouped(), QStringLiteral("12345"));
    }

    void badKeysFailTheCode()
    {
        // The 1 is outside the base32 alphabet (A–Z, 2–7), so totpNow throws before any code is
        // read.
        QCOMPARE(outcome([] { return totpNow(QStringLiteral("JBSW1")).code; }),
                 QStringLiteral("TotpException(invalid base32)"));
    }
};

QTEST_GUILESS_MAIN(TestTotp)
#include "tst_totp.moc"
