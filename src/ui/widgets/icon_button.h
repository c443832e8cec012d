#pragma once

#include <QToolButton>

namespace tavlik {

class AppScope;

// A round icon button whose glyph follows the theme: `textMuted` in lists and
// rows, `text` in title bars.
class IconButton : public QToolButton {
    Q_OBJECT
public:
    IconButton(AppScope &scope, QString icon, QString tooltip, QWidget *parent = nullptr);
    void setIconName(const QString &icon);
    const QString &iconName() const { return icon_; }
    // The tooltip doubles as the accessible name.
    void setTip(const QString &tooltip);
    enum class Tone { muted, text, accent };
    void setTone(Tone tone);
    Tone tone() const { return tone_; }
    // The colour the glyph is drawn in now.
    QColor glyphColor() const;

private:
    void restyle();

    AppScope &scope_;
    QString icon_;
    Tone tone_ = Tone::muted;
};

} // namespace tavlik
