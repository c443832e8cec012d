/*
 * Shows a 32-pixel spinner centred on an otherwise empty page.
 */
#include "ui/screens/loading_page.h"

#include "ui/app_scope/app_scope.h"
#include "ui/widgets/spinner.h"

#include <QVBoxLayout>

namespace tavlik {

LoadingPage::LoadingPage(AppScope &scope, QWidget *parent) : Page(parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *spinner = new Spinner(32, scope.tokens().primary, this);
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    // The spinner's colour follows theme changes; the connection ends with the spinner.
    connect(&scope, &AppScope::themeChanged, spinner, [spinner, &scope] { spinner->setColor(scope.tokens().primary); });
}

} // namespace tavlik
