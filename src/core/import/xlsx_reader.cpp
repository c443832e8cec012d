/*
 * Reads an Excel .xlsx workbook held in memory and returns the rows of the first sheet that has a
 * non-blank row. readXlsxRows opens the zip archive, finds the sheet part paths in workbook order
 * through the workbook part and its relationships, then loads shared strings and cell styles once
 * and reads sheets until one yields rows. A single Budget is shared by the Archive and the cell
 * placement, so inflated bytes and cell slots from every part draw on the same limits, and
 * overrunning either throws FormatError. _cellText turns each <c> element into text: formula
 * first, then inline or shared strings, booleans, and numbers, which become dates or times when
 * their style says so.
 */
#include "core/import/xlsx_reader.h"

#include "core/errors.h"
#include "core/timestamp.h"

#include <QBuffer>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>

namespace tavlik {

namespace {

// What one workbook may cost, over all its parts: bytes inflated and cells
// held (shared strings and the blanks before a cell included). Far more than
// a password export of 10 000 items needs.
constexpr qint64 kMaxInflatedBytes = 200LL * 1024 * 1024;
constexpr qint64 kMaxCells = 2'000'000;
constexpr int kMaxColumns = 16384; // "XFD", the last column Excel has

// Every error raised here is a FormatError with the same prefix, so a caller catches one type for
// any unreadable workbook.
[[noreturn]] void notAWorkbook(const QString &why)
{
    throw FormatError(QStringLiteral("not a readable Excel workbook: ") + why);
}

// Both counters count down from the limits and are checked right after each spend, so a caller
// that returns from a spend call is still within budget.
class Budget {
public:
    qint64 bytesLeft() const { return bytesLeft_; }

    void spendBytes(qint64 count)
    {
        // Reaching exactly zero is allowed: with 10 bytes left, spending 10 passes and spending 11
        // throws.
        bytesLeft_ -= count;
        if (bytesLeft_ < 0)
            notAWorkbook(QStringLiteral("it unpacks to more than %1 MiB").arg(kMaxInflatedBytes / (1024 * 1024)));
    }

    void spendCells(qint64 count)
    {
        cellsLeft_ -= count;
        if (cellsLeft_ < 0)
            notAWorkbook(QStringLiteral("it holds more than %1 cells").arg(kMaxCells));
    }

private:
    qint64 bytesLeft_ = kMaxInflatedBytes;
    qint64 cellsLeft_ = kMaxCells;
};

// The parts of the archive, read on demand; every byte inflated is paid from
// the workbook's budget.
class Archive {
public:
    // The QBuffer refers to the caller's array, so `bytes` must outlive the Archive; buffer_ is
    // declared before zip_ so it exists when zip_ is built on it.
    Archive(const QByteArray &bytes, Budget &budget)
        : buffer_(const_cast<QByteArray *>(&bytes)),
          zip_(&buffer_),
          budget_(budget)
    {
        if (!zip_.open(QuaZip::mdUnzip))
            notAWorkbook(QStringLiteral("not a zip archive"));
    }

