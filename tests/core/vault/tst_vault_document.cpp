/*
 * Pins the JSON layout of VaultDocument. toJson must reproduce the fixture text byte for byte, and
 * fromJson must read it back to the same dump, with absent optional members left out and read as
 * none. Further cases fix the defaults for missing or loosely typed members, the sorted order of
 * `dirty`, the handling of a repeated item id and of later version numbers, and the exception type
 * each malformed document raises.
 */
#include "core/crypto/key_derivation.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/vault/vault_document.h"
#include "support/test_support.h"

using namespace tavlik;
using namespace std::chrono;
using test::at;

namespace {

// Entries are inserted b-id before a-id, and `dirty` gets the same ids, so the expected text shows
// items kept in insertion order and `dirty` sorted.
VaultDocument fixture()
{
    VaultDocument doc{.kdf = defaultKdf,
                      .salt = QByteArray::fromHex("5a1d0c3e9b7f246813579bdf02468ace"),
                      .vaultKeySealed = QStringLiteral("AVK="),
                      .vaultKeyRecovery = QStringLiteral("AVR="),
                      .recoveryAuth = QStringLiteral("ARA="),
                      .revision = 42,
                      .accountEmail = QStringLiteral("ada@example.org"),
                      .deviceId = QStringLiteral("dev-1")};
    // In the expected text, updated_at is written with three fraction digits (".250Z", ".000Z"),
    // while a-id's deleted_at keeps six (".250417Z").
    doc.entries.insert(QStringLiteral("b-id"), VaultEntry{QStringLiteral("b-id"), QStringLiteral("BLOB1"), 3, false,
                                                          std::nullopt, at(2024, 3, 1, 8, 15, 30, 250000)});
    doc.entries.insert(QStringLiteral("a-id"), VaultEntry{QStringLiteral("a-id"), QString(), 0, true,
                                                          at(2024, 3, 2, 9, 0, 0, 250417), at(2024, 3, 2, 9, 0, 0)});
    doc.dirty.insert(QStringLiteral("b-id"));
    doc.dirty.insert(QStringLiteral("a-id"));
    return doc;
}

// Every optional member is present here. The salt appears inside the kdf object as base64, and
// deleted_at appears only for the entry that has one.
const char *kFixtureText =
    R"({"format":"norvask-local-vault","version":1,)"
    R"("kdf":{"algo":"argon2id","m":65536,"t":3,"p":4,"salt":"Wh0MPpt/JGgTV5vfAkaKzg=="},)"
    R"("vault_key_sealed":"AVK=","vault_key_recovery":"AVR=","recovery_auth":"ARA=",)"
    R"("revision":42,"account_email":"ada@example.org","device_id":"dev-1",)"
    R"("dirty":["a-id","b-id"],)"
    R"("items":[{"id":"b-id","blob":"BLOB1","revision":3,"deleted":false,"updated_at":"2024-03-01T08:15:30.250Z"},)"
    R"({"id":"a-id","blob":"","revision":0,"deleted":true,"deleted_at":"2024-03-02T09:00:00.250417Z","updated_at":"2024-03-02T09:00:00.000Z"}]})";

// No optional members. Empty `dirty` and `items` are still written as [], as the round trip below
// requires.
const char *kMinimalText = R"({"format":"norvask-local-vault","version":1,)"
                           R"("kdf":{"algo":"argon2id","m":1024,"t":2,"p":1,"salt":"AAAAAAAAAAAAAAAAAAAAAA=="},)"
                           R"("vault_key_sealed":"K","revision":0,"dirty":[],"items":[]})";

VaultDocument parse(const QString &text) { return VaultDocument::fromJson(Json::parse(text.toStdString())); }

} // namespace

class TestVaultDocument : public QObject {
    Q_OBJECT
private slots:
    void writesTheExactFileLayout()
    {
        QCOMPARE(QString::fromStdString(fixture().toJson().dump()), QString::fromUtf8(kFixtureText));
    }

