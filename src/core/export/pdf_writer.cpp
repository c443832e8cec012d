/*
 * Draws A4 pages with libharu and turns Qt strings into the WinAnsi bytes its standard fonts take.
 * Text meant for a page goes first through printable, which spells each character the encoding
 * lacks as a bracketed code point, and then through toWinAnsi. width and wrap measure that same
 * transformed text, so layout agrees with what is drawn. libharu reports errors through the
 * handler given to HPDF_New, which stores them in a thread-local status. Each drawing call ends
 * with check(), which turns a nonzero status into an IoError; save streams the finished document
 * out.
 */
#include "core/export/pdf_writer.h"
#include "core/export/qr_matrix.h"

#include "core/errors.h"

#include <memory>
#include <optional>

namespace tavlik {

namespace {

// Stores the error code, or the detail code when the error is zero, in the HPDF_STATUS that
// userData points at. The handler only returns, so libharu carries on, and the failure surfaces at
// the next check().
void onError(HPDF_STATUS error, HPDF_STATUS detail, void *userData)
{
    *static_cast<HPDF_STATUS *>(userData) = error ? error : detail;
}

// One status per thread, shared by every writer on that thread. The constructor hands libharu the
// address of the constructing thread's copy, while check() reads the calling thread's copy, so a
// writer is used on the thread that made it.
thread_local HPDF_STATUS lastError = 0;

// Code points 0x80-0x9F of Windows-1252 (the WinAnsi encoding of PDF).
constexpr char16_t kWinAnsiHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The WinAnsi byte of a UTF-16 unit, if the encoding has it.
std::optional<char> winAnsiByte(char16_t c)
{
    // Printable ASCII and the upper Latin-1 half keep their own byte value; for example 'é' (0xE9)
    // becomes byte 0xE9. Control characters, DEL and 0x80–0x9F fall through to the table.
    if ((c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    // Zero entries are holes in the table. The c != 0 test keeps NUL from matching a hole, so NUL
    // gets no byte. A match at index k gives byte 0x80 + k.
    for (int k = 0; k < 32; ++k)
        if (kWinAnsiHigh[k] == c && c != 0)
            return char(0x80 + k);
    return std::nullopt;
}

// Where a word too long for its line may be cut at or before `fit`: never
// inside a surrogate pair (a character too wide for a line alone still goes
// whole) and never inside a literal "[U+", whose marking must stay on one
// line to stay unambiguous.
qsizetype safeCut(const QString &word, qsizetype fit)
{
    // A cut at or past the end means the whole word fits, so there is nothing to adjust.
    if (fit >= word.size())
        return fit;
    // Cutting just before a low surrogate would split a pair, so the cut moves back one and the
    // pair starts the next line. When fit is 1 the pair opens the word, so the cut moves forward
    // and the whole character stays on this line.
    if (word[fit].isLowSurrogate())
        fit = fit > 1 ? fit - 1 : fit + 1;
    static const QString kMarkerStart = QStringLiteral("[U+");
    // Looks for a "[U+" that begins one or two units before the cut, which means the cut falls
    // inside it. For "ab[U+0041]" with fit 4, back 2 finds the marker at 2 and the cut moves to 2,
    // before the "[".
    for (qsizetype back = 1; back <= 2 && fit - back >= 0; ++back)
        if (QStringView(word).mid(fit - back).startsWith(kMarkerStart))
            return fit - back > 0 ? fit - back : fit - back + kMarkerStart.size();
    return fit;
}

} // namespace

// Gives one byte per UTF-16 unit, except that a surrogate pair gives a single byte. The output is
// therefore never longer than the text, which is why the reservation is text.size().
QByteArray PdfWriter::toWinAnsi(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The high surrogate itself has no WinAnsi byte, so it yields the '?'. The low surrogate
        // after it is then skipped.
        out.append(winAnsiByte(text[i].unicode()).value_or('?'));
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i; // one "?" for the whole character
    }
    return out;
}

// printable is meant to run before toWinAnsi: after it, every remaining character has a WinAnsi
// byte, so no "?" is printed.
QString PdfWriter::printable(const QString &text)
{
    static const QString kMarkerStart = QStringLiteral("[U+");
    QString out;
    out.reserve(text.size());
    const auto mark = [&out](char32_t codePoint) {
        // Upper-case hex padded to at least four digits: U+2713 becomes "[U+2713]", U+1F600
        // becomes "[U+1F600]", and '[' becomes "[U+005B]".
        out += QStringLiteral("[U+%1]").arg(QString::number(uint(codePoint), 16).toUpper().rightJustified(4, u'0'));
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A valid pair becomes one code point. A lone surrogate has no WinAnsi byte and is marked
        // by its own unit value in the last branch.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            mark(QChar::surrogateToUcs4(c, text[i + 1]));
            ++i;
        } else if (c == u'[' && QStringView(text).mid(i).startsWith(kMarkerStart)) {
            mark(c.unicode()); // a literal "[U+" stays unambiguous
        } else if (winAnsiByte(c.unicode())) {
            out += c;
        } else {
            mark(c.unicode());
        }
    }
    return out;
}

PdfWriter::PdfWriter(const QString &title, const QDateTime &created) : doc_(HPDF_New(&onError, &lastError))
{
    // Clears any status left on this thread by an earlier writer, so that a failure reported here
    // belongs to this document.
    lastError = 0;
    // HPDF_New gives a null document when it cannot start; nothing can be drawn without one.
    if (!doc_)
        throw IoError(QStringLiteral("the PDF writer could not start"));
    HPDF_SetCompressionMode(doc_, HPDF_COMP_ALL);
    // These names must follow the order of PdfFont, because font() indexes fonts_ by the enum's
    // value.
    const char *names[4] = {"Helvetica", "Helvetica-Bold", "Courier", "Courier-Bold"};
    for (int i = 0; i < 4; ++i)
        fonts_[i] = HPDF_GetFont(doc_, names[i], "WinAnsiEncoding");
    HPDF_SetInfoAttr(doc_, HPDF_INFO_AUTHOR, "Tavlik");
    // The title goes through the same printable and WinAnsi steps as page text, so the document
    // info holds no "?".
    HPDF_SetInfoAttr(doc_, HPDF_INFO_TITLE, toWinAnsi(printable(title)).constData());
    // The time is converted to UTC and tagged 'Z' with a zero hour and minute offset, so the
    // stored date does not depend on the machine's zone.
    const QDateTime utc = created.toUTC();
    HPDF_Date date{utc.date().year(),
                   utc.date().month(),
                   utc.date().day(),
                   utc.time().hour(),
                   utc.time().minute(),
                   utc.time().second(),
                   'Z',
                   0,
                   0};
    HPDF_SetInfoDateAttr(doc_, HPDF_INFO_CREATION_DATE, date);
    // Any failure in font lookup, info or date setting surfaces here, before the object is handed
    // out.
    check();
}

// Freeing the document also ends every HPDF_Page it made, so no page handle outlives the writer.
PdfWriter::~PdfWriter() { HPDF_Free(doc_); }

// The status is printed as at least four hex digits, for example "0x1025".
void PdfWriter::check() const
{
    if (lastError != 0)
        throw IoError(QStringLiteral("the PDF writer failed (error 0x%1)").arg(lastError, 4, 16, QChar(u'0')));
}

HPDF_Font PdfWriter::font(PdfFont which) const { return fonts_[int(which)]; }

// Every page is A4 portrait, matching kA4Width by kA4Height in points. pageCount_ counts the pages
// added so far.
HPDF_Page PdfWriter::addPage()
{
    HPDF_Page page = HPDF_AddPage(doc_);
    HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
    ++pageCount_;
    check();
    return page;
}

void PdfWriter::text(HPDF_Page page, float x, float y, PdfFont which, float size, const QString &text, PdfColor color,
                     float charSpace, Marking marking)
{
    // With Marking::marked, the page is recorded when printable changed anything, so marked(page)
    // tells the caller to print the legend. With asIs the text goes to toWinAnsi raw, and any
    // character WinAnsi lacks prints as "?".
    QString shown = text;
    if (marking == Marking::marked) {
        shown = printable(text);
        if (shown != text)
            markedPages_.insert(page);
    }
    HPDF_Page_BeginText(page);
    HPDF_Page_SetFontAndSize(page, font(which), size);
    HPDF_Page_SetRGBFill(page, color.r, color.g, color.b);
    // The character spacing applies to this run only. It is reset to 0 afterwards, because page
    // graphics state would otherwise carry it into later text.
    HPDF_Page_SetCharSpace(page, charSpace);
    HPDF_Page_TextOut(page, x, y, toWinAnsi(shown).constData());
    HPDF_Page_SetCharSpace(page, 0);
    HPDF_Page_EndText(page);
    check();
}

float PdfWriter::width(PdfFont which, float size, const QString &text, Marking marking) const
{
    // Must use the same marking as text() so that the measured bytes are the drawn bytes.
    const QByteArray bytes = toWinAnsi(marking == Marking::marked ? printable(text) : text);
    const HPDF_TextWidth measured = HPDF_Font_TextWidth(
        font(which), reinterpret_cast<const HPDF_BYTE *>(bytes.constData()), HPDF_UINT(bytes.size()));
    // libharu gives the width in thousandths of the font size. A measured 500 at size 12 is 500 ×
    // 12 / 1000 = 6 points.
    return float(measured.width) * size / 1000.f;
}

// Greedy filling: each paragraph from '\n' is split at single blanks, and words are added while
// the line still fits. Width is measured in the marked form, so markings count at their printed
// length.
QStringList PdfWriter::wrap(PdfFont which, float size, const QString &text, float maxWidth) const
{
    QStringList lines;
    // An empty paragraph still yields one empty line, so blank lines in the text survive.
    for (const QString &paragraph : text.split(u'\n')) {
        QString current;
        for (QString word : paragraph.split(u' ')) {
            const QString candidate = current.isEmpty() ? word : current + u' ' + word;
            if (width(which, size, candidate) <= maxWidth) {
                current = candidate;
                continue;
            }
            // The current line is full; it is flushed before the word that did not fit starts a
            // new one.
            if (!current.isEmpty())
                lines << current;
            // A word longer than a line is cut where it overflows.
            while (width(which, size, word) > maxWidth && word.size() > 1) {
                // Grows fit while the prefix one unit longer still fits. fit starts at 1, and
                // safeCut never returns 0, so each pass shortens word.
                qsizetype fit = 1;
                while (fit < word.size() && width(which, size, word.left(fit + 1)) <= maxWidth)
                    ++fit;
                fit = safeCut(word, fit);
                lines << word.left(fit);
                word = word.mid(fit);
            }
            // The remainder, or the whole word when it fits alone, opens the next line and may
            // still be followed by further words.
            current = word;
        }
        // The last line of each paragraph is always added, even when it is empty.
        lines << current;
    }
    return lines;
}

void PdfWriter::line(HPDF_Page page, float x1, float y1, float x2, float y2, float lineWidth, PdfColor color)
{
    // Line width and stroke colour are set every time, because page state keeps whatever was set
    // last.
    HPDF_Page_SetLineWidth(page, lineWidth);
    HPDF_Page_SetRGBStroke(page, color.r, color.g, color.b);
    HPDF_Page_MoveTo(page, x1, y1);
    HPDF_Page_LineTo(page, x2, y2);
    HPDF_Page_Stroke(page);
    check();
}

void PdfWriter::fillRect(HPDF_Page page, float x, float y, float w, float h, PdfColor color)
{
    // (x, y) is the lower-left corner, since PDF y grows upward.
    HPDF_Page_SetRGBFill(page, color.r, color.g, color.b);
    HPDF_Page_Rectangle(page, x, y, w, h);
    HPDF_Page_Fill(page);
    check();
}

void PdfWriter::roundedFrame(HPDF_Page page, float x, float y, float w, float h, float r, float lineWidth,
                             PdfColor color)
{
    // 0.5523 is about 4(√2−1)/3, the usual handle length for approximating a quarter circle with
    // one cubic Bezier. For r = 10 the handles are 5.523 long.
    const float k = 0.5523f * r; // Bezier handle length for a quarter circle
    HPDF_Page_SetLineWidth(page, lineWidth);
    HPDF_Page_SetRGBStroke(page, color.r, color.g, color.b);
    // The path starts on the bottom edge just after the lower-left corner and goes round
    // counter-clockwise. Each straight side is followed by its rounded corner, and one stroke
    // draws the whole frame.
    HPDF_Page_MoveTo(page, x + r, y);
    HPDF_Page_LineTo(page, x + w - r, y);
    HPDF_Page_CurveTo(page, x + w - r + k, y, x + w, y + r - k, x + w, y + r);
    HPDF_Page_LineTo(page, x + w, y + h - r);
    HPDF_Page_CurveTo(page, x + w, y + h - r + k, x + w - r + k, y + h, x + w - r, y + h);
    HPDF_Page_LineTo(page, x + r, y + h);
    HPDF_Page_CurveTo(page, x + r - k, y + h, x, y + h - r + k, x, y + h - r);
    HPDF_Page_LineTo(page, x, y + r);
    HPDF_Page_CurveTo(page, x, y + r - k, x + r - k, y, x + r, y);
    HPDF_Page_Stroke(page);
    check();
}

void PdfWriter::qrCode(HPDF_Page page, float x, float y, float side, const QString &text)
{
    const QrMatrix code = encodeQr(text);
    const int n = code.size;
    // Module side is side / n: a 25-module code on 100 points gives 4-point modules.
    const float module = side / float(n);
    HPDF_Page_SetRGBFill(page, 0, 0, 0);
    for (int row = 0; row < n; ++row)
        for (int column = 0; column < n; ++column)
            if (code.isDark(row, column))
                HPDF_Page_Rectangle(page, x + column * module, y + side - (row + 1) * module, module, module);
    HPDF_Page_Fill(page);
    check();
}

QByteArray PdfWriter::save()
{
    // Writes the document to libharu's memory stream, then reads it back into a buffer sized from
    // that stream.
    HPDF_SaveToStream(doc_);
    check();
    QByteArray bytes;
    bytes.resize(qsizetype(HPDF_GetStreamSize(doc_)));
    HPDF_UINT32 size = HPDF_UINT32(bytes.size());
    HPDF_ReadFromStream(doc_, reinterpret_cast<HPDF_BYTE *>(bytes.data()), &size);
    // The buffer is trimmed to the number of bytes actually read, which libharu stores back into
    // size.
    bytes.resize(size);
    // Reading to the end is reported through the error handler as HPDF_STREAM_EOF. Clearing it
    // leaves check() to report only real failures.
    if (lastError == HPDF_STREAM_EOF) // reading to the end is what we asked for
        lastError = 0;
    check();
    return bytes;
}

} // namespace tavlik
