/*
 * Tests the item codec, which turns an ItemData into a base64 text blob under a vault key and an
 * item id and back again, one at a time and in batches. The blob is checked to be base64 of a JSON
 * object whose "k" member holds an item key sealed under the vault key, and whose "c" member holds
 * the item's JSON sealed under that item key. Each member is bound to the id through its SealAad
 * label. The helper codeOf reduces a decrypt attempt to one word, so the outcomes for damaged,
 * swapped or foreign blobs compare as plain strings.
 */
#include "core/crypto/seal.h"
#include "core/json.h"
#include "core/vault/item_codec.h"
#include "support/test_support.h"

using namespace tavlik;

namespace {

const QString kId = QStringLiteral("3f2b8c1e-7d4a-4e9b-b5c6-0a1b2c3d4e5f");

// The sample carries each kind of value the codec must keep unchanged: a non-ASCII name, a true
// favourite flag, a newline inside a field, and timestamps with millisecond and microsecond parts.
ItemData sampleItem()
{
    ItemData item = ItemData::fromJson(Json::parse(
        R"({"type":"ssh_server","name":"Bastion ☁","favorite":true,)"
        R"("fields":{"host":"10.0.0.1","port":"22","username":"root","password":"s3cr3t","notes":"line1\nline2"},)"
        R"("created_at":"2024-03-01T08:15:30.250Z","updated_at":"2024-03-02T09:00:00.000417Z"})"));
    return item;
}

// Returns the SealException code when decryption throws one, "type error" for a TypeError, and
// "opened" when it succeeds; any other exception escapes and fails the test.
QString codeOf(const QByteArray &key, const QString &id, const QString &blob)
{
    try {
        test::run(decryptItem(key, id, blob));
    } catch (const SealException &error) {
        return error.code();
    } catch (const TypeError &) {
        return QStringLiteral("type error");
    }
    return QStringLiteral("opened");
}

QString base64Of(const char *text) { return QString::fromLatin1(QByteArray(text).toBase64()); }

} // namespace

class TestItemCodec : public QObject {
    Q_OBJECT
private slots:
    void roundTripKeepsEveryField()
    {
        const QByteArray key = randomBytes(32);
        const ItemData item = sampleItem();
        const QString blob = test::run(encryptItem(key, kId, item));
        const ItemData back = test::run(decryptItem(key, kId, blob));
        // Equality of the whole ItemData means every field, the flag and both timestamps survived
        // the trip.
        QVERIFY(back == item);
    }

    void blobLayout()
    {
        const QByteArray key = randomBytes(32);
        const QString blob = test::run(encryptItem(key, kId, sampleItem()));
        // Takes the blob apart by hand, base64 first and then JSON, so the layout is pinned
        // without going through decryptItem.
        const Json json = Json::parse(QByteArray::fromBase64(blob.toLatin1()).toStdString());
        // "k" must come first, there must be exactly the two members "k" and "c", and the sealed
        // item key text has a fixed length of 100 characters.
        QCOMPARE(QString::fromStdString(json.begin().key()), QStringLiteral("k"));
        QCOMPARE(json.size(), size_t(2));
        QCOMPARE(json["k"].get<std::string>().size(), size_t(100));
        // The item key opens under the vault key with the item-key label.
        const SecretBytes itemKey = test::run(open(key, test::text(json["k"]), SealAad::itemKey(kId)));
        QCOMPARE(itemKey.size(), 32);
        // The content opens only under the item key just recovered and the item label for the same
        // id, and its JSON must match the item's own serialization exactly.
        const Json content = test::run(openJson(itemKey, test::text(json["c"]), SealAad::item(kId)));
        QCOMPARE(test::dumped(content), test::dumped(sampleItem().toJson()));
    }

    void everySaveUsesFreshKeys()
    {
        const QByteArray key = randomBytes(32);
        // Two encryptions of the same item with the same vault key and id must give different
        // blobs.
        QVERIFY(test::run(encryptItem(key, kId, sampleItem())) != test::run(encryptItem(key, kId, sampleItem())));
    }

    void blobsOnlyOpenUnderTheirIdAndVaultKey()
    {
        const QByteArray key = randomBytes(32);
        const QString blob = test::run(encryptItem(key, kId, sampleItem()));
        // A different id and a different vault key both report wrong_key rather than corrupted,
        // because the blob is well formed and only the id bound into the labels, or the key, fails
        // to match.
        QCOMPARE(codeOf(key, QStringLiteral("another-id"), blob), QStringLiteral("wrong_key"));
        QCOMPARE(codeOf(randomBytes(32), kId, blob), QStringLiteral("wrong_key"));
    }

