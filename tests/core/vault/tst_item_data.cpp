/*
 * Tests ItemData, the plain value of one vault item. It covers the item's type, with the wire
 * names and field schema behind it, the two JSON readers and the writer, the comparison that
 * ignores bookkeeping, the deep copy and the in-place wipe. Most tests build an item with the
 * local parse helper through the tree reader fromJson, then check the text that toJson writes
 * back, so defaults, member order and timestamp formatting are pinned byte for byte. The text
 * reader fromJsonText is tested on its own against what the tree reader never meets: repeated
 * members and text that is not JSON. TypeError marks JSON that is valid but has the wrong shape.
 */
#include "core/errors.h"
#include "core/json.h"
#include "core/vault/item_data.h"
#include "support/test_support.h"

using namespace tavlik;

namespace {

// Goes through the tree reader, not the text reader.
ItemData parse(const char *json) { return ItemData::fromJson(Json::parse(json)); }

// Flattens a type's schema into one line with one word per field, in schema order: the key, then
// "*" if secret, "m" if mono and "+" if multiline. For example, "private_key*m+" is a secret,
// mono, multiline field.
QString keysOf(ItemType type)
{
    QStringList keys;
    for (const FieldSpec &spec : fieldSpecs(type))
        keys << QString(spec.key) + QLatin1StringView(spec.secret ? "*" : "") +
                    QLatin1StringView(spec.mono ? "m" : "") + QLatin1StringView(spec.multiline ? "+" : "");
    return keys.join(u' ');
}

} // namespace