    // Yields nothing only for a missing part; a part that is present but too large or unreadable
    // throws. The size in the zip header is checked first, and the real count is charged chunk by
    // chunk, so a header that understates the size still cannot pass the limit.
    std::optional<QByteArray> part(const QString &path)
    {
        if (!zip_.setCurrentFile(path))
            return std::nullopt;
        QuaZipFileInfo64 info;
        if (!zip_.getCurrentFileInfo(&info) || qint64(info.uncompressedSize) > budget_.bytesLeft())
            notAWorkbook(QStringLiteral("part %1 is too large").arg(path));
        QuaZipFile file(&zip_);
        if (!file.open(QIODevice::ReadOnly))
            notAWorkbook(QStringLiteral("part %1 is damaged").arg(path));
        QByteArray data;
        char chunk[64 * 1024];
        qint64 n = 0;
        while ((n = file.read(chunk, sizeof chunk)) > 0) {
            budget_.spendBytes(n);
            data.append(chunk, n);
        }
        // A negative read or an error QuaZip reports after the last chunk rejects the part instead
        // of returning partial data.
        if (n < 0 || file.getZipError() != UNZ_OK)
            notAWorkbook(QStringLiteral("part %1 is damaged").arg(path));
        return data;
    }

private:
    QBuffer buffer_;
    QuaZip zip_;
    Budget &budget_;
};

// Text of a <si> or <is> element: every <t> inside, phonetic runs left out.
QString runText(QXmlStreamReader &xml)
{
    // The element the reader started on; the loop stops at its end tag, collecting <t> from nested
    // runs on the way, or earlier if the XML turns invalid.
    const QString endName = xml.name().toString();
    QString text;
    // Depth of enclosing <rPh> runs. <si><t>A</t><rPh><t>x</t></rPh></si> gives "A".
    int phonetic = 0;
    while (xml.readNext() != QXmlStreamReader::Invalid) {
        if (xml.isStartElement()) {
            if (xml.name() == u"rPh")
                ++phonetic;
            else if (xml.name() == u"t" && phonetic == 0)
                text += xml.readElementText();
        } else if (xml.isEndElement()) {
            if (xml.name() == u"rPh")
                --phonetic;
            else if (xml.name() == endName)
                break;
        }
    }
    return text;
}

// The position of each <si> in the list is the index a cell of type "s" refers to, so every entry
// is appended in document order, empty ones too; each costs one cell. A workbook without this part
// gets an empty list.
QStringList sharedStrings(Archive &archive, Budget &budget)
{
    QStringList strings;
    const std::optional<QByteArray> data = archive.part(QStringLiteral("xl/sharedStrings.xml"));
    if (!data)
        return strings;
    QXmlStreamReader xml(*data);
    // When readNextStartElement stops on an end tag instead, the body steps past it with readNext,
    // so the whole part is walked until the reader ends.
    while (xml.readNextStartElement() || !xml.atEnd()) {
        if (xml.isStartElement() && xml.name() == u"si") {
            budget.spendCells(1);
            strings << runText(xml);
        } else if (!xml.isStartElement())
            xml.readNext();
    }
    return strings;
}

// "0.00" gives false, "yyyy-mm-dd" true, "[Red]0" false because the bracket block is skipped, and
// "[h]:mm" true.
bool isDateFormatCode(const QString &code)
{
    // Date and time tokens outside quoted text and [colour]/[$-locale] blocks.
    bool quoted = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i].toLower();
        if (c == u'"')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == u'\\')
            ++i;
        else if (c == u'[') {
            // [h], [mm], [ss] are elapsed-time tokens.
            const qsizetype close = code.indexOf(u']', i);
            // When no ']' follows, the negative length makes mid take the rest of the code, and
            // the scan ends after this block.
            const QString inner = code.mid(i + 1, close - i - 1).toLower();
            if (!inner.isEmpty() && (inner[0] == u'h' || inner[0] == u'm' || inner[0] == u's'))
                return true;
            i = close < 0 ? code.size() : close;
        } else if (c == u'y' || c == u'd' || c == u'h' || c == u's' || c == u'm')
            return true;
    }
    return false;
}

// Used only after isDateFormatCode has said yes: no y or d letter means the code shows a time
// only, so "hh:mm" is a time and "d/m/yy" a date.
bool isTimeOnlyFormatCode(const QString &code)
{
    const QString lower = code.toLower();
    return !lower.contains(u'y') && !lower.contains(u'd');
}

enum class DateKind { none, date, time };

struct Styles {
    QList<DateKind> kinds; // by cellXfs index
};