    void damagedBlobs_data()
    {
        // Only damage to the text or its encoding reads as corrupted; valid JSON of the wrong
        // shape surfaces as a TypeError, which decryptItem lets through rather than turning into a
        // SealException.
        QTest::addColumn<QString>("blob");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("not base64") << "!!!"
                                    << "corrupted";
        QTest::newRow("empty") << ""
                               << "corrupted";
        QTest::newRow("not JSON") << base64Of("{k:") << "corrupted";
        QTest::newRow("not UTF-8") << base64Of("{\"k\":\"\xff\"}") << "corrupted";
        QTest::newRow("k is a number") << base64Of(R"({"k":1,"c":"x"})") << "type error";
        QTest::newRow("c missing") << base64Of(R"({"k":"AQ=="})") << "type error";
        QTest::newRow("list") << base64Of("[]") << "type error";
        // Here "k" is a well-typed text but not a sealed value, so the failure comes from the seal
        // layer and reads corrupted.
        QTest::newRow("k not an envelope") << base64Of(R"({"k":"AQ==","c":"AQ=="})") << "corrupted";
    }
    void damagedBlobs()
    {
        QFETCH(QString, blob);
        QFETCH(QString, outcome);
        // A random vault key is enough here: each expected outcome is decided by the blob's shape,
        // not by the key.
        QCOMPARE(codeOf(randomBytes(32), kId, blob), outcome);
    }

    void swappedContentIsDetected()
    {
        // A blob whose "c" comes from another item's blob under the same vault key.
        const QByteArray key = randomBytes(32);
        const QString mine = test::run(encryptItem(key, kId, sampleItem()));
        const QString theirs = test::run(encryptItem(key, QStringLiteral("other"), ItemData{}));
        Json json = Json::parse(QByteArray::fromBase64(mine.toLatin1()).toStdString());
        // Only "c" is replaced, so "k" still opens under the vault key and kId; the mismatch shows
        // when the content is opened with that item key and kId's item label, which gives
        // wrong_key.
        json["c"] = Json::parse(QByteArray::fromBase64(theirs.toLatin1()).toStdString())["c"];
        const QString forged = QString::fromLatin1(QByteArray::fromStdString(json.dump()).toBase64());
        QCOMPARE(codeOf(key, kId, forged), QStringLiteral("wrong_key"));
    }

    // Large batches open in chunks on several threads: every answer must
    // land in its own place, damaged entries included, whatever the chunking.
    void batchKeepsOrderAndReportsDamage_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("none") << 0;
        QTest::newRow("one chunk") << 7;
        QTest::newRow("several chunks, uneven") << 1031;
    }
    void batchKeepsOrderAndReportsDamage()
    {
        QFETCH(int, count);
        const QByteArray key = randomBytes(32);
        QList<std::pair<QString, QString>> blobs;
        for (int i = 0; i < count; ++i) {
            const QString id = QStringLiteral("item-%1").arg(i);
            ItemData item = sampleItem();
            item.name = QString::number(i);
            QString blob = test::run(encryptItem(key, id, item));
            // With count 7, entry 3 gets another vault's key and entry 5 is corrupted. The
            // corrupted rule is tested first, so an index meeting both rules is corrupted, and the
            // checking loop below keeps the same order.
            if (i % 97 == 5)
                blob = QStringLiteral("!!!"); // corrupted
            else if (i % 89 == 3)
                blob = test::run(encryptItem(randomBytes(32), id, item)); // another vault's key
            blobs.append({id, blob});
        }
        // The vault key goes in as a SecretBytes copy. One DecryptedItem comes back per input
        // pair, in input order, and a failure is reported as text in failure with no item instead
        // of being thrown.
        const std::vector<DecryptedItem> opened = test::run(decryptItems(SecretBytes::copyOf(key), blobs));
        QCOMPARE(qsizetype(opened.size()), blobs.size());
        for (int i = 0; i < count; ++i) {
            const DecryptedItem &entry = opened[size_t(i)];
            if (i % 97 == 5) {
                // The failure text is the exception class with its code in parentheses.
                QCOMPARE(entry.failure, QStringLiteral("SealException(corrupted)"));
                QVERIFY(!entry.item);
            } else if (i % 89 == 3) {
                QCOMPARE(entry.failure, QStringLiteral("SealException(wrong_key)"));
                QVERIFY(!entry.item);
            } else {
                QVERIFY2(entry.item, qPrintable(entry.failure));
                // Each name is its own index, so a correct name proves the answer landed in its
                // own slot however the batch was chunked.
                QCOMPARE(entry.item->name, QString::number(i));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestItemCodec)
#include "tst_item_codec.moc"
