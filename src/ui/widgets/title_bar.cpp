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
      title_(new QLabel(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 16, 8);
    row->setSpacing(8);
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

QString TitleBar::title() const { return title_->text(); }

void TitleBar::restyle()
{
    title_->setText(titleText_ ? titleText_() : QString());
    applyTextStyle(title_, archivo(20, 700, 112).withColor(scope_.tokens().text));
    if (back_)
        back_->setTip(scope_.l10n().back());
}

} // namespace tavlik
