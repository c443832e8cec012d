/*
 * Lays out a title bar row: a back button or an 8-unit spacer, then the stretching title label.
 * Leading widgets are inserted just before the title, and trailing widgets are appended at the
 * end. restyle() re-reads the title function and re-applies the theme and back-button tip; theme
 * and language changes both call it.
 */
#include "ui/widgets/title_bar.h"

#include "ui/app_scope/app_scope.h"
#include "ui/widgets/icon_button.h"

#include <QHBoxLayout>
#include <QLabel>

namespace tavlik {

TitleBar::TitleBar(AppScope &scope, std::function<QString()> title, bool withBack, QWidget *parent)
    : QWidget(parent),
      scope_(scope),
      titleText_(std::move(title)),
      title_(new QLabel(this)),
      row_(new QHBoxLayout(this))
{
    QHBoxLayout *row = row_;
    row->setContentsMargins(8, 8, 16, 8);
    row->setSpacing(8);
    // Without a back button, an 8-unit spacer after the 8-unit left margin pushes the title
    // inward.
    if (withBack) {
        back_ = new IconButton(scope, QStringLiteral("arrow_back"), QString(), this);
        back_->setTone(IconButton::Tone::text);
        connect(back_, &QToolButton::clicked, this, &TitleBar::backRequested);
        row->addWidget(back_);
    } else {
        row->addSpacing(8);
    }
    row->addWidget(title_, 1);
    setMinimumHeight(56);
    connect(&scope_, &AppScope::themeChanged, this, &TitleBar::restyle);
    connect(&scope_, &AppScope::languageChanged, this, &TitleBar::restyle);
    restyle();
}

void TitleBar::addLeading(QWidget *widget, int gap)
{
    // The row's own spacing is part of the gap.
    auto *holder = new QWidget(this);
    auto *line = new QHBoxLayout(holder);
    // A gap of 16 with row spacing 8 gives a right margin of 8; a gap smaller than the spacing
    // clamps to 0.
    line->setContentsMargins(0, 0, std::max(0, gap - row_->spacing()), 0);
    line->addWidget(widget);
    // Each insert goes just before the title, so leading widgets appear in the order they were
    // added, after the back button.
    row_->insertWidget(row_->indexOf(title_), holder);
}

void TitleBar::addTrailing(QWidget *widget) { row_->addWidget(widget); }

QString TitleBar::title() const { return title_->text(); }

void TitleBar::restyle()
{
    // With no title function the title is left empty.
    title_->setText(titleText_ ? titleText_() : QString());
    applyTextStyle(title_, archivo(20, 700, 112).withColor(scope_.tokens().text));
    if (back_)
        back_->setTip(scope_.l10n().back());
}

} // namespace tavlik
