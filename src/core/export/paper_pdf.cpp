#include "core/export/paper_pdf.h"

#include "core/export/pdf_writer.h"

#include <algorithm>

namespace tavlik {

namespace {

const PdfColor kDanger = PdfColor::fromRgb(0xB8322A);
const PdfColor kAccent = PdfColor::fromRgb(0xC8932F);
const PdfColor kRule = PdfColor::fromRgb(0xB0B6C0);
const PdfColor kHeaderFill = PdfColor::fromRgb(0xEEF1F5);

// Percent-encodes the UTF-8 bytes of value, keeps unreserved ASCII and turns a space into "+". For
// example, "a b@x" becomes "a+b%40x", and each byte of a multi-byte character gets its own %XX.
QString formEncode(const QString &value)
{
    QString out;
    for (const char byte : value.toUtf8()) {
        const auto c = quint8(byte);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~')
            out += QLatin1Char(char(c));
        else if (c == ' ')
            out += u'+';
        else
            out += QStringLiteral("%%1").arg(c, 2, 16, QChar(u'0')).toUpper();
    }
    return out;
}

QString field(const ItemData &item, const char *key) { return item.field(QString::fromLatin1(key)); }

QStringList keyGroups(const QString &key) { return key.split(u'-', Qt::SkipEmptyParts); }

// Lays out the key's groups in lines no wider than `width`.
QList<QStringList> groupLines(const PdfWriter &pdf, const QStringList &groups, PdfFont font, float size, float gap,
                              float width)
{
    // Starts with one empty line, so an empty group list returns a single line holding no groups.
    QList<QStringList> lines{{}};
    float used = 0;
    for (const QString &group : groups) {
        const float w = pdf.width(font, size, group);
        // A group always goes onto an empty line, even if it is wider than width. Otherwise it
        // wraps when the gap plus its width would overflow. With group widths of 30, a gap of 10
        // and a width of 100, two groups use 70 and a third would need 110, so it starts a new
        // line.
        if (!lines.last().isEmpty() && used + gap + w > width) {
            lines.append(QStringList());
            used = 0;
        }
        used += (lines.last().isEmpty() ? 0 : gap) + w;
        lines.last() << group;
    }
    return lines;
}

// The paper vault, page by page, with a cursor that moves down the page.
class PaperVault {
public:
    PaperVault(PdfWriter &pdf, const PaperTexts &texts, QString headerRight)
        : pdf_(pdf),
          texts_(texts),
          headerRight_(std::move(headerRight))
    {}

    // Margins are in PDF points, with y measured upward from the bottom; kBottom leaves room above
    // the footer text drawn at y 30.
    static constexpr float kLeft = 36, kRight = PdfWriter::kA4Width - 36, kTop = PdfWriter::kA4Height - 30,
                           kBottom = 30 + 18;
    static constexpr float kWidth = kRight - kLeft;

    // Starts a page and draws the header that every page repeats: the wordmark, headerRight set
    // flush right, a rule and the wrapped warning. The cursor then sits 8 points below the
    // warning.
    void newPage()
    {
        page_ = pdf_.addPage();
        // Each page is recorded so that footers() can number them once the total is known.
        pages_.append(page_);
        float y = kTop - 14;
        pdf_.text(page_, kLeft, y, PdfFont::helveticaBold, 16, QStringLiteral("TAVLIK"), {}, 2.5f);
        pdf_.text(page_, kRight - pdf_.width(PdfFont::helvetica, 8, headerRight_), y, PdfFont::helvetica, 8,
                  headerRight_);
        y -= 7;
        pdf_.line(page_, kLeft, y, kRight, y, 0.5f, kRule);
        y -= 11;
        for (const QString &line : pdf_.wrap(PdfFont::helvetica, 8, texts_.warning, kWidth)) {
            pdf_.text(page_, kLeft, y, PdfFont::helvetica, 8, line, kDanger);
            y -= 10;
        }
        y_ = y - 8;
    }