// kinds follows the order of <xf> elements inside <cellXfs>, which is what a cell's "s" attribute
// indexes. Built-in ids 14 to 17 and 22 are dates, 18 to 21 and 45 to 47 times; any other id
// counts only if a <numFmt> with that id came earlier in the part. Without a styles part every
// number prints as a number.
Styles styles(Archive &archive)
{
    Styles result;
    const std::optional<QByteArray> data = archive.part(QStringLiteral("xl/styles.xml"));
    if (!data)
        return result;
    QHash<int, QString> customFormats;
    QXmlStreamReader xml(*data);
    // Keeps <xf> elements outside <cellXfs> from being added to the index.
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == u"numFmt")
                customFormats.insert(xml.attributes().value(QLatin1StringView("numFmtId")).toInt(),
                                     xml.attributes().value(QLatin1StringView("formatCode")).toString());
            else if (xml.name() == u"cellXfs")
                inCellXfs = true;
            else if (inCellXfs && xml.name() == u"xf") {
                const int id = xml.attributes().value(QLatin1StringView("numFmtId")).toInt();
                DateKind kind = DateKind::none;
                if ((id >= 14 && id <= 17) || id == 22)
                    kind = DateKind::date;
                else if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47))
                    kind = DateKind::time;
                else if (customFormats.contains(id) && isDateFormatCode(customFormats[id]))
                    kind = isTimeOnlyFormatCode(customFormats[id]) ? DateKind::time : DateKind::date;
                result.kinds.append(kind);
            }
        } else if (xml.isEndElement() && xml.name() == u"cellXfs") {
            inCellXfs = false;
        }
    }
    return result;
}

// Shortest round-trip decimal text; integers without a point; tiny numbers in
// exponent notation ("1e-7").
QString numberText(double value)
{
    // 42.0 gives "42", 0.1 gives "0.1", 1e-7 gives "1e-7".
    char buffer[512];
    // Integral values of magnitude 1e300 or more fall through to the plain fixed form below.
    if (std::trunc(value) == value && std::abs(value) < 1e300) {
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 0).ptr;
        return QString::fromLatin1(buffer, end - buffer);
    }
    // Zero is integral and handled above, so this branch only sees non-integers below one
    // millionth in magnitude.
    if (std::abs(value) < 1e-6) {
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
        QString text = QString::fromLatin1(buffer, end - buffer);
        // "1e-07" -> "1e-7"
        static const QRegularExpression zeros(QStringLiteral("e([+-])0+(\\d)"));
        text.replace(zeros, QStringLiteral("e\\1\\2"));
        return text.replace(QStringLiteral("e+"), QStringLiteral("e"));
    }
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
    return QString::fromLatin1(buffer, end - buffer);
}

