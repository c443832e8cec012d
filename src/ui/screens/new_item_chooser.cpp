/*
 * Asks the user to pick one item type. chooseNewItemType builds a dialog or a sheet through
 * dialogOrSheet and adds one TypeChoiceRow per entry of kAllItemTypes. Clicking a row finishes the
 * layer with that type as an integer, and the awaited result is turned back into an ItemType, or
 * into nothing when dismissed.
 */
#include "ui/screens/new_item_chooser.h"

#include "l10n/texts.h"
#include "ui/app_scope/app_scope.h"
#include "ui/theme/fonts.h"
#include "ui/widgets/bottom_sheet.h"
#include "ui/widgets/category_badge.h"
#include "ui/widgets/row_highlight.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tavlik {

TypeChoiceRow::TypeChoiceRow(AppScope &scope, ItemType type, QWidget *parent)
    : PressableRow(parent),
      scope_(scope),
      type_(type)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Repaints on a theme change; the label and accessible name are set now and again on each
    // language change.
    connect(&scope_, &AppScope::themeChanged, this, qOverload<>(&QWidget::update));
    const auto relabel = [this] {
        setText(categoryLabel(type_, scope_.l10n()));
        setAccessibleName(text());
    };
    connect(&scope_, &AppScope::languageChanged, this, relabel);
    relabel();
}

void TypeChoiceRow::paintEvent(QPaintEvent *)
{
    const TavlikTokens &t = scope_.tokens();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Highlighted while hovered or pressed, and ringed while focused.
    paintRowHighlight(painter, rect(), t, underMouse() || isDown(), hasFocus());
    const QRect badge(8, (height() - 36) / 2, 36, 36);
    CategoryBadge::paint(painter, badge, type_, t, devicePixelRatioF());
    painter.setFont(textFont(15, 600));
    painter.setPen(t.text);
    // The label starts 15 pixels after the 36-pixel badge and ends 8 pixels before the right edge,
    // elided to fit.
    const QRect label(badge.right() + 15, 0, width() - badge.right() - 23, height());
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(text(), Qt::ElideRight, label.width()));
}

void TypeChoiceRow::keyPressEvent(QKeyEvent *event)
{
    // Up and Down move the focus along the tab order between rows; every other key goes to
    // PressableRow.
    switch (event->key()) {
    case Qt::Key_Down: focusNextPrevChild(true); return;
    case Qt::Key_Up: focusNextPrevChild(false); return;
    default: PressableRow::keyPressEvent(event);
    }
}

QCoro::Task<std::optional<ItemType>> chooseNewItemType(AppScope &scope, QWidget *host)
{
    const ChoiceLayer choice = dialogOrSheet(scope, host, 400);
    Overlay *layer = choice.layer;
    layer->setObjectName(QStringLiteral("newItemChooser"));
    choice.column->addWidget(layer->dialogTitle([&scope] { return scope.l10n().newItem(); }));
    choice.column->setSpacing(4);
    TypeChoiceRow *first = nullptr;
    for (const ItemType type : kAllItemTypes) {
        auto *row = new TypeChoiceRow(scope, type, layer->panel());
        // The layer ends with the type as an integer, which is turned back into an ItemType below.
        QObject::connect(row, &QAbstractButton::clicked, layer, [layer, type] { layer->finish(int(type)); });
        choice.column->addWidget(row);
        if (!first)
            first = row;
    }
    // The first row is handed to open.
    layer->open(first);
    QCoro::Task<int> waiting = layer->result();
    const int result = co_await waiting;
    // Dismissal gives no type; any other result comes from a row's click and is a type's integer.
    if (result == Overlay::kDismissed)
        co_return std::nullopt;
    co_return ItemType(result);
}

} // namespace tavlik
