/*
 * Converts between Timestamp instants and ISO 8601 text. formatTimestamp always writes one UTC
 * shape with milliseconds, adding microseconds only when they are not zero. parseTimestamp first
 * tries parseCanonical, a quick fixed-position reader for that exact shape for years 0 to 9999.
 * Other text goes to a general regular expression that also takes compact dates, a space
 * separator, offsets and local times. putDigits and digitsAt read and write the fixed-width
 * decimal fields.
 */
#include "core/timestamp.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

namespace tavlik {

using namespace std::chrono;

// Cuts the system clock down to whole microseconds, the precision a Timestamp carries.
Timestamp nowUtc() { return time_point_cast<microseconds>(system_clock::now()); }

namespace {

void putDigits(char *out, long long value, int width)
{
    // Fills from the right, so a small value gets leading zeros: 7 at width 2 writes "07".
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
}

// Reads `width` ASCII digits at `at`; -1 when one is not a digit.
int digitsAt(QStringView text, qsizetype at, int width)
{
    int value = 0;
    for (int i = 0; i < width; ++i) {
        // The caller must keep at + width within the text; parseCanonical checks the length before
        // any call.
        const char16_t c = text[at + i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The form this program writes (…T08:15:30.250Z or …250417Z), read without
// the general pattern because files hold thousands of them.
std::optional<Timestamp> parseCanonical(QStringView text)
{
    const qsizetype length = text.size();
    // Only two lengths pass: 24 for three fraction digits (2024-03-01T08:15:30.250Z) and 27 for
    // six. The separators are checked at fixed positions before any digit is read.
    if ((length != 24 && length != 27) || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' ||
        text[16] != u':' || text[19] != u'.' || text[length - 1] != u'Z')
        return std::nullopt;
    const int y = digitsAt(text, 0, 4), mo = digitsAt(text, 5, 2), d = digitsAt(text, 8, 2);
    const int h = digitsAt(text, 11, 2), mi = digitsAt(text, 14, 2), s = digitsAt(text, 17, 2);
    // The fraction runs from index 20 up to the Z, so it is 3 digits at length 24 and 6 at length
    // 27.
    const int fraction = digitsAt(text, 20, int(length) - 21);
    if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || s < 0 || fraction < 0 || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    const year_month_day date{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
    // Rejects impossible days such as February 30, which the per-field range checks let through.
    if (!date.ok())
        return std::nullopt;
    // Three digits are milliseconds: "250" becomes 250000 µs.
    const long long micros = length == 24 ? fraction * 1000LL : fraction;
    return Timestamp{sys_days{date} + hours{h} + minutes{mi} + seconds{s} + microseconds{micros}};
}

} // namespace

QString formatTimestamp(Timestamp time)
{
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss<microseconds> clock{time - day};
    const int y = int(date.year());
    const long long micros = clock.subseconds().count();

    char buffer[40];
    char *out = buffer;
    // Years outside 0..9999 get a sign and six digits, a form that only the general pattern in
    // parseTimestamp reads back.
    if (y >= 0 && y <= 9999) {
        putDigits(out, y, 4);
        out += 4;
    } else {
        *out++ = y < 0 ? '-' : '+';
        putDigits(out, y < 0 ? -(long long)y : y, 6);
        out += 6;
    }
    *out++ = '-';
    putDigits(out, unsigned(date.month()), 2);
    out += 2;
    *out++ = '-';
    putDigits(out, unsigned(date.day()), 2);
    out += 2;
    *out++ = 'T';
    putDigits(out, clock.hours().count(), 2);
    out += 2;
    *out++ = ':';
    putDigits(out, clock.minutes().count(), 2);
    out += 2;
    *out++ = ':';
    putDigits(out, clock.seconds().count(), 2);
    out += 2;
    *out++ = '.';
    putDigits(out, micros / 1000, 3);
    out += 3;
    // 250417 µs prints as .250417 and 250000 µs only as .250, which are the two lengths
    // parseCanonical accepts.
    if (micros % 1000 != 0) {
        putDigits(out, micros % 1000, 3);
        out += 3;
    }
    *out++ = 'Z';
    return QString::fromLatin1(buffer, out - buffer);
}

std::optional<Timestamp> parseTimestamp(QStringView text)
{
    if (const std::optional<Timestamp> canonical = parseCanonical(text))
        return canonical;
    // Groups 1–3 are the date; 4–7 are hour, minute, second and fraction; 8 is the whole zone;
    // 9–11 are its sign, hours and minutes. The zone sits inside the optional time group, so a
    // date alone never carries a zone.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d))"                       // date
                       R"((?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)" // time
                       R"(( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));           // zone
    const QRegularExpressionMatch match = pattern.match(text.toString());
    if (!match.hasMatch())
        return std::nullopt;
    // An absent group reads as 0, so a missing time, minute or second counts as zero: "2024-03-01"
    // is local midnight.
    auto number = [&](int group) { return match.capturedView(group).toInt(); };

    const year_month_day date{year{number(1)}, month{unsigned(number(2))}, day{unsigned(number(3))}};
    if (!date.ok())
        return std::nullopt;
    const int hour = number(4), minute = number(5), second = number(6);
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // Cuts or pads the fraction to six digits: ",25" gives 250000 µs, "1234567" gives 123456, and
    // no fraction gives 0.
    QString fraction = match.captured(7).left(6);
    fraction = fraction.leftJustified(6, u'0');
    const microseconds subsecond{fraction.toLongLong()};

    const auto wall = sys_days{date} + hours{hour} + minutes{minute} + seconds{second};
    seconds offset{0};
    // The offset is subtracted from the wall time: 10:00+02:00 becomes 08:00 UTC. A bare Z leaves
    // the offset at zero.
    if (!match.capturedView(9).isEmpty()) {
        offset = hours{number(10)} + minutes{number(11)};
        if (match.capturedView(9) == u"-")
            offset = -offset;
    } else if (match.capturedView(8).isEmpty()) {
        // No zone: the wall-clock time is local.
        const QDateTime local(QDate(int(date.year()), int(unsigned(date.month())), int(unsigned(date.day()))),
                              QTime(hour, minute, second), Qt::LocalTime);
        // Uses the local offset in force at that date and time.
        offset = seconds{local.offsetFromUtc()};
    }
    return Timestamp{wall - offset + subsecond};
}

} // namespace tavlik
