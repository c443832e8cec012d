/*
 * A tool button showing one named icon tinted for the theme. restyle rebuilds the QIcon from the
 * name, the tone's colour and a border-coloured disabled pixmap. It runs at construction, on each
 * theme change and whenever the name or tone changes.
 */
#include "ui/widgets/icon_button.h"

#include "ui/app_scope/app_scope.h"
#include "ui/theme/icons.h"

namespace tavlik {

IconButton::IconButton(AppScope &scope, QString icon, QString tooltip, QWidget *parent)
    : QToolButton(parent),
      scope_(scope),
      icon_(std::move(icon))
{
    setLook(this, looks::iconButton);
    setIconSize(QSize(20, 20));
    setCursor(Qt::PointingHandCursor);
    setTip(tooltip);
    restyle();
    connect(&scope_, &AppScope::themeChanged, this, &IconButton::restyle);
}

void IconButton::setIconName(const QString &icon)
{
    // An unchanged name skips the retint.
    if (icon == icon_)
        return;
    icon_ = icon;
    restyle();
}

void IconButton::setTip(const QString &tooltip)
{
    setToolTip(tooltip);
    setAccessibleName(tooltip);
}

void IconButton::setTone(Tone tone)
{
    tone_ = tone;
    restyle();
}

QColor IconButton::glyphColor() const
{
    switch (tone_) {
    case Tone::text: return scope_.tokens().text;
    case Tone::accent: return scope_.tokens().accent;
    // muted leaves the switch and gets textMuted below.
    case Tone::muted: break;
    }
    return scope_.tokens().textMuted;
}

void IconButton::restyle()
{
    QIcon icon = tintedQIcon(icon_, glyphColor(), 20);
    // The disabled pixmap sits in the same QIcon, so Qt picks it by state without a restyle on
    // enable or disable.
    icon.addPixmap(tintedIcon(icon_, scope_.tokens().border, 20), QIcon::Disabled);
    setIcon(icon);
}

} // namespace tavlik
