/*
 * Shows a password's estimated strength as five bar segments above a row with the level name on
 * the left and the rounded bit count on the right. setPassword() re-estimates the password and
 * calls refresh(), which resets the label texts, fonts, colours, minimum widths and accessible
 * texts; theme and language changes also call refresh(). paintEvent draws the bar in the space the
 * layout's top margin leaves above the labels. Both the number of filled segments and their colour
 * come from estimate_.strength.
 */
#include "ui/widgets/strength_gauge.h"

#include "ui/app_scope/app_scope.h"
#include "ui/theme/fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tavlik {

namespace {
constexpr int kSegments = 5;
constexpr int kBarHeight = 4;
constexpr int kGap = 4;
// Ties the header's kLabelTop to the bar height plus an 8-unit gap, so changing either one alone
// fails to compile.
static_assert(StrengthGauge::kLabelTop == kBarHeight + 8);
} // namespace

StrengthGauge::StrengthGauge(AppScope &scope, QWidget *parent)
    : QWidget(parent),
      scope_(scope),
      estimate_(estimateEntropy(QString())),
      level_(new QLabel(this)),
      bits_(new QLabel(this))
{
    auto *labels = new QHBoxLayout;
    labels->setContentsMargins(0, 0, 0, 0);
    labels->addWidget(level_);
    labels->addStretch();
    labels->addWidget(bits_);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, kLabelTop, 0, 0);
    column->addLayout(labels);
    connect(&scope_, &AppScope::themeChanged, this, &StrengthGauge::refresh);
    connect(&scope_, &AppScope::languageChanged, this, &StrengthGauge::refresh);
    refresh();
}

void StrengthGauge::setPassword(const QString &password)
{
    // empty_ only mutes the label colour; the estimate for the empty text is still shown.
    empty_ = password.isEmpty();
    estimate_ = estimateEntropy(password);
    refresh();
}

// The strength's integer value is used as the number of filled segments; indices at or past
// kSegments are never drawn.
int StrengthGauge::filledSegments() const { return int(estimate_.strength); }

QColor StrengthGauge::levelColor() const
{
    const TavlikTokens &tokens = scope_.tokens();
    switch (estimate_.strength) {
    case Strength::veryWeak:
    case Strength::weak: return tokens.danger;
    case Strength::medium: return tokens.warning;
    // Any level above medium is shown in the success colour.
    default: return tokens.success;
    }
}

QColor StrengthGauge::labelColor() const { return empty_ ? scope_.tokens().textMuted : levelColor(); }

QString StrengthGauge::levelText() const
{
    const AppLocalizations &l10n = scope_.l10n();
    switch (estimate_.strength) {
    case Strength::veryWeak: return l10n.strengthVeryWeak();
    case Strength::weak: return l10n.strengthWeak();
    case Strength::medium: return l10n.strengthMedium();
    case Strength::good: return l10n.strengthGood();
    case Strength::strong: return l10n.strengthStrong();
    case Strength::excellent: return l10n.strengthExcellent();
    }
    // Reached only for a value outside the listed levels.
    return {};
}

// Bits are rounded to the nearest whole number: 41.6 shows as 42.
QString StrengthGauge::bitsText() const { return scope_.l10n().entropyBits(int(std::lround(estimate_.bits))); }

void StrengthGauge::refresh()
{
    level_->setText(levelText());
    level_->setFont(textFont(13));
    level_->setStyleSheet(QStringLiteral("color: %1;").arg(labelColor().name()));
    bits_->setText(bitsText());
    bits_->setFont(monoFont(13));
    bits_->setStyleSheet(QStringLiteral("color: %1;").arg(scope_.tokens().textMuted.name()));
    // Both labels keep their whole text: the row gives way elsewhere.
    level_->setMinimumWidth(level_->sizeHint().width());
    bits_->setMinimumWidth(bits_->sizeHint().width());
    setAccessibleName(levelText());
    setAccessibleDescription(bitsText());
    update();
}

void StrengthGauge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Segment width is what is left after the four gaps, split five ways: width 200 gives (200 -
    // 16) / 5 = 36.8.
    const qreal segment = (width() - kGap * (kSegments - 1)) / qreal(kSegments);
    for (int i = 0; i < kSegments; ++i) {
        const bool filled = i < filledSegments();
        // Each segment starts at i times segment plus gap: the third, i = 2, starts at 81.6 for
        // width 200.
        const QRectF bar(i * (segment + kGap), 0, segment, kBarHeight);
        if (filled) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(levelColor());
        } else {
            // The track colour alone nearly vanishes on a light window: a
            // hairline in `border` keeps five segments readable.
            painter.setPen(QPen(scope_.tokens().border, 1));
            // Unfilled segments are drawn half a unit inset, so the 1-unit hairline centred on the
            // edge stays inside the segment's box.
            painter.setBrush(scope_.tokens().surfaceHigh);
        }
        // A radius of 2 on a 4-unit bar rounds the ends fully.
        painter.drawRoundedRect(filled ? bar : bar.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    }
}

} // namespace tavlik
