/*
 * Picks the kind of layer for a choice from the host's current width and sets up the panel's
 * column layout.
 */
#include "ui/widgets/bottom_sheet.h"

#include "ui/app_scope/app_scope.h"

#include <QVBoxLayout>

namespace tavlik {

ChoiceLayer dialogOrSheet(AppScope &scope, QWidget *host, int dialogWidth)
{
    // Decided once, at call time; e.g. a host 839 wide gets a sheet and one 840 wide gets a
    // dialog, and a later resize does not switch.
    const bool dialog = host->width() >= 840;
    Overlay *layer = dialog ? new Overlay(scope, host, Overlay::Placement::centre) : new BottomSheet(scope, host);
    layer->setDialogWidth(dialogWidth);
    auto *column = new QVBoxLayout(layer->panel());
    // The sheet's top margin is only 12 because the drag handle and the 12 spacing below it fill
    // the rest.
    column->setContentsMargins(24, dialog ? 24 : 12, 24, 24);
    column->setSpacing(12);
    if (!dialog) {
        auto *handle = new QFrame(layer->panel());
        handle->setObjectName(QStringLiteral("dragHandle"));
        handle->setFixedSize(32, 4);
        // The handle's colour is read once here from the current tokens.
        handle->setStyleSheet(QStringLiteral("QFrame#dragHandle { background: %1; border-radius: 2px; }")
                                  .arg(scope.tokens().border.name()));
        column->addWidget(handle, 0, Qt::AlignHCenter);
    }
    return {layer, column, dialog};
}

} // namespace tavlik
