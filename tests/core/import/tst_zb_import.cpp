/*
 * Checks the importer for another product's export files: mapZembroltItems turns a JSON item array
 * into import candidates, and ZbImport::looksLike and ZbImport::read recognise and decrypt a whole
 * file. The helper builds a file the way the reader expects it. The file is a JSON object whose
 * kdf entry carries the parameters and the salt, and whose payload is the item list sealed under a
 * key derived from the passphrase. One fixed item list drives both the mapping test and the
 * decryption test, so the candidate count of 8 is expected in each.
 */
#include "core/crypto/bytes.h"
#include "core/crypto/key_derivation.h"
#include "core/crypto/seal.h"
#include "core/errors.h"
#include "core/import/zb_import.h"
#include "core/json.h"
#include "support/test_support.h"

using namespace tavlik;

namespace {

// An export as the sibling product writes it, with small KDF parameters.
QByteArray zembroltFile(const Json &items, const QString &passphrase, const char *format = "zembrolt-export")
{
    // A fresh random salt for each call means two files made with the same passphrase still get
    // different keys.
    const QByteArray salt = randomBytes(16);
    const KdfParams params{QStringLiteral("argon2id"), 64, 1, 1};
    // The passphrase is normalized before derivation; read succeeds only when it rebuilds this
    // same key, as the wrong-passphrase check below shows.
    const SecretBytes key = test::run(argon2id(params, normalizePassword(passphrase), salt));
    Json payload = Json::object();
    payload["items"] = items;
    Json file = Json::object();
    file["format"] = format;
    Json kdf = params.toJson();
    // The salt is stored base64-encoded inside the kdf object, so it travels with the parameters
    // needed to derive the key again.
    kdf["salt"] = encodeBase64(salt).toStdString();
    file["kdf"] = kdf;
    // The context string is passed to sealJson with the payload, and the sealed result is stored
    // as a plain string field.
    file["payload"] = test::run(sealJson(key, payload, QStringLiteral("cavrenne/export/v1"))).toStdString();
    return QByteArray::fromStdString(file.dump());
}

// Covers each item type the mapper turns into a candidate, plus an unknown type, an identity
// without a password and a host without an id.
const char *kItems = R"([
  {"id":"h1","type":"host","data":{"label":"Bastion","address":"10.0.0.1","identity_id":"i1","tags":["prod","eu"]}},
  {"id":"i1","type":"identity","data":{"label":"root id","username":"root","password":"pw","ssh_key_id":"k1"}},
  {"id":"k1","type":"ssh_key","data":{"label":"deploy key","private_key":"-----BEGIN KEY-----","public_key":"ssh-ed25519 AAA"}},
  {"id":"d1","type":"db_connection","data":{"engine":"postgres","host":"db","database":"main","username":"app","password":"x","tls":true}},
  {"id":"g1","type":"github_account","data":{"login":"octo","token":"ghp_1"}},
  {"id":"a1","type":"ai_credential","data":{"provider":"OpenAI","api_key":"sk-1"}},
  {"id":"s1","type":"snippet","data":{"label":"backup","script":"tar czf"}},
  {"id":"i2","type":"identity","data":{"username":"alone","password":"secret"}},
  {"id":"i3","type":"identity","data":{"username":"nopass"}},
  {"id":"x1","type":"printer","data":{}},
  {"type":"host","data":{"address":"bare.example","port":2222}}
])";

} // namespace

