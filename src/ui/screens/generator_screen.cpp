#include "ui/screens/generator_screen.h"

#include "ui/screens/generator_panel.h"
#include "ui/widgets/button.h"
#include "ui/widgets/centered_column.h"
#include "ui/widgets/title_bar.h"

#include <QVBoxLayout>

namespace tavlik {

GeneratorScreen::GeneratorScreen(AppScope &scope, QWidget *parent)
    : Screen(scope, parent),
      panel_(new GeneratorPanel(scope, false, GeneratorMode::password))
{
    auto *body = new CenteredColumn(560, this);
    body->column()->addWidget(panel_);
    setContent(body, new TitleBar(
                         scope, [this] { return l10n().generatorTitle(); }, false, this));
}

// A focus proxy would move the button in the Tab chain; the focus goes there
// when the tab shows instead.
void GeneratorScreen::shown() { panel_->mainButton()->setFocus(Qt::OtherFocusReason); }

} // namespace tavlik
