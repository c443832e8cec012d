#pragma once

#include "core/vault/item_type.h"

#include "ui/widgets/pressable_row.h"

#include <QCoroTask>

#include <optional>

namespace tavlik {

class AppScope;

// One choice of the new-item chooser: the type's badge (36) and its label.
class TypeChoiceRow : public PressableRow {
    Q_OBJECT
public:
    TypeChoiceRow(AppScope &scope, ItemType type, QWidget *parent = nullptr);
    ItemType type() const { return type_; }
    QSize sizeHint() const override { return {320, 52}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    // Enter chooses; Up and Down move between the choices.
    void keyPressEvent(QKeyEvent *event) override;

private:
    AppScope &scope_;
    ItemType type_;
};

// Asks which kind of item to make, one row per type: a dialog titled "New
// item" (400 wide) from 840 units wide, a bottom sheet below. Gives the
// chosen type, or nothing when dismissed.
QCoro::Task<std::optional<ItemType>> chooseNewItemType(AppScope &scope, QWidget *host);

} // namespace tavlik
