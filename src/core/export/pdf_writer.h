#pragma once

// A thin layer over libharu for the program's documents: standard fonts only
// (nothing embedded), WinAnsi text (a character outside it prints as its
// code point, "[U+2713]", never as "?": a paper backup must not hold a
// wrong secret), wrapping, rules, rounded frames and QR codes drawn as
// vector modules.

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <hpdf.h>

namespace tavlik {

struct PdfColor {
    float r = 0, g = 0, b = 0;
    static PdfColor fromRgb(quint32 rgb)
    {
        return {float((rgb >> 16) & 0xFF) / 255.f, float((rgb >> 8) & 0xFF) / 255.f, float(rgb & 0xFF) / 255.f};
    }
};

enum class PdfFont { helvetica, helveticaBold, courier, courierBold };

// Whether text goes through PdfWriter::printable (every outside text does;
// only the program's own legend of the marked form is printed as is).
enum class Marking { marked, asIs };

class PdfWriter {
public:
    PdfWriter(const QString &title, const QDateTime &created);
    ~PdfWriter();
    PdfWriter(const PdfWriter &) = delete;
    PdfWriter &operator=(const PdfWriter &) = delete;

    static constexpr float kA4Width = 595.28f;
    static constexpr float kA4Height = 841.89f;

    HPDF_Page addPage();
    int pageCount() const { return pageCount_; }

    // Text with its baseline at y.
    void text(HPDF_Page page, float x, float y, PdfFont font, float size, const QString &text, PdfColor color = {},
              float charSpace = 0, Marking marking = Marking::marked);
    float width(PdfFont font, float size, const QString &text, Marking marking = Marking::marked) const;
    // Whether a character of some text on `page` was printed in the marked
    // form (the page then needs the legend).
    bool marked(HPDF_Page page) const { return markedPages_.contains(page); }
    // Lines of at most `maxWidth`, breaking at blanks (or inside words too long
    // for a line); explicit line feeds are kept.
    QStringList wrap(PdfFont font, float size, const QString &text, float maxWidth) const;

    void line(HPDF_Page page, float x1, float y1, float x2, float y2, float lineWidth, PdfColor color = {});
    void fillRect(HPDF_Page page, float x, float y, float w, float h, PdfColor color);
    void roundedFrame(HPDF_Page page, float x, float y, float w, float h, float radius, float lineWidth,
                      PdfColor color);
    // The QR code (level M, smallest version) of `text` filling a square.
    void qrCode(HPDF_Page page, float x, float y, float side, const QString &text);

    QByteArray save();

    // WinAnsi bytes; "?" for what the encoding lacks (printable() first).
    static QByteArray toWinAnsi(const QString &text);
    // Each character WinAnsi lacks as "[U+XXXX]" (4 to 6 upper-case hex
    // digits, a whole code point for a surrogate pair); the "[" of a literal
    // "[U+" as "[U+005B]", so the form stays unambiguous.
    static QString printable(const QString &text);

private:
    HPDF_Font font(PdfFont which) const;
    void check() const;

    HPDF_Doc doc_;
    HPDF_Font fonts_[4];
    int pageCount_ = 0;
    QSet<HPDF_Page> markedPages_;
};

} // namespace tavlik
