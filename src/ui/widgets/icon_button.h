#pragma once

#include <QToolButton>

namespace tavlik {

class AppScope;

// A round icon button whose glyph follows the theme (colour `textMuted`
// unless given a token getter).
class IconButton : public QToolButton {
    Q_OBJECT
public:
    IconButton(AppScope &scope, QString icon, QString tooltip, QWidget *parent = nullptr);
    void setIconName(const QString &icon);
    const QString &iconName() const { return icon_; }
    // The tooltip doubles as the accessible name.
    void setTip(const QString &tooltip);

private:
    void restyle();

    AppScope &scope_;
    QString icon_;
};

} // namespace tavlik
