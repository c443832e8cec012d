/*
 * Paints plain text wrapped at word boundaries (or anywhere when a word is too long) into at most
 * maxLines_ lines, the last one elided when text remains. layoutLines does all the work and is
 * rerun on each paint, height query and visibleLines call, so the size hints and the drawing agree
 * at every width. The setters and font changes only invalidate the geometry and repaint.
 */
#include "ui/widgets/limited_label.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

namespace tavlik {

LimitedLabel::LimitedLabel(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void LimitedLabel::setText(const QString &text)
{
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
}

void LimitedLabel::setMaxLines(int lines)
{
    // Values below 1 become 1; at 1 the first line is already the last visible one.
    maxLines_ = qMax(1, lines);
    updateGeometry();
    update();
}

void LimitedLabel::setColor(const QColor &color)
{
    color_ = color;
    update();
}

QStringList LimitedLabel::layoutLines(int width) const
{
    QStringList lines;
    // A zero or negative width gives no lines; heightForWidth still reserves one line for it.
    if (width <= 0)
        return lines;
    const QFontMetricsF metrics(font());
    // Each newline starts its own paragraph, so an explicit break always begins a new line.
    const QStringList paragraphs = text_.split(u'\n');
    for (qsizetype p = 0; p < paragraphs.size() && lines.size() < maxLines_; ++p) {
        QTextLayout layout(paragraphs[p], font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            const QString part = paragraphs[p].mid(line.textStart(), line.textLength());
            // The last allowed line takes the rest of this paragraph plus every later paragraph,
            // joined by spaces. With maxLines 2 and "a\nb\nc", the lines are "a", then "b c …",
            // elided to the width.
            if (lines.size() == maxLines_ - 1) {
                // The last visible line takes the rest, elided.
                QString rest = paragraphs[p].mid(line.textStart());
                for (qsizetype q = p + 1; q < paragraphs.size(); ++q)
                    rest += u' ' + paragraphs[q];
                // more is false only when this line ends its paragraph and no paragraph follows;
                // then the line is drawn as is, with no ellipsis.
                const bool more =
                    line.textStart() + line.textLength() < paragraphs[p].size() || p + 1 < paragraphs.size();
                lines.append(more
                                 ? metrics.elidedText(rest.trimmed() + QStringLiteral(" \u2026"), Qt::ElideRight, width)
                                 : part);
                break;
            }
            lines.append(part);
        }
        layout.endLayout();
    }
    return lines;
}

QStringList LimitedLabel::visibleLines() const { return layoutLines(width()); }

int LimitedLabel::heightForWidth(int width) const
{
    // At least one line is counted, so empty text still takes one line spacing; three lines at
    // spacing 17.5 give ceil(52.5) = 53.
    const int count = qMax(1, int(layoutLines(width).size()));
    return qCeil(QFontMetricsF(font()).lineSpacing() * count);
}

QSize LimitedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The preferred width is the unwrapped text plus 2, capped at 480. The height is measured at
    // the current width, or at 200 while the widget is narrower than that.
    return {qMin(metrics.horizontalAdvance(text_) + 2, 480), heightForWidth(qMax(width(), 200))};
}

QSize LimitedLabel::minimumSizeHint() const { return {40, QFontMetrics(font()).lineSpacing()}; }

void LimitedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(color_.isValid() ? color_ : palette().color(QPalette::WindowText));
    const QFontMetricsF metrics(font());
    qreal y = metrics.ascent();
    for (const QString &line : layoutLines(width())) {
        // One trailing space left by the wrap is dropped from the drawn text; blank lines are
        // drawn unchanged.
        painter.drawText(QPointF(0, y), line.trimmed().isEmpty() ? line : line.endsWith(u' ') ? line.chopped(1) : line);
        y += metrics.lineSpacing();
    }
}

void LimitedLabel::changeEvent(QEvent *event)
{
    // The layout depends on font metrics, so a font change asks the parent layout for a new size.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace tavlik