    void readsBackWhatItWrites()
    {
        const VaultDocument doc = parse(QString::fromUtf8(kFixtureText));
        QCOMPARE(QString::fromStdString(doc.toJson().dump()), QString::fromUtf8(kFixtureText));
        // Keys keep their order from the file instead of being sorted.
        QCOMPARE(doc.entries.keys(), (QList<QString>{"b-id", "a-id"}));
        // The base64 salt decodes back to the fixture's bytes.
        QCOMPARE(doc.salt, QByteArray::fromHex("5a1d0c3e9b7f246813579bdf02468ace"));
    }

    void optionalMembersAreLeftOutAndReadAsNone()
    {
        const VaultDocument doc = parse(QString::fromUtf8(kMinimalText));
        QVERIFY(!doc.vaultKeyRecovery && !doc.recoveryAuth && !doc.accountEmail && !doc.deviceId);
        QCOMPARE(QString::fromStdString(doc.toJson().dump()), QString::fromUtf8(kMinimalText));
    }

    // The defaults this case pins: a missing version is accepted, a missing p becomes 1, and a
    // revision of 7.9 is truncated to 7. A null `dirty` becomes empty, and an entry missing blob,
    // revision and deleted gets an empty string, 0 and false. An unparsable updated_at becomes the
    // current time, checked to within 5 seconds.
    void defaultsOfAbsentMembers()
    {
        const VaultDocument doc = parse(QStringLiteral(
            R"({"format":"norvask-local-vault","kdf":{"m":8,"t":1,"salt":"AAAAAAAAAAAAAAAAAAAAAA=="},"vault_key_sealed":"K",)"
            R"("revision":7.9,"dirty":null,"items":[{"id":"x","updated_at":"never"}]})"));
        QCOMPARE(doc.revision, 7);
        QCOMPARE(doc.kdf.p, 1);
        QVERIFY(doc.dirty.isEmpty());
        const VaultEntry &entry = *doc.entries.find(QStringLiteral("x"));
        QCOMPARE(entry.blob, QString());
        QCOMPARE(entry.revision, 0);
        QVERIFY(!entry.deleted && !entry.deletedAt);
        QVERIFY(abs(duration_cast<seconds>(nowUtc() - entry.updatedAt).count()) < 5);
    }

    void dirtyIsWrittenSorted()
    {
        VaultDocument doc = parse(QString::fromUtf8(kMinimalText));
        // The expected order is by character code, so "B" precedes "a", "a" precedes "a1", and "é"
        // comes last.
        for (const char *id : {"b", "a", "B", "é", "a1"})
            doc.dirty.insert(QString::fromUtf8(id));
        const Json json = doc.toJson();
        QCOMPARE(QString::fromStdString(json["dirty"].dump()), QStringLiteral(R"(["B","a","a1","b","é"])"));
    }

    void repeatedIdKeepsFirstPositionAndLastValues()
    {
        const VaultDocument doc = parse(QStringLiteral(
            R"({"format":"norvask-local-vault","kdf":{"m":8,"t":1,"salt":"AAAAAAAAAAAAAAAAAAAAAA=="},"vault_key_sealed":"K","items":[)"
            R"({"id":"one","blob":"old"},{"id":"two","blob":"2"},{"id":"one","blob":"new"}]})"));
        // A repeated id keeps the position of its first occurrence and takes the values of its
        // last.
        QCOMPARE(doc.entries.keys(), (QList<QString>{"one", "two"}));
        QCOMPARE(doc.entries.find(QStringLiteral("one"))->blob, QStringLiteral("new"));
    }

    void laterVersionsReadLikeVersionOne()
    {
        QString text = QString::fromUtf8(kMinimalText);
        text.replace(QStringLiteral("\"version\":1"), QStringLiteral("\"version\":2"));
        // Version 2 is read with the version 1 rules rather than refused.
        QCOMPARE(parse(text).vaultKeySealed, QStringLiteral("K"));
    }

