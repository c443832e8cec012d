/*
 * Lays out the start screen as one centred column 420 wide: the brand mark, the app name in
 * capitals, a title, a muted subtitle, then two buttons. Texts and styles are passed as functions,
 * so they can be worked out again from the current language and theme. Create pushes a new
 * CreateVaultScreen onto the scope's page stack and restore pushes a new AdoptAccountScreen; each
 * click builds a fresh screen.
 */
#include "ui/screens/welcome_screen.h"

#include "ui/screens/adopt_account_screen.h"
#include "ui/screens/create_vault_screen.h"
#include "ui/theme/brand_mark.h"
#include "ui/widgets/button.h"
#include "ui/widgets/centered_column.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tavlik {

WelcomeScreen::WelcomeScreen(AppScope &scope, QWidget *parent)
    : Screen(scope, parent),
      brand_(brandMark(96)),
      create_(new Button(scope, {}, looks::filledButton, this)),
      restore_(new Button(scope, {}, looks::outlinedButton, this))
{
    auto *body = new CenteredColumn(420, this);
    QVBoxLayout *column = body->column();
    column->addWidget(brand_, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    column->addWidget(label([this] { return l10n().appName().toUpper(); },
                            [this] {
                                TextStyle style = archivo(30, 800, 125).withColor(tokens().text);
                                // The spacing is set on the font for drawing and also kept in
                                // style.spacing, the same pair that textScale sets for its display
                                // style.
                                style.font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
                                style.spacing = 0.6;
                                return style;
                            },
                            Qt::AlignCenter));
    column->addWidget(
        label([this] { return l10n().welcomeTitle(); }, [this] { return theme().text.titleLarge; }, Qt::AlignCenter));
    column->addWidget(label([this] { return l10n().welcomeSubtitle(); },
                            [this] { return theme().text.bodyMedium.withColor(tokens().textMuted); }, Qt::AlignCenter));
    column->addSpacing(16);
    bindText(create_, [this] { return l10n().welcomeCreate(); });
    bindText(restore_, [this] { return l10n().welcomeRestore(); });
    column->addWidget(create_);
    column->addWidget(restore_);

    setContent(body);

    // The lambdas call this->scope() because they run later, on each click, against the scope the
    // screen was built with.
    connect(create_, &QPushButton::clicked, this,
            [this] { this->scope().pages()->push(new CreateVaultScreen(this->scope())); });
    connect(restore_, &QPushButton::clicked, this,
            [this] { this->scope().pages()->push(new AdoptAccountScreen(this->scope())); });
}

void WelcomeScreen::shown() { create_->setFocus(); }

void WelcomeScreen::refresh() { Screen::refresh(); }

} // namespace tavlik