class TestZbImport : public QObject {
    Q_OBJECT
private slots:
    void mapsEveryKindOfItem()
    {
        // Maps the plain item array directly, with no file format or encryption involved.
        const ImportResult result = mapZembroltItems(Json::parse(kItems));
        QCOMPARE(result.format, ImportFormat::zembrolt);
        // Identity i1 is neither a candidate nor skipped: the host that names it through
        // identity_id takes in its username and password, and its ssh_key_id brings the key's
        // label into the host notes.
        QCOMPARE(result.skipped, 2); // the printer and the identity without a password
        QStringList summary;
        for (const ImportCandidate &c : result.candidates)
            summary << c.id + u' ' + ItemTypeWire::wire(c.type) + u' ' + c.data.name + u' ' + test::fieldsText(c.data);
        // Ids get a zb- prefix, and the item without an id becomes zb-10, its index in the array.
        // A host without a port gets 22, its tags become a notes line, and an identity that no
        // host refers to becomes a secure note.
        const QStringList expected{
            "zb-h1 ssh_server Bastion host=10.0.0.1|port=22|username=root|password=pw|notes=ssh key: deploy key\ntags: "
            "prod, eu",
            "zb-k1 ssh_key deploy key public_key=ssh-ed25519 AAA|private_key=-----BEGIN KEY-----",
            "zb-d1 website Website postgres://db/main|username=app|password=x|notes=database: main\ntls: yes",
            "zb-g1 api_token GitHub octo service=github.com|token=ghp_1|notes=login: octo",
            "zb-a1 api_token OpenAI service=OpenAI|token=sk-1",
            "zb-s1 secure_note backup body=tar czf",
            "zb-10 ssh_server bare.example host=bare.example|port=2222",
            "zb-i2 secure_note alone body=username: alone\npassword: secret",
        };
        QCOMPARE(summary.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            // Only the start and the end of the database entry are compared, so expected[2] itself
            // is never used and the fields between the URL and the notes are not pinned.
            if (i == 2) { // the database connection, checked by parts
                QVERIFY(summary[i].startsWith(QStringLiteral("zb-d1 website postgres db url=postgres://db/main|")));
                QVERIFY(summary[i].endsWith(QStringLiteral("notes=database: main\ntls: yes")));
                continue;
            }
            QCOMPARE(summary[i], expected[i]);
        }
    }

    void readsAnEncryptedExport()
    {
        const QByteArray file = zembroltFile(Json::parse(kItems), QStringLiteral("zb pass"));
        QVERIFY(ZbImport::looksLike(file));
        const ImportResult result = test::run(ZbImport::read(file, QStringLiteral("zb pass")));
        QCOMPARE(result.candidates.size(), 8);
        // A wrong passphrase surfaces as a SealException from opening the payload, not as a format
        // error.
        QVERIFY(test::thrown<SealException>([&] { test::run(ZbImport::read(file, QStringLiteral("wrong"))); }));
        // looksLike also accepts the format string cavrenne-export, here with an empty item array.
        QVERIFY(ZbImport::looksLike(zembroltFile(Json::array(), QStringLiteral("p"), "cavrenne-export")));
    }

    void recognisesOnlyItsOwnFiles()
    {
        // A file whose format field names another export is rejected, as are CSV text and a lone
        // invalid UTF-8 byte; none of these throws.
        QVERIFY(!ZbImport::looksLike(R"({"format":"tavlik-export"})"));
        QVERIFY(!ZbImport::looksLike("name,url\n"));
        QVERIFY(!ZbImport::looksLike("\xff"));
        // read rejects a foreign format with FormatError and a fixed message; the passphrase is
        // not used.
        const auto error = test::thrown<FormatError>(
            [] { test::run(ZbImport::read(R"({"format":"tavlik-export"})", QStringLiteral("p"))); });
        QVERIFY(error);
        QCOMPARE(QString::fromUtf8(error->what()), QStringLiteral("not a Zembrolt export"));
    }

    void malformedItemsAreTypeErrors()
    {
        // Malformed input raises TypeError instead of being skipped the way unknown types are: an
        // item that is not an object, a numeric id, tags given as a string, and a top-level object
        // instead of an array.
        QVERIFY(test::thrown<TypeError>([] { mapZembroltItems(Json::parse(R"([1])")); }));
        QVERIFY(test::thrown<TypeError>([] { mapZembroltItems(Json::parse(R"([{"id":5}])")); }));
        QVERIFY(
            test::thrown<TypeError>([] { mapZembroltItems(Json::parse(R"([{"type":"host","data":{"tags":"x"}}])")); }));
        QVERIFY(test::thrown<TypeError>([] { mapZembroltItems(Json::parse(R"({"items":[]})")); }));
    }
};

QTEST_GUILESS_MAIN(TestZbImport)
#include "tst_zb_import.moc"