    // Room for `height` more points, or a new page.
    bool ensure(float height)
    {
        // Returns true only when it started a new page; table() relies on this to repeat its
        // header row.
        if (y_ - height >= kBottom)
            return false;
        newPage();
        return true;
    }

    void paragraph(PdfFont font, float size, const QString &text, PdfColor color = {}, float charSpace = 0)
    {
        for (const QString &line : pdf_.wrap(font, size, text, kWidth)) {
            // Each wrapped line is checked separately, so a long paragraph can split across pages.
            ensure(size * 1.3f);
            // The cursor first drops to the baseline and then adds 0.3 of the size as leading, so
            // each line takes 1.3 times the font size.
            y_ -= size;
            pdf_.text(page_, kLeft, y_, font, size, line, color, charSpace);
            y_ -= size * 0.3f;
        }
    }

    void space(float points) { y_ -= points; }

    void table(const QList<QStringList> &rows)
    {
        // The shares sum to 9.4, so dividing by 9.4 makes the four columns fill kWidth exactly.
        // Wrapping keeps 8 points of each column for padding.
        static constexpr float kShares[4] = {2.2f, 2.2f, 2.6f, 2.4f};
        float widths[4];
        for (int i = 0; i < 4; ++i)
            widths[i] = kWidth * kShares[i] / 9.4f;
        auto drawRow = [&](const QStringList &cells, bool header) {
            const PdfFont font = header ? PdfFont::helveticaBold : PdfFont::helvetica;
            QList<QStringList> wrapped;
            int lines = 1;
            for (int i = 0; i < 4; ++i) {
                wrapped.append(pdf_.wrap(font, 8, cells.value(i), widths[i] - 8));
                lines = std::max(lines, int(wrapped.last().size()));
            }
            // Each wrapped line takes 10 points, plus 6 points of padding, so a row whose tallest
            // cell wraps to three lines is 36 points high.
            const float height = lines * 10.f + 6;
            const bool broke = ensure(height);
            if (broke && !header) // the table goes on: repeat its header row
                drawRowAt(texts_.columns, true, widths);
            drawWrapped(wrapped, font, height, header, widths);
        };
        drawRow(texts_.columns, true);
        for (const QStringList &row : rows)
            drawRow(row, false);
    }

    void recoveryBox(const QString &key)
    {
        // Groups wrap to the frame's inner width, which leaves 12 points on each side.
        const QList<QStringList> lines = groupLines(pdf_, keyGroups(key), PdfFont::courierBold, 16, 14, kWidth - 24);
        // Each line takes 22 points, plus 16 of padding, so a key in two lines gives a 60-point
        // frame.
        const float height = lines.size() * 22.f + 16;
        ensure(height + 4);
        pdf_.roundedFrame(page_, kLeft, y_ - height, kWidth, height, 8, 1, kAccent);
        float y = y_ - 8 - 16;
        for (const QStringList &line : lines) {
            float x = kLeft + 12;
            for (const QString &group : line) {
                pdf_.text(page_, x, y, PdfFont::courierBold, 16, group);
                x += pdf_.width(PdfFont::courierBold, 16, group) + 14;
            }
            y -= 22;
        }
        y_ -= height + 8;
    }

    void qrRow(const QString &link)
    {
        const float side = 150, inner = 6;
        // The QR frame and its hint share one 150-point row, and the hint wraps in the width left
        // beside the frame.
        ensure(side + 8);
        const float top = y_;
        pdf_.roundedFrame(page_, kLeft, top - side, side, side, 4, 0.8f, kRule);
        pdf_.qrCode(page_, kLeft + inner, top - side + inner, side - 2 * inner, link);
        float y = top - 9;
        for (const QString &line : pdf_.wrap(PdfFont::helvetica, 9, texts_.qrHint, kWidth - side - 16)) {
            pdf_.text(page_, kLeft + side + 16, y, PdfFont::helvetica, 9, line);
            y -= 12;
        }
        y_ = top - side - 10;
    }

