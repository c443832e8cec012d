#include "core/crypto/seal.h"
#include "core/json.h"
#include "support/test_support.h"

using namespace tavlik;
using test::hex;

namespace {

const Json &sealVectors()
{
    static const Json vectors = test::loadData(QStringLiteral("vectors/seal.json"));
    return vectors;
}

const QByteArray kKey = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

QByteArray decoded(const QString &envelope) { return QByteArray::fromBase64(envelope.toLatin1()); }
QString encoded(const QByteArray &raw) { return QString::fromLatin1(raw.toBase64()); }

QString openError(QByteArrayView key, const QString &envelope, const QString &label)
{
    try {
        test::run(open(key, envelope, label));
    } catch (const SealException &error) {
        return error.toString();
    } catch (const InvalidArgument &error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("opened");
}

} // namespace

class TestSeal : public QObject {
    Q_OBJECT
private slots:
    void xchachaMatchesTheCfrgDraftVector()
    {
        const Json vectors = test::loadData(QStringLiteral("vectors/xchacha.json"));
        const Json &v = vectors["a_3_1"];
        // The draft's associated data is binary, so it goes in as raw bytes.
        const QString envelope =
            detail::sealWithNonce(hex(v["key_hex"]), hex(v["plaintext_hex"]), hex(v["aad_hex"]), hex(v["nonce_hex"]));
        const QByteArray raw = decoded(envelope);
        QCOMPARE(raw.mid(25, raw.size() - 41).toHex(), hex(v["ciphertext_hex"]).toHex());
        QCOMPARE(raw.right(16).toHex(), hex(v["tag_hex"]).toHex());
        QCOMPARE(envelope, test::text(vectors["as_envelope_b64"]));
    }

    void knownEnvelopesOpen_data()
    {
        QTest::addColumn<int>("index");
        const Json &rows = sealVectors()["open_ok"];
        for (size_t i = 0; i < rows.size(); ++i)
            QTest::newRow(rows[i]["note"].get<std::string>().c_str()) << int(i);
    }
    void knownEnvelopesOpen()
    {
        QFETCH(int, index);
        const Json &row = sealVectors()["open_ok"][size_t(index)];
        const QString label = test::text(row["label"]);
        const QByteArray plaintext = hex(row["plaintext_hex"]);
        const SecretBytes opened = test::run(open(hex(row["key_hex"]), test::text(row["envelope"]), label));
        QCOMPARE(opened.view(), QByteArrayView(plaintext));
        // The same nonce gives the same envelope: the layout is byte-exact.
        QCOMPARE(detail::sealWithNonce(hex(row["key_hex"]), plaintext, label.toUtf8(), hex(sealVectors()["nonce_hex"])),
                 test::text(row["envelope"]));
    }

    void damagedOrForeignEnvelopesFail_data()
    {
        QTest::addColumn<int>("index");
        const Json &rows = sealVectors()["open_fail"];
        for (size_t i = 0; i < rows.size(); ++i)
            QTest::newRow(rows[i]["note"].get<std::string>().c_str()) << int(i);
    }
    void damagedOrForeignEnvelopesFail()
    {
        QFETCH(int, index);
        const Json &row = sealVectors()["open_fail"][size_t(index)];
        QCOMPARE(openError(hex(row["key_hex"]), test::text(row["envelope"]), test::text(row["label"])),
                 test::text(row["expect"]["text"]));
    }

    void emptyPlaintextMakesA56CharacterEnvelope()
    {
        const QString envelope = test::run(seal(kKey, {}, QStringLiteral("norvask/test/v1")));
        QCOMPARE(envelope.size(), 56);
        QCOMPARE(decoded(envelope).size(), 41);
        QCOMPARE(test::run(open(kKey, envelope, QStringLiteral("norvask/test/v1"))).size(), 0);
    }

    void sealRoundTripsAndUsesAFreshNonce_data()
    {
        QTest::addColumn<QByteArray>("plaintext");
        QTest::newRow("one byte") << QByteArray("x");
        QTest::newRow("32-byte key") << randomBytes(32);
        QTest::newRow("large") << randomBytes(100000);
    }
    void sealRoundTripsAndUsesAFreshNonce()
    {
        QFETCH(QByteArray, plaintext);
        const QString label = SealAad::item(QStringLiteral("3f2b8c1e-7d4a-4e9b-b5c6-0a1b2c3d4e5f"));
        const QString first = test::run(seal(kKey, plaintext, label));
        const QString second = test::run(seal(kKey, plaintext, label));
        QVERIFY(first != second);
        QCOMPARE(decoded(first).size(), plaintext.size() + 41);
        QCOMPARE(test::run(open(kKey, first, label)).view(), QByteArrayView(plaintext));
        QCOMPARE(test::run(open(kKey, second, label)).view(), QByteArrayView(plaintext));
    }

