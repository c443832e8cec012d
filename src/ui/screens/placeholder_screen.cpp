#include "ui/screens/placeholder_screen.h"

#include "ui/theme/icons.h"
#include "ui/widgets/centered_column.h"
#include "ui/widgets/title_bar.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tavlik {

PlaceholderBody::PlaceholderBody(AppScope &scope, std::function<QString()> title, QWidget *parent)
    : QWidget(parent),
      scope_(scope),
      title_(std::move(title)),
      heading_(new QLabel(this)),
      note_(new QLabel(this))
{
    auto *body = new CenteredColumn(440, this);
    heading_->setAlignment(Qt::AlignCenter);
    note_->setAlignment(Qt::AlignCenter);
    note_->setWordWrap(true);
    body->column()->addWidget(heading_);
    body->column()->addWidget(note_);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(body);
    // Both signals rerun refresh, which calls the title callable again, so the heading follows a
    // language switch as well as the note.
    connect(&scope_, &AppScope::themeChanged, this, &PlaceholderBody::refresh);
    connect(&scope_, &AppScope::languageChanged, this, &PlaceholderBody::refresh);
    // Called once here so the labels are filled and styled before the first show.
    refresh();
}

void PlaceholderBody::refresh()
{
    heading_->setText(title_());
    applyTextStyle(heading_, scope_.theme().text.headlineMedium);
    note_->setText(scope_.l10n().screenComingSoon());
    applyTextStyle(note_, scope_.theme().text.bodyMedium.withColor(scope_.tokens().textMuted));
}

PlaceholderScreen::PlaceholderScreen(AppScope &scope, std::function<QString()> title, QWidget *parent)
    : Screen(scope, parent)
{
    setContent(new PlaceholderBody(scope, std::move(title), this), new TitleBar(scope, {}, true, this));
}

} // namespace tavlik