    void footers()
    {
        // Runs after all pages exist, so pageLabel receives the final count, e.g. (2, 5).
        for (int n = 0; n < pages_.size(); ++n) {
            const bool marked = pdf_.marked(pages_[n]);
            // Without a pageLabel callback, each page gets an empty label.
            const QString label = texts_.pageLabel ? texts_.pageLabel(n + 1, int(pages_.size())) : QString();
            pdf_.text(pages_[n], kRight - pdf_.width(PdfFont::helvetica, 8, label), 30, PdfFont::helvetica, 8, label);
            // The legend appears only on pages where PdfWriter reports a marked character, and it
            // is drawn with Marking::asIs.
            if (marked)
                pdf_.text(pages_[n], kLeft, 30, PdfFont::helvetica, 7, texts_.markedLegend, kRule, 0, Marking::asIs);
        }
    }

private:
    void drawRowAt(const QStringList &cells, bool header, const float *widths)
    {
        QList<QStringList> wrapped;
        int lines = 1;
        for (int i = 0; i < 4; ++i) {
            // This path always uses the bold font, because it only redraws the repeated column
            // titles.
            wrapped.append(pdf_.wrap(PdfFont::helveticaBold, 8, cells.value(i), widths[i] - 8));
            lines = std::max(lines, int(wrapped.last().size()));
        }
        drawWrapped(wrapped, PdfFont::helveticaBold, lines * 10.f + 6, header, widths);
    }

    void drawWrapped(const QList<QStringList> &wrapped, PdfFont font, float height, bool header, const float *widths)
    {
        if (header)
            pdf_.fillRect(page_, kLeft, y_ - height, kWidth, height, kHeaderFill);
        float x = kLeft;
        for (int i = 0; i < 4; ++i) {
            float y = y_ - 11;
            for (const QString &line : wrapped[i]) {
                pdf_.text(page_, x + 4, y, font, 8, line);
                y -= 10;
            }
            x += widths[i];
        }
        // Every row, header or not, ends with a thin rule beneath it.
        y_ -= height;
        pdf_.line(page_, kLeft, y_, kRight, y_, 0.3f, kRule);
    }

