/*
 * Shows a list of options, each finishing the layer with its own value as the result code.
 * Depending on the host's width, dialogOrSheet() supplies either a titled dialog or a sheet. The
 * coroutine waits on that result and turns a dismissal into no value.
 */
#include "ui/screens/choice_picker.h"

#include "ui/app_scope/app_scope.h"
#include "ui/screens/settings_row.h"
#include "ui/widgets/bottom_sheet.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tavlik {

QCoro::Task<std::optional<int>> pickChoice(AppScope &scope, QWidget *host, QString name, QString prefix,
                                           std::function<QString()> title, QList<int> values,
                                           std::function<QString(int)> label, int current)
{
    const ChoiceLayer choice = dialogOrSheet(scope, host, 400);
    Overlay *layer = choice.layer;
    layer->setObjectName(name);
    // Only the dialog form gets a title.
    if (choice.dialog)
        choice.column->addWidget(layer->dialogTitle(title));
    choice.column->setSpacing(2);
    SettingsRow *focus = nullptr;
    for (const int value : values) {
        auto *option = new SettingsRow(
            scope, QString(), [label, value] { return label(value); }, SettingsRow::Trailing::check, layer->panel());
        option->setObjectName(prefix + QString::number(value));
        option->setChecked(value == current);
        // The value doubles as the result code, so the values must differ from
        // Overlay::kDismissed, which is read as no choice.
        QObject::connect(option, &QAbstractButton::clicked, layer, [layer, value] { layer->finish(value); });
        QObject::connect(&scope, &AppScope::languageChanged, option, [option] { option->refresh(); });
        choice.column->addWidget(option);
        // Focus goes to the first option, or to the current one if present. With values {10, 20,
        // 30} and current 20, option 20 gets focus; with current 99, option 10 does.
        if (!focus || value == current)
            focus = option;
    }
    layer->open(focus);
    QCoro::Task<int> waiting = layer->result();
    const int picked = co_await waiting;
    if (picked == Overlay::kDismissed)
        co_return std::nullopt;
    co_return picked;
}

} // namespace tavlik
