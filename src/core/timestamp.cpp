#include "core/timestamp.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

namespace tavlik {

using namespace std::chrono;

Timestamp nowUtc() { return time_point_cast<microseconds>(system_clock::now()); }

QString formatTimestamp(Timestamp time)
{
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss<microseconds> clock{time - day};
    const int y = int(date.year());
    const QString year = (y >= 0 && y <= 9999) ? QString::asprintf("%04d", y)
                                               : QString::asprintf("%+07d", y);
    const long long micros = clock.subseconds().count();
    QString text = QString::asprintf("%s-%02u-%02uT%02lld:%02lld:%02lld.%03lld", qPrintable(year),
                                     unsigned(date.month()), unsigned(date.day()),
                                     (long long)clock.hours().count(),
                                     (long long)clock.minutes().count(),
                                     (long long)clock.seconds().count(), micros / 1000);
    if (micros % 1000 != 0)
        text += QString::asprintf("%03lld", micros % 1000);
    return text + u'Z';
}

std::optional<Timestamp> parseTimestamp(QStringView text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d))"                      // date
        R"((?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)" // time
        R"(( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));           // zone
    const QRegularExpressionMatch match = pattern.match(text.toString());
    if (!match.hasMatch())
        return std::nullopt;
    auto number = [&](int group) { return match.capturedView(group).toInt(); };

    const year_month_day date{year{number(1)}, month{unsigned(number(2))},
                              day{unsigned(number(3))}};
    if (!date.ok())
        return std::nullopt;
    const int hour = number(4), minute = number(5), second = number(6);
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    QString fraction = match.captured(7).left(6);
    fraction = fraction.leftJustified(6, u'0');
    const microseconds subsecond{fraction.toLongLong()};

    const auto wall = sys_days{date} + hours{hour} + minutes{minute} + seconds{second};
    seconds offset{0};
    if (!match.capturedView(9).isEmpty()) {
        offset = hours{number(10)} + minutes{number(11)};
        if (match.capturedView(9) == u"-")
            offset = -offset;
    } else if (match.capturedView(8).isEmpty()) {
        // No zone: the wall-clock time is local.
        const QDateTime local(QDate(int(date.year()), int(unsigned(date.month())),
                                    int(unsigned(date.day()))),
                              QTime(hour, minute, second), Qt::LocalTime);
        offset = seconds{local.offsetFromUtc()};
    }
    return Timestamp{wall - offset + subsecond};
}

} // namespace tavlik
