/*
 * Checks the vault health analysis: which field counts as an item's password, and how
 * analyzeHealth sorts items into reused, weak and old sets. item() builds each item with given
 * update and creation times. The analysis reads the current time from a FixedClock set to kNow, so
 * every result is fixed. Each report set holds item ids in order and is compared as a list.
 */
#include "core/vault/health.h"
#include "support/test_support.h"

using namespace tavlik;
using namespace std::chrono;

namespace {

const Timestamp kNow = Timestamp{sys_days{year{2026} / 12 / 16} + hours{9}};
const QString kStrong = QStringLiteral("aC3!eG5#iK7%mP9&rT2*");

// The update time defaults to kNow, so an item is not old unless a test passes an earlier time.
ItemData item(std::initializer_list<std::pair<const char *, QString>> fields, std::optional<Timestamp> updated = kNow,
              std::optional<Timestamp> created = {})
{
    ItemData data;
    for (const auto &[key, value] : fields)
        data.fields.insert(QString::fromLatin1(key), value);
    data.updatedAt = updated;
    data.createdAt = created;
    return data;
}

QList<QString> ids(const OrderedSet<QString> &set) { return set.values(); }

} // namespace

Q_DECLARE_METATYPE(std::optional<Timestamp>)

class TestHealth : public QObject {
    Q_OBJECT
private slots:
    void passwordOfFollowsFieldPrecedence_data()
    {
        QTest::addColumn<ItemData>("data");
        QTest::addColumn<QString>("password"); // "<none>" for none
        QTest::newRow("password") << item({{"password", "p"}, {"pin", "1"}}) << "p";
        QTest::newRow("passphrase") << item({{"passphrase", "pp"}, {"pin", "1"}}) << "pp";
        QTest::newRow("pin") << item({{"pin", "1234"}}) << "1234";
        // An empty password yields no password at all instead of falling back to the pin.
        QTest::newRow("empty password hides pin") << item({{"password", ""}, {"pin", "1234"}}) << "<none>";
        // Token, seed_phrase and body fields are not judged.
        QTest::newRow("token not judged") << item({{"token", "t"}, {"seed_phrase", "s"}, {"body", "b"}}) << "<none>";
        QTest::newRow("nothing") << item({}) << "<none>";
    }
    void passwordOfFollowsFieldPrecedence()
    {
        QFETCH(ItemData, data);
        QFETCH(QString, password);
        QCOMPARE(passwordOf(data).value_or(QStringLiteral("<none>")), password);
    }

    void reusedWeakAndOld()
    {
        OrderedMap<QString, ItemData> items;
        items.insert("a", item({{"password", kStrong}}));
        items.insert("b", item({{"password", QStringLiteral("summer12")}}));
        items.insert("c", item({{"pin", kStrong}}));
        items.insert("d", item({{"password", kStrong.toUpper()}}));
        items.insert("e", item({{"password", kStrong}}));
        items.insert("f", item({{"passphrase", QStringLiteral("summer12")}}));
        items.insert("g", item({{"token", QStringLiteral("x")}}, kNow - days{1000}));
        const test::FixedClock clock(kNow);
        const HealthReport report = analyzeHealth(items, clock);
        // a, c and e share kStrong, c through its pin, while d's upper-cased copy differs. b and f
        // share summer12 across password and passphrase. Each group appears in the order of its
        // first item.
        QCOMPARE(ids(report.reused), (QList<QString>{"a", "c", "e", "b", "f"}));
        QCOMPARE(ids(report.weak), (QList<QString>{"b", "f"}));
        // g is 1000 days old but has only a token, so it has no password to age.
        QVERIFY(report.old.isEmpty()); // "g" has no password
        QVERIFY(!report.allGood());
    }

    void oldAfterMoreThan365Days_data()
    {
        QTest::addColumn<std::optional<Timestamp>>("updated");
        QTest::addColumn<std::optional<Timestamp>>("created");
        QTest::addColumn<bool>("old");
        QTest::newRow("exactly 365 days") << std::optional(kNow - days{365}) << std::optional<Timestamp>() << false;
        // Old means strictly more than 365 days: exactly 365 days is not old, and one microsecond
        // more is.
        QTest::newRow("365 days and 1 us")
            << std::optional(kNow - days{365} - microseconds{1}) << std::optional<Timestamp>() << true;
        QTest::newRow("creation time used") << std::optional<Timestamp>() << std::optional(kNow - days{400}) << true;
        // The update time is used when present, even if the creation time alone would be old; the
        // creation time counts only when no update time exists.
        QTest::newRow("update time wins") << std::optional(kNow - days{3}) << std::optional(kNow - days{400}) << false;
        QTest::newRow("no time at all") << std::optional<Timestamp>() << std::optional<Timestamp>() << false;
    }
    void oldAfterMoreThan365Days()
    {
        QFETCH(std::optional<Timestamp>, updated);
        QFETCH(std::optional<Timestamp>, created);
        QFETCH(bool, old);
        OrderedMap<QString, ItemData> items;
        items.insert("x", item({{"password", kStrong}}, updated, created));
        const test::FixedClock clock(kNow);
        const HealthReport report = analyzeHealth(items, clock);
        QCOMPARE(report.old.contains("x"), old);
        QCOMPARE(report.allGood(), !old);
    }

    void weakBelowFortyBits()
    {
        OrderedMap<QString, ItemData> items;
        items.insert("pin12", item({{"pin", QStringLiteral("135792468024")}}));  // 39.86 bits
        items.insert("eight", item({{"password", QStringLiteral("aCeGiKmO")}})); // 45.6 bits
        const HealthReport report = analyzeHealth(items, test::FixedClock(kNow));
        // The figures fit length times log2 of the character pool: 12 × log2 10 ≈ 39.86 and 8 ×
        // log2 52 ≈ 45.6, on either side of 40.
        QCOMPARE(ids(report.weak), QList<QString>{"pin12"});
    }
};

QTEST_GUILESS_MAIN(TestHealth)
#include "tst_health.moc"
