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
    setFocusProxy(panel_->mainButton());
}

} // namespace tavlik
