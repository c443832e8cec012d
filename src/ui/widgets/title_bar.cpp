#include "ui/widgets/title_bar.h"

#include "ui/app_scope/app_scope.h"
#include "ui/widgets/icon_button.h"

#include <QHBoxLayout>
#include <QLabel>

namespace tavlik {

TitleBar::TitleBar(AppScope &scope, QString title, bool withBack, QWidget *parent)
    : QWidget(parent), scope_(scope), title_(new QLabel(std::move(title), this)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 16, 8);
    row->setSpacing(8);
    if (withBack) {
        back_ = new IconButton(scope, QStringLiteral("arrow_back"), QString(), this);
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

void TitleBar::setTitle(const QString &title) { title_->setText(title); }

void TitleBar::restyle() {
    applyTextStyle(title_, archivo(20, 700, 112).withColor(scope_.tokens().text));
    // The catalogue has no "back" text; Qt's own translation of it follows the language.
    if (back_) back_->setTip(tr("Back"));
}

} // namespace tavlik
