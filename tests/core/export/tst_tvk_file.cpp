#include "core/crypto/key_derivation.h"
#include "core/crypto/seal.h"
#include "core/errors.h"
#include "core/export/tvk_file.h"
#include "core/json.h"
#include "support/test_support.h"

using namespace tavlik;

namespace {

const KdfParams kFast{QStringLiteral("argon2id"), 64, 1, 1};

QList<ItemData> sampleItems()
{
    QList<ItemData> items;
    for (
        const char *text :
        {R"({"type":"website","name":"Forge","favorite":true,"fields":{"password":"pw"},"created_at":"2024-03-01T08:15:30.250Z"})",
         R"({"type":"secure_note","name":"Trashed note","fields":{"body":"x"}})"})
        items.append(ItemData::fromJson(Json::parse(text)));
    return items;
}

QString readOutcome(const QByteArray &bytes, const QString &passphrase)
{
    try {
        return QString::number(test::run(TvkFile::read(bytes, passphrase)).size()) + QStringLiteral(" items");
    } catch (const SealException &error) {
        return error.toString();
    } catch (const KdfException &error) {
        return error.toString();
    } catch (const FormatError &error) {
        return QStringLiteral("FormatError(") + QString::fromUtf8(error.what()) + u')';
    } catch (const TypeError &) {
        return QStringLiteral("TypeError");
    }
}

} // namespace

class TestTvkFile : public QObject {
    Q_OBJECT
private slots:
    void roundTripKeepsItemsAndOrder()
    {
        const QList<ItemData> items = sampleItems();
        const QByteArray bytes = test::run(TvkFile::write(items, QStringLiteral("export pass"), kFast));
        const QList<ItemData> back = test::run(TvkFile::read(bytes, QStringLiteral("export pass")));
        QCOMPARE(back.size(), 2);
        QVERIFY(back[0] == items[0]);
        QVERIFY(back[1] == items[1]);
        QCOMPARE(readOutcome(bytes, QStringLiteral("other")), QStringLiteral("SealException(wrong_key)"));
    }

    void layoutIsIndentedWithMembersInOrder()
    {
        const QByteArray bytes = test::run(TvkFile::write({}, QStringLiteral("p"), kFast));
        const Json json = Json::parse(bytes.toStdString());
        QStringList keys;
        for (const auto &[key, value] : json.items())
            keys << QString::fromStdString(key);
        QCOMPARE(keys, (QStringList{"format", "version", "kdf", "count", "exported_at", "blob"}));
        QCOMPARE(QString::fromStdString(json["kdf"].dump()).left(38),
                 QStringLiteral(R"({"algo":"argon2id","m":64,"t":1,"p":1,)"));
        QCOMPARE(json["count"].get<int>(), 0);
        QVERIFY(bytes.startsWith("{\n  \"format\": \"tavlik-export\",\n  \"version\": 1,\n  \"kdf\": {\n    \"algo\""));
        QVERIFY(parseTimestamp(QString::fromStdString(json["exported_at"].get<std::string>())));
        QCOMPARE(readOutcome(bytes, QStringLiteral("p")), QStringLiteral("0 items"));
        // The payload is {"items": []} under the export label.
        const SecretBytes key = test::run(argon2id(kFast, "p", *decodeBase64(test::text(json["kdf"]["salt"]))));
        const Json payload = test::run(openJson(key, test::text(json["blob"]), QStringLiteral("norvask/export/v1")));
        QCOMPARE(test::dumped(payload), QStringLiteral(R"({"items":[]})"));
    }

    void twoExportsDiffer()
    {
        const QByteArray a = test::run(TvkFile::write(sampleItems(), QStringLiteral("p"), kFast));
        const QByteArray b = test::run(TvkFile::write(sampleItems(), QStringLiteral("p"), kFast));
        QVERIFY(Json::parse(a.toStdString())["kdf"]["salt"] != Json::parse(b.toStdString())["kdf"]["salt"]);
        QVERIFY(Json::parse(a.toStdString())["blob"] != Json::parse(b.toStdString())["blob"]);
    }

    void defaultParametersAndMissingP()
    {
        // A file whose kdf has no "p" opens with one lane.
        QByteArray bytes = test::run(TvkFile::write(sampleItems(), QStringLiteral("p"), kFast));
        Json json = Json::parse(bytes.toStdString());
        json["kdf"].erase("p");
        QCOMPARE(readOutcome(QByteArray::fromStdString(json.dump(2)), QStringLiteral("p")), QStringLiteral("2 items"));
        json["kdf"]["algo"] = "scrypt";
        QCOMPARE(readOutcome(QByteArray::fromStdString(json.dump(2)), QStringLiteral("p")),
                 QStringLiteral("KdfException(unsupported kdf scrypt)"));
    }

    void peekAndRejections()
    {
        const QByteArray good = test::run(TvkFile::write({}, QStringLiteral("p"), kFast));
        QVERIFY(TvkFile::peek(good));
        QVERIFY(!TvkFile::peek("name,url\na,b"));
        QVERIFY(!TvkFile::peek("\xff\xfe"));
        QVERIFY(!TvkFile::peek(R"({"format":"zembrolt-export"})"));
        QVERIFY(TvkFile::peek(R"({"format":"tavlik-export","kdf":"broken"})"));
        QCOMPARE(readOutcome(R"({"format":"tavlik-export","kdf":"broken"})", QStringLiteral("p")),
                 QStringLiteral("TypeError"));
        QCOMPARE(readOutcome(R"({"format":"other"})", QStringLiteral("p")),
                 QStringLiteral("FormatError(not a Tavlik export)"));
        QCOMPARE(readOutcome("not json", QStringLiteral("p")).left(12), QStringLiteral("FormatError("));
    }

    void fileNameUsesTheLocalDate()
    {
        QCOMPARE(TvkFile::fileName(QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::LocalTime)),
                 QStringLiteral("tavlik-2024-05-01.tvk"));
    }
};

QTEST_GUILESS_MAIN(TestTvkFile)
#include "tst_tvk_file.moc"