    void rejectsWhatIsNotAVault_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("error");
        QTest::newRow("other format") << R"({"format":"keepass","kdf":{}})"
                                      << "FormatError";
        QTest::newRow("no format")
            << R"({"kdf":{"m":8,"t":1,"salt":"AAAAAAAAAAAAAAAAAAAAAA=="},"vault_key_sealed":"K"})"
            << "FormatError";
        // A salt shorter than the row's name implies is refused by the kdf checks, not by the
        // format checks.
        QTest::newRow("salt of 8 bytes")
            << R"({"format":"norvask-local-vault","kdf":{"m":8,"t":1,"salt":"AAAAAAAAAAA="},"vault_key_sealed":"K"})"
            << "KdfException";
        // A pass count of 100000 is outside the accepted kdf bounds.
        QTest::newRow("hours of passes")
            << R"({"format":"norvask-local-vault","kdf":{"m":8,"t":100000,"salt":"AAAAAAAAAAAAAAAAAAAAAA=="},"vault_key_sealed":"K"})"
            << "KdfException";
        QTest::newRow("salt not base64")
            << R"({"format":"norvask-local-vault","kdf":{"m":8,"t":1,"salt":"@@"},"vault_key_sealed":"K"})"
            << "FormatError";
        // A missing required member raises TypeError.
        QTest::newRow("no kdf") << R"({"format":"norvask-local-vault","vault_key_sealed":"K"})"
                                << "TypeError";
        QTest::newRow("no salt") << R"({"format":"norvask-local-vault","kdf":{"m":8,"t":1},"vault_key_sealed":"K"})"
                                 << "TypeError";
        QTest::newRow("no sealed key")
            << R"({"format":"norvask-local-vault","kdf":{"m":8,"t":1,"salt":"AAAAAAAAAAAAAAAAAAAAAA=="}})"
            << "TypeError";
        QTest::newRow("revision text")
            << R"({"format":"norvask-local-vault","kdf":{"m":8,"t":1,"salt":"AAAAAAAAAAAAAAAAAAAAAA=="},"vault_key_sealed":"K","revision":"3"})"
            << "TypeError";
        QTest::newRow("entry without id")
            << R"({"format":"norvask-local-vault","kdf":{"m":8,"t":1,"salt":"AAAAAAAAAAAAAAAAAAAAAA=="},"vault_key_sealed":"K","items":[{"blob":"x"}]})"
            << "TypeError";
        QTest::newRow("entry not object")
            << R"({"format":"norvask-local-vault","kdf":{"m":8,"t":1,"salt":"AAAAAAAAAAAAAAAAAAAAAA=="},"vault_key_sealed":"K","items":["x"]})"
            << "TypeError";
        QTest::newRow("dirty of numbers")
            << R"({"format":"norvask-local-vault","kdf":{"m":8,"t":1,"salt":"AAAAAAAAAAAAAAAAAAAAAA=="},"vault_key_sealed":"K","dirty":[1]})"
            << "TypeError";
    }
    void rejectsWhatIsNotAVault()
    {
        QFETCH(QString, json);
        QFETCH(QString, error);
        // Stays "nothing" when parse does not throw, so a row expecting an error then fails the
        // comparison.
        QString caught = QStringLiteral("nothing");
        try {
            parse(json);
        } catch (const FormatError &e) {
            caught = QStringLiteral("FormatError");
            // The message is checked only for the row with another format name.
            if (json.contains(u"keepass"))
                QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("not a tavlik vault"));
        } catch (const TypeError &) {
            caught = QStringLiteral("TypeError");
        } catch (const KdfException &) {
            caught = QStringLiteral("KdfException");
        }
        QCOMPARE(caught, error);
    }
};

QTEST_GUILESS_MAIN(TestVaultDocument)
#include "tst_vault_document.moc"
