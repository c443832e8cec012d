/*
 * A push button with a busy mode. In that mode it is disabled, its icon is removed and a Spinner
 * child is placed by hand over the button, before a padded busy label or alone in the middle.
 * restyle rebuilds the text, icon, spinner and accessible name from the current state and runs
 * again on every theme change.
 */
#include "ui/widgets/busy_button.h"

#include "ui/app_scope/app_scope.h"
#include "ui/theme/icons.h"
#include "ui/widgets/spinner.h"

#include <QHBoxLayout>

namespace tavlik {

BusyButton::BusyButton(AppScope &scope, QString label, const char *look, QWidget *parent)
    : QPushButton(parent), scope_(scope), label_(std::move(label)), look_(look),
      spinner_(new Spinner(18, scope.tokens().textMuted, this)) {
    setLook(this, look);
    setCursor(Qt::PointingHandCursor);
    spinner_->hide();
    connect(&scope_, &AppScope::themeChanged, this, &BusyButton::restyle);
    restyle();
}

void BusyButton::setLabel(const QString &label) {
    label_ = label;
    restyle();
}

void BusyButton::setIconName(const QString &icon) {
    icon_ = icon;
    restyle();
}

void BusyButton::setBusy(bool busy, const QString &busyLabel) {
    // A call with the current busy value changes nothing, the busy label included.
    if (busy == busy_) return;
    busy_ = busy;
    busyLabel_ = busyLabel;
    if (busy) {
        // The enabled state is saved so that ending the busy mode restores it.
        enabledBeforeBusy_ = isEnabled();
        setEnabled(false);
    } else {
        setEnabled(enabledBeforeBusy_);
    }
    restyle();
}

void BusyButton::restyle() {
    setLook(this, look_);
    // Filled and danger looks tint the icon with onPrimary; every other look uses `text`.
    const bool filled = qstrcmp(look_, looks::filledButton) == 0 || qstrcmp(look_, looks::dangerButton) == 0;
    const QColor content = filled ? scope_.tokens().onPrimary : scope_.tokens().text;
    if (busy_) {
        // The spinner stands before the busy label, or alone in the middle.
        setText(busyLabel_.isEmpty() ? QString() : QStringLiteral("      ") + busyLabel_);
        setIcon({});
        spinner_->setColor(scope_.tokens().textMuted);
        spinner_->show();
        const int textWidth = busyLabel_.isEmpty() ? 0 : fontMetrics().horizontalAdvance(text());
        // For example, with a width of 200 and a text 120 wide the spinner goes to x 40, before
        // the padding spaces. With no label and an 18 spinner, it goes to 100 − 9 = 91, centred.
        spinner_->move((width() - textWidth) / 2 - (busyLabel_.isEmpty() ? spinner_->width() / 2 : 0),
                       (height() - spinner_->height()) / 2);
    } else {
        spinner_->hide();
        setText(label_);
        setIcon(icon_.isEmpty() ? QIcon() : tintedQIcon(icon_, content, 18));
    }
    // While busy, a screen reader hears the busy label if there is one; otherwise it hears the
    // normal label.
    setAccessibleName(busy_ && !busyLabel_.isEmpty() ? busyLabel_ : label_);
}

} // namespace tavlik