// Nothing when the serial names no day of Excel's calendar (below 0, past
// 9999, infinite or not a number).
std::optional<QString> serialDateText(double serial, DateKind kind, bool date1904)
{
    using namespace std::chrono;
    // Day 0 of the 1900 system is 1899-12-30 once Excel's phantom 29 Feb 1900 is
    // accounted for; the 1904 system counts from 1904-01-01.
    const sys_days epoch = date1904 ? sys_days{year{1904} / 1 / 1} : sys_days{year{1899} / 12 / 30};
    // In the 1900 system serials below 61 get one day added to skip the phantom day: serial 1
    // becomes 2 days, 1900-01-01, while serial 61 stays 61, 1900-03-01.
    double days = serial;
    if (!date1904 && serial < 61)
        days += 1;
    const double endOfCalendar = (sys_days{year{10000} / 1 / 1} - epoch).count();
    // Written as a negation so NaN, which fails every comparison, is rejected too.
    if (!(serial >= 0 && days < endOfCalendar))
        return std::nullopt;
    if (kind == DateKind::time) {
        // A time uses only the fraction of the raw serial: 0.5 is 43200 seconds, "12:00:00"; a
        // fraction rounding to a full day wraps to "00:00:00".
        const long long total = llround((serial - std::floor(serial)) * 86400.0) % 86400;
        return QString::asprintf("%02lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    }
    // Rounded to whole milliseconds before becoming microseconds, so finer parts of the serial are
    // dropped.
    const auto micros = microseconds(llround(days * 86400000.0) * 1000);
    const Timestamp time{epoch + micros};
    QString text = formatTimestamp(time);
    // Milliseconds only, as the date readers of other programs write them.
    if (text.size() == 27)
        text = text.left(23) + u'Z';
    return text;
}

// Holds references only; readXlsxRows keeps the strings and styles alive for as long as sheets are
// read.
struct CellContext {
    const QStringList &strings;
    const Styles &styles;
    bool date1904;
};

// The text of one <c> element (the reader stands on its start).
QString _cellText(QXmlStreamReader &xml, const CellContext &context)
{
    // A cell without an "s" attribute reads as style 0.
    const QString type = xml.attributes().value(QLatin1StringView("t")).toString();
    const int style = xml.attributes().value(QLatin1StringView("s")).toInt();
    QString value;
    QString formula;
    QString inlineText;
    // Consumes the children up to </c>, which is where readSheet expects the reader to be left.
    while (xml.readNextStartElement()) {
        if (xml.name() == u"v")
            value = xml.readElementText();
        else if (xml.name() == u"f")
            formula = xml.readElementText();
        else if (xml.name() == u"is")
            inlineText = runText(xml);
        else
            xml.skipCurrentElement();
    }
    // A cell with a formula yields the formula text, not its cached <v> value.
    if (!formula.isEmpty())
        return formula;
    if (type == u"inlineStr")
        return inlineText;
    if (type == u"s") {
        bool ok = false;
        const int index = value.toInt(&ok);
        // An index that is not a number or lies outside the table gives an empty cell instead of
        // an error.
        return ok && index >= 0 && index < context.strings.size() ? context.strings[index] : QString();
    }
    if (type == u"b")
        return value.isEmpty() ? QString() : (value == u"0" ? QStringLiteral("false") : QStringLiteral("true"));
    // Formula strings and error values such as "#N/A" are kept as written.
    if (type == u"str" || type == u"e" || value.isEmpty())
        return value;
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok)
        return value;
    const DateKind kind =
        style >= 0 && style < context.styles.kinds.size() ? context.styles.kinds[style] : DateKind::none;
    if (kind == DateKind::none)
        return numberText(number);
    // A serial outside the calendar keeps its raw <v> text.
    return serialDateText(number, kind, context.date1904).value_or(value);
}

bool isAsciiLetter(QChar c) { return c.unicode() < 128 && c.isLetter(); }

// The 0-based column of a cell reference ("BC12" -> 54); `next` when the
// reference has no column letters. Throws FormatError past XFD.
int columnOf(QStringView reference, int next)
{
    int column = 0;
    qsizetype i = 0;
    // Stops once past the last column, long before the number could overflow.
    for (; i < reference.size() && column <= kMaxColumns && isAsciiLetter(reference[i]); ++i)
        column = column * 26 + (reference[i].toUpper().unicode() - u'A' + 1);
    const int position = i == 0 ? next : column - 1;
    // "XFE1" gives 16385, position 16384, and throws.
    if (position >= kMaxColumns)
        notAWorkbook(QStringLiteral("a cell lies beyond column XFD"));
    return position;
}

// Rows hold their cells up to the last one with text, and no further.
void placeCell(QStringList &row, int column, const QString &text, Budget &budget)
{
    // The blanks before the cell are charged as cells too, so one cell in column XFD costs 16384;
    // this keeps sparse rows inside the cell limit.
    if (column >= row.size()) {
        budget.spendCells(column + 1 - row.size());
        row.resize(column + 1);
    }
    row[column] = text;
}

bool isBlank(const QStringList &row)
{
    // Cells of only whitespace count as blank.
    return std::all_of(row.begin(), row.end(), [](const QString &cell) { return cell.trimmed().isEmpty(); });
}

RowTable readSheet(const QByteArray &data, const CellContext &context, Budget &budget)
{
    QXmlStreamReader xml(data);
    RowTable table;
    QStringList row;
    // A cell without an "r" attribute lands in the column after the previous cell of its row.
    int nextColumn = 0; // of a cell without a reference
    bool inRow = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"row") {
            row.clear();
            nextColumn = 0;
            inRow = true;
        } else if (inRow && xml.isStartElement() && xml.name() == u"c") {
            const int column = columnOf(xml.attributes().value(QLatin1StringView("r")), nextColumn);
            nextColumn = column + 1;
            const QString text = _cellText(xml, context);
            // Empty cells are never placed, so they cannot widen a row.
            if (!text.isEmpty())
                placeCell(row, column, text, budget);
        } else if (xml.isEndElement() && xml.name() == u"row") {
            inRow = false;
            // Blank rows are dropped and rows carry no row numbers, so gaps in the sheet close up.
            if (!isBlank(row))
                table.append(row);
        }
    }
    // A damaged sheet fails the whole read even when rows were read before the damage.
    if (xml.hasError())
        notAWorkbook(QStringLiteral("a sheet is damaged"));
    return table;
}