    PdfWriter &pdf_;
    const PaperTexts &texts_;
    QString headerRight_;
    HPDF_Page page_ = nullptr;
    QList<HPDF_Page> pages_;
    float y_ = 0;
};

} // namespace

QString recoveryLink(const std::optional<QString> &email, const std::optional<QString> &kit)
{
    QStringList parameters;
    if (email && !email->isEmpty())
        parameters << QStringLiteral("email=") + formEncode(*email);
    if (kit && !kit->isEmpty())
        parameters << QStringLiteral("kit=") + formEncode(*kit);
    QString link = QStringLiteral("tavlik://recover");
    if (!parameters.isEmpty())
        link += u'?' + parameters.join(u'&');
    return link;
}

QString identifierOf(const ItemData &item)
{
    // Takes the first non-empty field in this order, so an item with both a username and an email
    // shows the username.
    for (const char *key : {"username", "email", "login", "service", "address"})
        if (const QString value = field(item, key); !value.isEmpty())
            return value;
    return {};
}

QString secretOf(const ItemData &item)
{
    switch (item.type) {
    case ItemType::sshKey: {
        const QString passphrase = field(item, "passphrase");
        // Only the passphrase is printed, never the key itself; without a passphrase the cell
        // reads "(key)".
        return passphrase.isEmpty() ? QStringLiteral("(key)") : passphrase;
    }
    case ItemType::apiToken: return field(item, "token");
    case ItemType::cryptoWallet: {
        QStringList parts;
        // A wallet's PIN and seed phrase each appear only when set, on separate lines within the
        // cell.
        if (!field(item, "pin").isEmpty())
            parts << QStringLiteral("PIN ") + field(item, "pin");
        if (!field(item, "seed_phrase").isEmpty())
            parts << field(item, "seed_phrase");
        return parts.join(u'\n');
    }
    case ItemType::secureNote: return field(item, "body");
    default: return field(item, "password");
    }
}

QString detailOf(const ItemData &item)
{
    QStringList parts;
    for (const char *key : {"url", "host", "server_in", "network", "public_key"}) {
        QString value = field(item, key);
        if (value.isEmpty())
            continue;
        // A public key is cut to its first two space-separated words, then to 40 characters.
        if (qstrcmp(key, "public_key") == 0)
            value = value.split(u' ').mid(0, 2).join(u' ').left(40);
        parts << value;
    }
    const QString port = field(item, "port");
    // Port 22 is left out; port "2222" with host "h" gives "h :2222".
    if (!port.isEmpty() && port != u"22")
        parts << u':' + port;
    if (!field(item, "totp").isEmpty())
        parts << QStringLiteral("TOTP ") + field(item, "totp");
    return parts.join(u' ');
}

QCoro::Task<QByteArray> buildPaperVaultPdf(std::optional<QString> accountEmail, QList<ItemData> items,
                                           std::optional<QString> recoveryKey, PaperTexts texts, QDateTime now)
{
    PdfWriter pdf(texts.title, now);
    // The header uses local time, plus the account email when one is given; newPage() repeats it
    // on every page.
    QString headerRight = texts.generatedOn + u' ' + now.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    if (accountEmail && !accountEmail->isEmpty())
        headerRight += QStringLiteral(" · ") + *accountEmail;
    PaperVault doc(pdf, texts, headerRight);
    doc.newPage();
    doc.paragraph(PdfFont::helveticaBold, 20, texts.title);
    doc.space(2);
    doc.paragraph(PdfFont::helvetica, 10, texts.subtitle);
    doc.space(10);

    // Types come in kAllItemTypes order, and a type with no items gets no heading.
    for (const ItemType type : kAllItemTypes) {
        QList<ItemData> group;
        for (const ItemData &item : std::as_const(items))
            if (item.type == type)
                group.append(item);
        if (group.isEmpty())
            continue;
        // The stable sort on lower-cased names keeps items with equal names in their input order.
        std::stable_sort(group.begin(), group.end(),
                         [](const ItemData &a, const ItemData &b) { return a.name.toLower() < b.name.toLower(); });
        doc.ensure(60); // a heading never stands alone at the foot of a page
        // typeLabels is indexed by the ItemType value; the heading is the upper-cased label, two
        // spaces, then the item count.
        doc.paragraph(PdfFont::helveticaBold, 9,
                      texts.typeLabels[size_t(type)].toUpper() + QStringLiteral("  ") + QString::number(group.size()),
                      {}, 1);
        doc.space(3);
        QList<QStringList> rows;
        for (const ItemData &item : std::as_const(group))
            rows.append({item.name, identifierOf(item), secretOf(item), detailOf(item)});
        doc.table(rows);
        doc.space(14);
    }

    // The recovery section always starts on a fresh page, even when there are no items.
    doc.newPage();
    doc.paragraph(PdfFont::helveticaBold, 18, texts.recoveryTitle);
    doc.space(4);
    doc.paragraph(PdfFont::helvetica, 10, recoveryKey ? texts.recoveryBody : texts.recoveryNoKit);
    doc.space(10);
    if (recoveryKey) {
        doc.paragraph(PdfFont::helveticaBold, 11, texts.kitTitle, kAccent);
        doc.space(4);
        doc.recoveryBox(*recoveryKey);
        doc.paragraph(PdfFont::helvetica, 9, texts.kitIntro);
        doc.space(10);
    }
    // The QR code receives the full link, key included.
    doc.qrRow(recoveryLink(accountEmail, recoveryKey));
    // The printed link never holds the key: "…" stands in its place.
    QString printedLink =
        recoveryLink(accountEmail, recoveryKey ? std::optional<QString>(QStringLiteral("…")) : std::nullopt);
    // formEncode turned the "…" placeholder into its UTF-8 percent escapes; this restores the
    // single character for print.
    printedLink.replace(QStringLiteral("%E2%80%A6"), QStringLiteral("…"));
    doc.paragraph(PdfFont::courier, 7, printedLink);
    doc.footers();
    co_return pdf.save();
}

QCoro::Task<QByteArray> buildRecoveryKitPdf(std::optional<QString> accountEmail, QString recoveryKey, PaperTexts texts,
                                            QDateTime now)
{
    // Positions here are fixed offsets down a single page, and nothing in this function adds a
    // second page.
    constexpr float kMargin = 40, kLeft = kMargin, kRight = PdfWriter::kA4Width - kMargin;
    constexpr float kWidth = kRight - kLeft;
    PdfWriter pdf(texts.kitTitle, now);
    HPDF_Page page = pdf.addPage();
    float y = PdfWriter::kA4Height - kMargin - 14;
    pdf.text(page, kLeft, y, PdfFont::helveticaBold, 16, QStringLiteral("TAVLIK"), {}, 2.5f);
    y -= 10;
    pdf.line(page, kLeft, y, kRight, y, 0.5f, kRule);
    y -= 32;
    pdf.text(page, kLeft, y, PdfFont::helveticaBold, 22, texts.kitTitle);
    y -= 20;
    QString generated = texts.generatedOn + u' ' + now.toLocalTime().toString(QStringLiteral("dd/MM/yyyy"));
    if (accountEmail && !accountEmail->isEmpty())
        generated += QStringLiteral(" · ") + *accountEmail;
    pdf.text(page, kLeft, y, PdfFont::helvetica, 9, generated);
    y -= 22;
    for (const QString &line : pdf.wrap(PdfFont::helvetica, 10.5f, texts.kitIntro, kWidth)) {
        pdf.text(page, kLeft, y, PdfFont::helvetica, 10.5f, line);
        y -= 16;
    }
    y -= 8;

    const QList<QStringList> lines = groupLines(pdf, keyGroups(recoveryKey), PdfFont::courierBold, 20, 16, kWidth - 32);
    const float boxHeight = lines.size() * 28.f + 20;
    pdf.roundedFrame(page, kLeft, y - boxHeight, kWidth, boxHeight, 10, 1.2f, kAccent);
    float lineY = y - 12 - 20;
    for (const QStringList &line : lines) {
        float total = 0;
        for (const QString &group : line)
            total += pdf.width(PdfFont::courierBold, 20, group);
        // The groups' widths plus 16-point gaps give the line width used to centre it; two
        // 60-point groups make 136.
        total += 16.f * float(line.size() - 1);
        float x = kLeft + (kWidth - total) / 2;
        for (const QString &group : line) {
            pdf.text(page, x, lineY, PdfFont::courierBold, 20, group);
            x += pdf.width(PdfFont::courierBold, 20, group) + 16;
        }
        lineY -= 28;
    }
    y -= boxHeight + 20;

    const float side = 170, inner = 6;
    pdf.roundedFrame(page, kLeft, y - side, side, side, 4, 0.8f, kRule);
    // As in the paper vault, the QR code holds the full recovery link, key included.
    pdf.qrCode(page, kLeft + inner, y - side + inner, side - 2 * inner, recoveryLink(accountEmail, recoveryKey));
    float hintY = y - 10;
    for (const QString &line : pdf.wrap(PdfFont::helvetica, 9.5f, texts.qrHint, kWidth - side - 18)) {
        pdf.text(page, kLeft + side + 18, hintY, PdfFont::helvetica, 9.5f, line);
        hintY -= 13;
    }

    float warningY = kMargin;
    const QStringList warning = pdf.wrap(PdfFont::helvetica, 8, texts.warning, kWidth);
    // The warning is laid out from the bottom up. Its first line is raised 10 points for each
    // extra line so that the last line lands on kMargin; with three lines, the first sits at
    // kMargin + 20.
    warningY += 10.f * float(warning.size() - 1);
    // The marked legend sits 14 points above the warning's first line.
    const float legendY = warningY + 14;
    for (const QString &line : warning) {
        pdf.text(page, kLeft, warningY, PdfFont::helvetica, 8, line, kDanger);
        warningY -= 10;
    }
    if (pdf.marked(page))
        pdf.text(page, kLeft, legendY, PdfFont::helvetica, 7, texts.markedLegend, kRule, 0, Marking::asIs);
    co_return pdf.save();
}

} // namespace tavlik
