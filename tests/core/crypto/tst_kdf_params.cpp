/*
 * Tests KdfParams, an algorithm name plus memory (m), pass (t) and lane (p) costs, as it is
 * printed, written to JSON and read back. fromJson fills a missing or null algo with argon2id and
 * a missing or null p with 1, truncates fractions, keeps unknown algorithm names and ignores extra
 * members. It throws TypeError when m or t is missing, a member has the wrong JSON type, or a
 * number does not fit an int. SaltedKdf::fromMember reads the "kdf" member of a whole file and
 * throws KdfException while reading when a cost or the salt length is refused.
 */
#include "core/crypto/bytes.h"
#include "core/crypto/kdf_params.h"
#include "core/crypto/key_derivation.h"
#include "core/errors.h"
#include "core/json.h"
#include "support/test_support.h"

using namespace tavlik;

class TestKdfParams : public QObject {
    Q_OBJECT
private slots:
    void defaultKdfIsArgon2id64MiB()
    {
        // The default cost is m=65536 KiB, that is 64 MiB, with t=3 and p=4; toString prints the
        // fields in that order.
        QCOMPARE(defaultKdf.toString(), QStringLiteral("KdfParams(argon2id, m=65536, t=3, p=4)"));
    }

    void toJsonKeepsKeyOrder()
    {
        // The expected text fixes both member order and compact formatting, so the output of
        // toJson is compared as exact text.
        QCOMPARE(QString::fromStdString(defaultKdf.toJson().dump()),
                 QStringLiteral(R"({"algo":"argon2id","m":65536,"t":3,"p":4})"));
    }

