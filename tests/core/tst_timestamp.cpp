/*
 * Checks formatTimestamp and parseTimestamp. Output is UTC with three fraction digits, or six when
 * the time has microseconds below the millisecond, and parsing each formatted row gives the same
 * Timestamp back. Parsing accepts several ISO 8601 spellings and offsets and rejects impossible
 * dates and trailing text. A time without a zone is read as local time.
 */
#include "core/timestamp.h"
#include "support/test_support.h"

#include <QDateTime>

using namespace tavlik;
using namespace std::chrono;
using test::at;

// Both types are declared as metatypes so that QTest columns can hold them.
Q_DECLARE_METATYPE(Timestamp)
Q_DECLARE_METATYPE(std::optional<Timestamp>)

class TestTimestamp : public QObject {
    Q_OBJECT
private slots:
    void formatsUtcWithMillisecondsAndOptionalMicroseconds_data()
    {
        QTest::addColumn<Timestamp>("time");
        QTest::addColumn<QString>("text");
        // 250000 µs has no part below the millisecond and prints as .250; 250417 µs keeps all six
        // digits.
        QTest::newRow("milliseconds") << at(2024, 3, 1, 8, 15, 30, 250000) << "2024-03-01T08:15:30.250Z";
        QTest::newRow("microseconds") << at(2024, 3, 1, 8, 15, 30, 250417) << "2024-03-01T08:15:30.250417Z";
        QTest::newRow("whole second") << at(1999, 12, 31, 23, 59, 59) << "1999-12-31T23:59:59.000Z";
        QTest::newRow("micro only") << at(2024, 1, 1, 0, 0, 0, 7) << "2024-01-01T00:00:00.000007Z";
        QTest::newRow("epoch") << at(1970, 1, 1, 0, 0, 0) << "1970-01-01T00:00:00.000Z";
        QTest::newRow("before epoch") << at(1969, 7, 20, 20, 17, 40, 1000) << "1969-07-20T20:17:40.001Z";
        // A five-digit year is written with a sign and six digits.
        QTest::newRow("year 10000") << at(10000, 1, 1, 0, 0, 0) << "+010000-01-01T00:00:00.000Z";
    }
    void formatsUtcWithMillisecondsAndOptionalMicroseconds()
    {
        QFETCH(Timestamp, time);
        QFETCH(QString, text);
        QCOMPARE(formatTimestamp(time), text);
        QVERIFY(parseTimestamp(text) == time);
    }

    void parsesIso8601Variants_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<Timestamp>>("time");
        const auto t = at(2024, 3, 1, 8, 15, 30);
        QTest::newRow("Z") << "2024-03-01T08:15:30Z" << std::optional(t);
        QTest::newRow("lower z") << "2024-03-01T08:15:30z" << std::optional(t);
        QTest::newRow("space separator") << "2024-03-01 08:15:30Z" << std::optional(t);
        QTest::newRow("compact") << "20240301T081530Z" << std::optional(t);
        // Offsets are subtracted to reach UTC: 10:15 at +02:00 and 03:15 at -05:00 both become
        // 08:15Z.
        QTest::newRow("offset") << "2024-03-01T10:15:30+02:00" << std::optional(t);
        QTest::newRow("negative offset") << "2024-03-01T03:15:30-0500" << std::optional(t);
        QTest::newRow("comma fraction") << "2024-03-01T08:15:30,5Z" << std::optional(at(2024, 3, 1, 8, 15, 30, 500000));
        // Digits beyond microseconds are dropped, not rounded: .123456789 becomes 123456 µs rather
        // than 123457.
        QTest::newRow("nanoseconds cut") << "2024-03-01T08:15:30.123456789Z"
                                         << std::optional(at(2024, 3, 1, 8, 15, 30, 123456));
        QTest::newRow("minutes only") << "2024-03-01T08:15Z" << std::optional(at(2024, 3, 1, 8, 15, 0));
        QTest::newRow("not a date") << "yesterday" << std::optional<Timestamp>();
        QTest::newRow("empty") << "" << std::optional<Timestamp>();
        QTest::newRow("month 13") << "2024-13-01T00:00:00Z" << std::optional<Timestamp>();
        // Month and day are checked against the calendar, so 30 February fails even though day 30
        // is a valid day number.
        QTest::newRow("30 February") << "2024-02-30" << std::optional<Timestamp>();
        QTest::newRow("trailing text") << "2024-03-01T08:15:30Z!" << std::optional<Timestamp>();
    }
    void parsesIso8601Variants()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<Timestamp>, time);
        const std::optional<Timestamp> parsed = parseTimestamp(text);
        // Presence is compared first, so a missing result fails here before it is dereferenced.
        QCOMPARE(parsed.has_value(), time.has_value());
        if (time)
            QCOMPARE(formatTimestamp(*parsed), formatTimestamp(*time));
    }

    void withoutZoneTheTimeIsLocal()
    {
        const QDateTime local(QDate(2024, 7, 1), QTime(12, 0), Qt::LocalTime);
        // With no zone the time is local, so it must equal Qt's local-time reading of the same
        // wall clock; a bare date also parses.
        const auto parsed = parseTimestamp(u"2024-07-01T12:00:00");
        QVERIFY(parsed);
        QCOMPARE(duration_cast<milliseconds>(parsed->time_since_epoch()).count(), local.toMSecsSinceEpoch());
        QVERIFY(parseTimestamp(u"2024-07-01"));
    }

    void nowIsCurrent()
    {
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const auto now = duration_cast<milliseconds>(nowUtc().time_since_epoch()).count();
        // nowUtc must fall within one second after the reading taken before it.
        QVERIFY(now >= before && now <= before + 1000);
    }
};

QTEST_GUILESS_MAIN(TestTimestamp)
#include "tst_timestamp.moc"