    void labelsBindEnvelopesToTheirUse()
    {
        const QString envelope = test::run(seal(kKey, "item", SealAad::item(QStringLiteral("a"))));
        QCOMPARE(openError(kKey, envelope, SealAad::item(QStringLiteral("b"))),
                 QStringLiteral("SealException(wrong_key)"));
        QCOMPARE(openError(kKey, envelope, SealAad::itemKey(QStringLiteral("a"))),
                 QStringLiteral("SealException(wrong_key)"));
        QCOMPARE(SealAad::item(QStringLiteral("x")), QStringLiteral("norvask/item/v1|x"));
        QCOMPARE(SealAad::itemKey(QStringLiteral("x")), QStringLiteral("norvask/itemkey/v1|x"));
    }

    void everySingleBitFlipIsRejected()
    {
        const QString label = QStringLiteral("norvask/test/v1");
        const QByteArray raw = decoded(test::run(seal(kKey, "sixteen byte msg", label)));
        for (qsizetype byte = 0; byte < raw.size(); ++byte) {
            for (int bit = 0; bit < 8; ++bit) {
                QByteArray altered = raw;
                altered[byte] = char(altered[byte] ^ (1 << bit));
                const QString expected = byte == 0 ? QStringLiteral("SealException(unsupported_version)")
                                                   : QStringLiteral("SealException(wrong_key)");
                QCOMPARE(openError(kKey, encoded(altered), label), expected);
            }
        }
    }

    void envelopeLengthBounds_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("expected");
        QTest::newRow("40 bytes") << 40 << "SealException(corrupted)";
        QTest::newRow("41 bytes") << 41 << "SealException(wrong_key)";
        QTest::newRow("1 byte") << 1 << "SealException(corrupted)";
    }
    void envelopeLengthBounds()
    {
        QFETCH(int, length);
        QFETCH(QString, expected);
        QByteArray raw(length, '\0');
        raw[0] = 1;
        QCOMPARE(openError(kKey, encoded(raw), QStringLiteral("L")), expected);
    }

    void keysOfTheWrongLengthFailFirst_data()
    {
        QTest::addColumn<int>("length");
        for (int length : {0, 16, 31, 33, 64})
            QTest::addRow("%d", length) << length;
    }
    void keysOfTheWrongLengthFailFirst()
    {
        QFETCH(int, length);
        const QByteArray key(length, 'k');
        const auto sealError = test::thrown<InvalidArgument>([&] { test::run(seal(key, "x", QStringLiteral("L"))); });
        QVERIFY(sealError);
        QCOMPARE(QString::fromUtf8(sealError->what()), QStringLiteral("seal key must be 32 bytes"));
        QCOMPARE(openError(key, QStringLiteral("not base64 at all!"), QStringLiteral("L")),
                 QStringLiteral("seal key must be 32 bytes"));
    }

    void nonAsciiEnvelopeTextIsCorrupted()
    {
        const QString envelope = test::run(seal(kKey, "x", QStringLiteral("L")));
        QCOMPARE(openError(kKey, envelope + QStringLiteral("é"), QStringLiteral("L")),
                 QStringLiteral("SealException(corrupted)"));
        QCOMPARE(openError(kKey, envelope + u'\n', QStringLiteral("L")), QStringLiteral("SealException(corrupted)"));
    }

    void knownJsonEnvelopes_data()
    {
        QTest::addColumn<int>("index");
        const Json &rows = sealVectors()["open_json"];
        for (size_t i = 0; i < rows.size(); ++i)
            QTest::newRow(rows[i]["note"].get<std::string>().c_str()) << int(i);
    }
    void knownJsonEnvelopes()
    {
        QFETCH(int, index);
        const Json &row = sealVectors()["open_json"][size_t(index)];
        const Json &expect = row["expect"];
        const QByteArray key = hex(row["key_hex"]);
        const QString envelope = test::text(row["envelope"]);
        const QString label = test::text(row["label"]);
        if (expect.contains("ok")) {
            QCOMPARE(test::dumped(test::run(openJson(key, envelope, label))), test::dumped(expect["ok"]));
        } else if (expect["error"] == "TypeError") {
            QVERIFY(test::thrown<TypeError>([&] { test::run(openJson(key, envelope, label)); }));
        } else {
            const auto error = test::thrown<SealException>([&] { test::run(openJson(key, envelope, label)); });
            QVERIFY(error);
            QCOMPARE(error->toString(), test::text(expect["text"]));
        }
    }

    void jsonRoundTripIsCompactAndOrdered()
    {
        Json object = Json::object();
        object["type"] = "website";
        object["name"] = "Été 🎉";
        object["a"] = Json::array({1, 2.5, nullptr, true});
        const QString label = QStringLiteral("norvask/json/v1");
        const QString envelope = test::run(sealJson(kKey, object, label));
        const SecretBytes plaintext = test::run(open(kKey, envelope, label));
        QCOMPARE(QString::fromUtf8(plaintext.view()),
                 QStringLiteral(R"({"type":"website","name":"Été 🎉","a":[1,2.5,null,true]})"));
        QCOMPARE(test::dumped(test::run(openJson(kKey, envelope, label))), test::dumped(object));
    }

    void sealJsonRefusesNonObjects()
    {
        QVERIFY(test::thrown<TypeError>([] { test::run(sealJson(kKey, Json::array({1}), QStringLiteral("L"))); }));
    }
};

QTEST_GUILESS_MAIN(TestSeal)
#include "tst_seal.moc"