    void fromJsonReadsAndDefaults_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected");
        // A missing p becomes 1, not the 4 that defaultKdf uses, so reading a file never borrows
        // the current default.
        QTest::newRow("algo and p absent") << R"({"m": 65536, "t": 3})"
                                           << "KdfParams(argon2id, m=65536, t=3, p=1)";
        QTest::newRow("algo and p null") << R"({"algo": null, "m": 1024, "t": 2, "p": null})"
                                         << "KdfParams(argon2id, m=1024, t=2, p=1)";
        // A float with a whole value is accepted, so 65536.0 reads as m=65536.
        QTest::newRow("floating m") << R"({"algo": "argon2id", "m": 65536.0, "t": 3, "p": 4})"
                                    << "KdfParams(argon2id, m=65536, t=3, p=4)";
        // Fractions are cut toward zero rather than rounded: 3.99 gives p=3 and 2.5 gives t=2.
        QTest::newRow("fractions truncated") << R"({"m": 1024.9, "t": 2.5, "p": 3.99})"
                                             << "KdfParams(argon2id, m=1024, t=2, p=3)";
        // fromJson does not judge the algorithm name; refusing scrypt is left to the derivation.
        QTest::newRow("other algorithm kept") << R"({"algo": "scrypt", "m": 8, "t": 1, "p": 2})"
                                              << "KdfParams(scrypt, m=8, t=1, p=2)";
        QTest::newRow("extra members ignored") << R"({"m": 8, "t": 1, "p": 1, "salt": "x"})"
                                               << "KdfParams(argon2id, m=8, t=1, p=1)";
    }
    void fromJsonReadsAndDefaults()
    {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        // Comparing through toString makes a failing row show every field in the message.
        QCOMPARE(KdfParams::fromJson(Json::parse(json.toStdString())).toString(), expected);
    }

    void roundTrip()
    {
        const KdfParams params{QStringLiteral("argon2id"), 1024, 2, 2};
        // Equality covers all four fields, so a round trip that lost or changed any of them fails.
        QCOMPARE(KdfParams::fromJson(params.toJson()), params);
        QCOMPARE(KdfParams::fromJson(defaultKdf.toJson()), defaultKdf);
    }

    void fromJsonRejectsMissingOrMistypedMembers_data()
    {
        QTest::addColumn<QString>("json");
        // t is required even when algo and p are present; only algo and p have defaults.
        QTest::newRow("no t") << R"({"algo": "argon2id", "m": 65536, "p": 4})";
        QTest::newRow("no m") << R"({"t": 3})";
        QTest::newRow("m null") << R"({"m": null, "t": 3})";
        QTest::newRow("m as text") << R"({"m": "65536", "t": 3})";
        QTest::newRow("t as bool") << R"({"m": 65536, "t": true})";
        QTest::newRow("p as text") << R"({"m": 65536, "t": 3, "p": "4"})";
        QTest::newRow("algo as number") << R"({"algo": 1, "m": 65536, "t": 3})";
        // 1e300 is a JSON number but does not fit an int, so it is refused as a type error instead
        // of being cut down.
        QTest::newRow("m beyond int") << R"({"m": 1e300, "t": 3})";
        // A top-level array is refused even though it holds suitable numbers.
        QTest::newRow("not an object") << R"([65536, 3])";
    }
    void fromJsonRejectsMissingOrMistypedMembers()
    {
        QFETCH(QString, json);
        const Json value = Json::parse(json.toStdString());
        // Json::parse runs outside the lambda, so only a TypeError from fromJson itself can
        // satisfy the check.
        QVERIFY(test::thrown<TypeError>([&] { KdfParams::fromJson(value); }));
    }

    // The "kdf" member of a file: costs and salt are checked as it is read,
    // so a hostile file is refused as unreadable before anything is derived.
    void saltedMemberRefusesHostileCosts_data()
    {
        QTest::addColumn<QString>("kdf");
        QTest::addColumn<bool>("accepted");
        // 16 bytes of salt passes and 15 is refused, so together the two strings pin the salt
        // length limit.
        const QString salt16 = encodeBase64(QByteArray(16, 'x'));
        const QString salt15 = encodeBase64(QByteArray(15, 'x'));
        QTest::newRow("default") << QStringLiteral(R"({"m": 65536, "t": 3, "p": 4, "salt": "%1"})").arg(salt16) << true;
        // 2147483647 fits an int, so here it is the cost check, not parsing, that refuses t.
        QTest::newRow("t years") << QStringLiteral(R"({"m": 65536, "t": 2147483647, "p": 4, "salt": "%1"})").arg(salt16)
                                 << false;
        // m counts KiB, so 16777216 asks for 16 GiB.
        QTest::newRow("m 16 GiB") << QStringLiteral(R"({"m": 16777216, "t": 3, "p": 4, "salt": "%1"})").arg(salt16)
                                  << false;
        QTest::newRow("p 64") << QStringLiteral(R"({"m": 65536, "t": 3, "p": 64, "salt": "%1"})").arg(salt16) << false;
        // Both p=64 and p=0 are refused, so the lane count is bounded on both sides.
        QTest::newRow("p 0") << QStringLiteral(R"({"m": 65536, "t": 3, "p": 0, "salt": "%1"})").arg(salt16) << false;
        QTest::newRow("salt 15 bytes") << QStringLiteral(R"({"m": 65536, "t": 3, "p": 4, "salt": "%1"})").arg(salt15)
                                       << false;
    }
    void saltedMemberRefusesHostileCosts()
    {
        QFETCH(QString, kdf);
        QFETCH(bool, accepted);
        // The row is wrapped as the "kdf" member because fromMember reads from a whole file
        // object.
        const Json file = Json::parse(QStringLiteral(R"({"kdf": %1})").arg(kdf).toStdString());
        const auto error = test::thrown<KdfException>([&] { SaltedKdf::fromMember(file); });
        // error is empty exactly when nothing was thrown, so acceptance means no KdfException.
        QCOMPARE(!error, accepted);
    }
};

QTEST_GUILESS_MAIN(TestKdfParams)
#include "tst_kdf_params.moc"
