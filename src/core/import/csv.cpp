/*
 * Turns the text of an import file into a table of rows. decodeImportText rejects bytes that are
 * not valid UTF-8. sniffDelimiter chooses the separator from the first non-blank line. parseCsv
 * then walks the text one character at a time with a quoted flag, gathering cells into rows and
 * keeping only rows with some non-blank cell.
 */
#include "core/import/csv.h"

#include "core/errors.h"

#include <QStringDecoder>

namespace tavlik {

namespace {

// Cells holding only whitespace count as blank.
bool isBlank(const QStringList &row)
{
    for (const QString &cell : row)
        if (!cell.trimmed().isEmpty())
            return false;
    return true;
}

} // namespace

QChar sniffDelimiter(QStringView text)
{
    QStringView line;
    for (QStringView candidate : text.split(u'\n')) {
        if (candidate.endsWith(u'\r'))
            candidate.chop(1);
        if (!candidate.trimmed().isEmpty()) {
            line = candidate;
            break;
        }
    }
    QChar best = u',';
    // Starting at -1 with a strict comparison lets earlier delimiters win ties. A line with no
    // delimiter scores 1 for each, so comma wins; for "a;b;c", ';' scores 3 against 1.
    qsizetype bestScore = -1;
    for (const QChar delimiter : {QChar(u','), QChar(u';'), QChar(u'\t'), QChar(u'|')}) {
        const qsizetype score = line.count(delimiter) + 1;
        if (score > bestScore) {
            best = delimiter;
            bestScore = score;
        }
    }
    return best;
}

RowTable parseCsv(QStringView text)
{
    if (text.startsWith(QChar(0xFEFF)))
        text = text.mid(1);
    const QChar delimiter = sniffDelimiter(text);
    RowTable table;
    QStringList row;
    QString field;
    bool quoted = false;
    // Closes the last field and keeps the row unless it is blank. It runs once more at the end, so
    // text without a final line end keeps its last row, and a trailing line end adds nothing.
    auto finishRow = [&] {
        row.append(field);
        field.clear();
        if (!isBlank(row))
            table.append(row);
        row.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                // A doubled quote inside quotes stands for one quote character.
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == u'"') {
            // A quote opens quoted mode anywhere in a field and keeps the text before it: ab"c,d"
            // gives the single field abc,d.
            quoted = true;
        } else if (c == delimiter) {
            row.append(field);
            field.clear();
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            finishRow();
        } else {
            field += c;
        }
    }
    finishRow();
    return table;
}

QString decodeImportText(const QByteArray &bytes)
{
    // A stateless decoder sees the whole file at once, so hasError reports any invalid or
    // truncated sequence.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw FormatError(QStringLiteral("the file is not UTF-8 text"));
    return text;
}

} // namespace tavlik