class TestItemData : public QObject {
    Q_OBJECT
private slots:
    void wireNamesRoundTrip_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("wire");
        // The names are listed in enum order, so row i also checks that the i-th entry of
        // kAllItemTypes has the integer value i.
        const char *names[] = {"ssh_server", "email_account", "website",    "ssh_key",
                               "api_token",  "crypto_wallet", "secure_note"};
        for (int i = 0; i < 7; ++i)
            QTest::newRow(names[i]) << i << names[i];
    }
    void wireNamesRoundTrip()
    {
        QFETCH(int, index);
        QFETCH(QString, wire);
        const ItemType type = kAllItemTypes[size_t(index)];
        QCOMPARE(int(type), index);
        QCOMPARE(QString(ItemTypeWire::wire(type)), wire);
        QCOMPARE(ItemTypeWire::parse(wire), type);
    }

    void unknownWireNamesAreSecureNotes()
    {
        // Parsing is exact: a different case, surrounding blanks and unknown names all fall back
        // to secureNote instead of failing.
        for (const char *text : {"", "Website", "note", "website ", "password"})
            QCOMPARE(ItemTypeWire::parse(QString::fromLatin1(text)), ItemType::secureNote);
    }

    void schemaTable_data()
    {
        QTest::addColumn<ItemType>("type");
        QTest::addColumn<QString>("fields");
        QTest::newRow("ssh server") << ItemType::sshServer << "hostm portm usernamem password*m totp*m";
        QTest::newRow("email") << ItemType::emailAccount << "emailm password*m server_inm server_outm totp*m";
        QTest::newRow("website") << ItemType::website << "urlm usernamem password*m totp*m";
        QTest::newRow("ssh key") << ItemType::sshKey << "public_keym+ private_key*m+ passphrase*m";
        QTest::newRow("api token") << ItemType::apiToken << "servicem token*m";
        QTest::newRow("wallet") << ItemType::cryptoWallet << "addressm networkm pin*m seed_phrase*m+";
        // A secure note's body is secret and multiline, and it is the only field in the table
        // without "m".
        QTest::newRow("note") << ItemType::secureNote << "body*+";
    }
    void schemaTable()
    {
        QFETCH(ItemType, type);
        QFETCH(QString, fields);
        QCOMPARE(keysOf(type), fields);
    }

    void emptyObjectGivesDefaults()
    {
        const ItemData item = parse("{}");
        QCOMPARE(item.type, ItemType::secureNote);
        QCOMPARE(item.name, QString());
        QVERIFY(!item.favorite);
        QVERIFY(item.fields.isEmpty());
        QVERIFY(!item.createdAt && !item.updatedAt);
        // Absent timestamps are left out of the output entirely, and members are written in the
        // fixed order type, name, favorite, fields.
        QCOMPARE(QString::fromStdString(item.toJson().dump()),
                 QStringLiteral(R"({"type":"secure_note","name":"","favorite":false,"fields":{}})"));
    }

    void nullsGiveDefaultsAndBadTimesGiveNone()
    {
        // A null member reads as its default, and a timestamp that does not parse is dropped
        // rather than raising an error.
        const ItemData item = parse(R"({"type":null,"name":null,"favorite":null,"fields":null,
                                        "created_at":"soon","updated_at":null})");
        QCOMPARE(item.type, ItemType::secureNote);
        QVERIFY(item.fields.isEmpty());
        QVERIFY(!item.createdAt && !item.updatedAt);
        // An unknown type name reads as secureNote, the same as an absent one.
        QCOMPARE(parse(R"({"type":"bank_card"})").type, ItemType::secureNote);
    }

    void jsonRoundTripKeepsOrderAndTimes()
    {
        const char *text = R"({"type":"website","name":"Forge","favorite":true,)"
                           R"("fields":{"url":"https://forge.example","username":"ada","password":"p\"w","notes":"x"},)"
                           R"("created_at":"2024-03-01T08:15:30.250Z","updated_at":"2024-03-02T09:00:00.000001Z"})";
        const ItemData item = parse(text);
        QCOMPARE(item.type, ItemType::website);
        QCOMPARE(item.field(QStringLiteral("password")), QStringLiteral("p\"w"));
        // Field keys keep their input order, not a sorted order.
        QCOMPARE(item.fields.keys(), (QList<QString>{"url", "username", "password", "notes"}));
        // Writing back reproduces the input exactly, including the escaped quote and timestamps
        // with three and six fraction digits, so times keep their precision.
        QCOMPARE(QString::fromStdString(item.toJson().dump()), QString::fromUtf8(text));
    }

    void nonTextFieldValuesAreTypeErrors_data()
    {
        QTest::addColumn<QString>("json");
        // A null field value is a TypeError, unlike a null top-level member, which reads as its
        // default.
        QTest::newRow("number") << R"({"fields":{"port":22}})";
        QTest::newRow("null value") << R"({"fields":{"port":null}})";
        QTest::newRow("fields as list") << R"({"fields":["a"]})";
        QTest::newRow("name as number") << R"({"name":5})";
        QTest::newRow("favorite as text") << R"({"favorite":"yes"})";
        QTest::newRow("not an object") << R"(["website"])";
    }
    void nonTextFieldValuesAreTypeErrors()
    {
        QFETCH(QString, json);
        const Json value = Json::parse(json.toStdString());
        QVERIFY(test::thrown<TypeError>([&] { ItemData::fromJson(value); }));
    }

    // The text reader (used at unlock) on what the tree reader never sees:
    // repeated members, whose last value counts, and text that is not JSON.
    void textReaderTakesLastValues_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("expected"); // the item's JSON, "" for a TypeError
        // The earlier value 5 would be a TypeError on its own; only the last value of a repeated
        // member is checked.
        QTest::newRow("name twice") << QByteArray(R"({"name":5,"name":"b"})")
                                    << R"({"type":"secure_note","name":"b","favorite":false,"fields":{}})";
        // A last null resets the name to its default, just as a single null would.
        QTest::newRow("name then null") << QByteArray(R"({"name":"a","name":null})")
                                        << R"({"type":"secure_note","name":"","favorite":false,"fields":{}})";
        QTest::newRow("last value not a text") << QByteArray(R"({"name":"a","name":[]})") << "";
        // The repeated key "a" keeps the place of its first appearance while taking its last
        // value.
        QTest::newRow("field fixed later keeps its place")
            << QByteArray(R"({"fields":{"a":1,"b":"2","a":"1"}})")
            << R"({"type":"secure_note","name":"","favorite":false,"fields":{"a":"1","b":"2"}})";
        // A last null field value is a TypeError even though an earlier value was valid.
        QTest::newRow("field spoilt later") << QByteArray(R"({"fields":{"a":"1","a":null}})") << "";
        // (not raw strings: moc misreads escapes inside raw strings)
        QTest::newRow("escapes and unicode")
            << QByteArray("{\"name\":\"\\u00e9\\\"t\xc3\xa9 \xf0\x9f\x8e\x89\",\"fields\":{\"k\\n\":\"v\\\\\"}}")
            << QString::fromUtf8("{\"type\":\"secure_note\",\"name\":\"\xc3\xa9\\\"t\xc3\xa9 \xf0\x9f\x8e\x89\","
                                 "\"favorite\":false,\"fields\":{\"k\\n\":\"v\\\\\"}}");
    }
    void textReaderTakesLastValues()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, expected);
        if (expected.isEmpty()) {
            QVERIFY(test::thrown<TypeError>([&] { ItemData::fromJsonText(text); }));
            return;
        }
        const std::optional<ItemData> item = ItemData::fromJsonText(text);
        QVERIFY(item);
        QCOMPARE(QString::fromStdString(item->toJson().dump()), expected);
    }

    void textReaderRefusesWhatIsNotJson_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated") << QByteArray(R"({"name":)");
        QTest::newRow("invalid UTF-8") << QByteArray("{\"name\":\"\xff\"}");
    }
    void textReaderRefusesWhatIsNotJson()
    {
        QFETCH(QByteArray, text);
        // Text that is not JSON gives an empty optional rather than an exception; only valid JSON
        // of the wrong shape throws.
        QVERIFY(!ItemData::fromJsonText(text));
    }

    void missingFieldReadsEmpty()
    {
        // A field the item lacks reads as a null QString, with no error.
        QCOMPARE(parse(R"({"type":"website"})").field(QStringLiteral("password")), QString());
    }

    void structuralDifferences_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("differs");
        // A change to updated_at alone or to field order does not count as a difference; every
        // other row changes exactly one thing that does.
        QTest::newRow("only updated_at") << R"({"name":"x","updated_at":"2024-01-01T00:00:00Z"})"
                                         << R"({"name":"x","updated_at":"2025-01-01T00:00:00Z"})" << false;
        QTest::newRow("field order") << R"({"fields":{"a":"1","b":"2"}})"
                                     << R"({"fields":{"b":"2","a":"1"}})" << false;
        QTest::newRow("extra empty field") << R"({"fields":{"a":"1"}})"
                                           << R"({"fields":{"a":"1","b":""}})" << true;
        // Same field count but a different key still differs, so the comparison looks at keys and
        // not just at sizes.
        QTest::newRow("other key same size") << R"({"fields":{"a":"1"}})"
                                             << R"({"fields":{"b":"1"}})" << true;
        QTest::newRow("value") << R"({"fields":{"a":"1"}})"
                               << R"({"fields":{"a":"2"}})" << true;
        QTest::newRow("type") << R"({"type":"website"})"
                              << R"({"type":"ssh_key"})" << true;
        // Names compare case-sensitively.
        QTest::newRow("name") << R"({"name":"a"})"
                              << R"({"name":"A"})" << true;
        QTest::newRow("favourite") << R"({"favorite":true})"
                                   << R"({})" << true;
    }
    void structuralDifferences()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, differs);
        const ItemData first = parse(a.toUtf8().constData());
        const ItemData second = parse(b.toUtf8().constData());
        QCOMPARE(first.structurallyDiffers(second), differs);
        // Both directions are checked, so the result must not depend on which item is the
        // receiver.
        QCOMPARE(second.structurallyDiffers(first), differs);
    }

    void copyHasItsOwnFields()
    {
        ItemData source = parse(R"({"type":"website","fields":{"password":"old"}})");
        // copy() must give the copy fields of its own: inserting and overwriting in the copy leave
        // the source with its one old value.
        ItemData copy = source.copy();
        copy.fields.insert(QStringLiteral("password"), QStringLiteral("new"));
        copy.fields.insert(QStringLiteral("totp"), QStringLiteral("ABC"));
        QCOMPARE(source.field(QStringLiteral("password")), QStringLiteral("old"));
        QCOMPARE(source.fields.size(), 1);
    }

    void wipeClearsSecretsInPlace()
    {
        ItemData item = parse(R"({"name":"bank","fields":{"password":"hunter2"}})");
        // The pointer into the fields map and its character storage are taken before the wipe and
        // read after it. This only holds if wipe writes into the existing strings rather than
        // replacing or removing them.
        const QString *password = item.fields.find(QStringLiteral("password"));
        const QChar *storage = password->constData();
        item.wipe();
        QCOMPARE(password->constData(), storage); // the same storage, now zeros
        // Each wiped string keeps its length: seven zero characters for the password and four for
        // the name.
        QCOMPARE(*password, QString(7, QChar(0)));
        QCOMPARE(item.name, QString(4, QChar(0)));
    }
};

QTEST_GUILESS_MAIN(TestItemData)
#include "tst_item_data.moc"
