/*
 * Substitutes "{name}" placeholders in a single left-to-right pass. Each step finds the next '{'
 * and the '}' after it, and copies the text before the brace. It then copies either the matching
 * value or the placeholder unchanged.
 */
#include "l10n/fill_message.h"

#include <algorithm>

namespace tavlik {

QString fillMessage(const QString &pattern, std::initializer_list<std::pair<QStringView, QString>> values)
{
    QString out;
    out.reserve(pattern.size() + 32);
    qsizetype i = 0;
    while (i < pattern.size()) {
        const qsizetype open = pattern.indexOf(u'{', i);
        // An unmatched '{' ends the scan; the rest of the pattern is copied as it stands.
        if (open < 0)
            break;
        const qsizetype close = pattern.indexOf(u'}', open + 1);
        if (close < 0)
            break;
        out += QStringView(pattern).mid(i, open - i);
        const QStringView name = QStringView(pattern).mid(open + 1, close - open - 1);
        // Linear search; with duplicate names, the first entry wins.
        const auto *match =
            std::find_if(values.begin(), values.end(), [&](const auto &entry) { return entry.first == name; });
        if (match != values.end()) {
            out += match->second;
        } else {
            out += QStringView(pattern).mid(open, close - open + 1);
        }
        // Scanning resumes after the '}', so inserted values are never rescanned: "{a} {b}" with a
        // = "{b}" and b = "x" gives "{b} x". A pattern "{{x}}" takes "{x" as the name, keeps it
        // unknown, and yields "{{x}}".
        i = close + 1;
    }
    out += QStringView(pattern).mid(i);
    return out;
}

} // namespace tavlik
