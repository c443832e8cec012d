/*
 * Opens a centred overlay with an address field, a Cancel and a Save button, and suspends until
 * the overlay finishes. Save or Return hands the text to the model; an InvalidArgument from it
 * shows a message and leaves the dialog open, while Cancel finishes with 0.
 */
#include "ui/screens/server_address_dialog.h"

#include "core/api/api_client.h"
#include "core/errors.h"
#include "ui/app_scope/app_scope.h"
#include "ui/widgets/button.h"
#include "ui/widgets/overlay.h"

#include <QLabel>
#include <QLineEdit>

namespace tavlik {

QCoro::Task<> editServerAddress(AppScope &scope, QPointer<QWidget> host)
{
    if (!host)
        co_return;
    auto *layer = new Overlay(scope, host.data(), Overlay::Placement::centre);
    layer->setObjectName(QStringLiteral("serverDialog"));
    auto *field = new QLineEdit(layer->panel());
    field->setObjectName(QStringLiteral("serverField"));
    field->setPlaceholderText(api::defaultServiceAddress());
    field->setAccessibleName(scope.l10n().settingsServerAddress());
    field->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    // The field stays empty while the default address is in use, so the placeholder shows it
    // instead.
    if (scope.model().serverUrl() != api::defaultServiceAddress())
        field->setText(scope.model().serverUrl());
    auto *cancel = new Button(scope, {}, looks::textButton, layer->panel());
    auto *save = new Button(scope, {}, looks::filledButton, layer->panel());
    layer->bindText(cancel, [&scope] { return scope.l10n().cancel(); });
    layer->bindText(save, [&scope] { return scope.l10n().save(); });
    layer->layOutQuestion(layer->dialogTitle([&scope] { return scope.l10n().settingsServer(); }),
                          layer->dialogBody([&scope] { return scope.l10n().settingsServerHint(); }), field, cancel,
                          save);
    // Captures scope by reference, so the scope must outlive the overlay.
    const auto keep = [layer, field, &scope] {
        try {
            scope.model().setServerUrl(field->text());
            // Reached only when setServerUrl did not throw.
            layer->finish(1);
        } catch (const InvalidArgument &) {
            scope.showMessage(scope.l10n().settingsServerInvalid());
        }
    };
    QObject::connect(save, &QPushButton::clicked, layer, keep);
    QObject::connect(field, &QLineEdit::returnPressed, layer, keep);
    QObject::connect(cancel, &QPushButton::clicked, layer, [layer] { layer->finish(0); });
    layer->open(field);
    QCoro::Task<int> waiting = layer->result();
    // The finish code is discarded; the caller only waits for the dialog to close.
    co_await waiting;
}

} // namespace tavlik