// "/xl/worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml"; "worksheets/sheet1.xml" becomes
// the same, relative to xl/.
QString resolveTarget(const QString &target)
{
    if (target.startsWith(u'/'))
        return target.mid(1);
    return QStringLiteral("xl/") + target;
}

} // namespace

RowTable readXlsxRows(const QByteArray &bytes)
{
    // One budget covers every part this call reads.
    Budget budget;
    Archive archive(bytes, budget);
    const std::optional<QByteArray> workbook = archive.part(QStringLiteral("xl/workbook.xml"));
    if (!workbook)
        notAWorkbook(QStringLiteral("no workbook part"));

    QHash<QString, QString> targets; // relationship id -> part path
    // Without a relationships part the map stays empty, so every sheet resolves to "" and none is
    // read.
    if (const std::optional<QByteArray> rels = archive.part(QStringLiteral("xl/_rels/workbook.xml.rels"))) {
        QXmlStreamReader xml(*rels);
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"Relationship")
                targets.insert(xml.attributes().value(QLatin1StringView("Id")).toString(),
                               resolveTarget(xml.attributes().value(QLatin1StringView("Target")).toString()));
    }
    // Sheet parts in workbook order. A part listed again would read the same
    // (blank) rows again, so it is read once however often it is listed.
    QStringList sheets;
    QSet<QString> listed;
    bool date1904 = false;
    QXmlStreamReader xml(*workbook);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"workbookPr") {
            const QStringView flag = xml.attributes().value(QLatin1StringView("date1904"));
            date1904 = flag == u"1" || flag == u"true";
        } else if (xml.name() == u"sheet") {
            QString id;
            // Matches the local name, so "r:id" is found whatever its namespace prefix.
            for (const QXmlStreamAttribute &attribute : xml.attributes())
                if (attribute.name() == u"id")
                    id = attribute.value().toString();
            // An unknown id gives "", which is listed once and skipped when sheets are read.
            const QString path = targets.value(id);
            if (!listed.contains(path)) {
                listed.insert(path);
                sheets.append(path);
            }
        }
    }
    if (xml.hasError())
        notAWorkbook(QStringLiteral("the workbook part is damaged"));
    if (sheets.isEmpty())
        throw FormatError(QStringLiteral("Corrupted Excel file."));

    // Read after the sheet list is known and before any sheet, since cells look up both.
    const QStringList strings = sharedStrings(archive, budget);
    const Styles cellStyles = styles(archive);
    const CellContext context{strings, cellStyles, date1904};
    for (const QString &path : std::as_const(sheets)) {
        const std::optional<QByteArray> data = path.isEmpty() ? std::nullopt : archive.part(path);
        if (!data)
            continue;
        RowTable rows = readSheet(*data, context, budget);
        // The first sheet with a non-blank row wins; later sheets are never inflated or charged.
        if (!rows.isEmpty())
            return rows;
    }
    // Every sheet blank, missing or unlisted gives an empty table, not an error.
    return {};
}

} // namespace tavlik
