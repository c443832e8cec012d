/*
 * Builds one complete theme from a brightness: it picks the token set, derives the colour roles,
 * the text scale and a QPalette from it, and fills the style sheet's "@name" placeholders with the
 * set's colours as hex strings. The sheet styles most component looks through attribute selectors
 * on the dynamic property "tavlik", so a widget only gets a look once setLook has set that
 * property and re-polished it. Each call builds everything afresh; nothing is cached here.
 */
#include "ui/theme/theme.h"

#include <QStyle>
#include <QWidget>

namespace tavlik {

namespace {

// HexRgb yields "#rrggbb" with no alpha, so the style sheet sees every token as opaque.
QString hex(const QColor &color) { return color.name(QColor::HexRgb); }

// Aggregate initialisation is positional: the 13 values fill the 13 ColorRoles fields in
// declaration order, so secondary and focus both take `accent`, onSecondary takes `onPrimary`,
// onSurface takes `text`, and outline and outlineVariant both take `border`.
ColorRoles rolesOf(const TavlikTokens &t, Brightness brightness)
{
    // onError is the only role not read from the token set; it is a fixed value chosen by
    // brightness, shared with the style sheet's "@onError".
    const QColor onError =
        brightness == Brightness::light ? QColor::fromRgba(0xFFFFFFFF) : QColor::fromRgba(0xFF1A0505);
    // Reordering the fields of ColorRoles would silently hand these colours to other roles.
    return {t.primary, t.onPrimary,   t.accent, t.onPrimary, t.danger,     onError, t.surface,
            t.text,    t.surfaceHigh, t.border, t.border,    t.background, t.accent};
}

// Active and Inactive get identical colours, so a window looks the same when it loses focus.
QPalette paletteOf(const TavlikTokens &t)
{
    QPalette p;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, t.background);
        p.setColor(group, QPalette::WindowText, t.text);
        p.setColor(group, QPalette::Base, t.surface);
        p.setColor(group, QPalette::AlternateBase, t.surfaceHigh);
        p.setColor(group, QPalette::Text, t.text);
        p.setColor(group, QPalette::PlaceholderText, t.textMuted);
        p.setColor(group, QPalette::Button, t.surface);
        p.setColor(group, QPalette::ButtonText, t.text);
        p.setColor(group, QPalette::BrightText, t.onPrimary);
        p.setColor(group, QPalette::Highlight, t.primary);
        p.setColor(group, QPalette::HighlightedText, t.onPrimary);
        p.setColor(group, QPalette::Link, t.primary);
        // Tooltips invert text and surface, matching the QToolTip rule of the style sheet.
        p.setColor(group, QPalette::ToolTipBase, t.text);
        p.setColor(group, QPalette::ToolTipText, t.surface);
        // The bevel roles are flattened onto surfaceHigh and border, so styles that shade frames
        // draw them in the theme's line colour.
        p.setColor(group, QPalette::Light, t.surfaceHigh);
        p.setColor(group, QPalette::Mid, t.border);
        p.setColor(group, QPalette::Dark, t.border);
        p.setColor(group, QPalette::Shadow, t.border);
    }
    // Only six roles of the Disabled group are set: text roles turn muted while the backgrounds
    // stay as when enabled; the other disabled roles stay as the default-constructed palette has
    // them.
    p.setColor(QPalette::Disabled, QPalette::WindowText, t.textMuted);
    p.setColor(QPalette::Disabled, QPalette::Text, t.textMuted);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, t.textMuted);
    p.setColor(QPalette::Disabled, QPalette::Window, t.background);
    p.setColor(QPalette::Disabled, QPalette::Base, t.surface);
    p.setColor(QPalette::Disabled, QPalette::Button, t.surface);
    return p;
}

// Fills "@token" placeholders with the colours of the set.
QString fill(QString sheet, const TavlikTokens &t, Brightness brightness)
{
    // QString::replace is a plain substring replace, so a name that is a prefix of another must
    // come after it: "@surfaceHigh" before "@surface", "@textMuted" before "@text", "@primarySoft"
    // before "@primary". Otherwise "@surfaceHigh" would turn into the surface hex followed by
    // "High". The message bar is dark on light themes: it takes `text` as background with white
    // text there, and `surfaceHigh` with `text` on dark.
    const std::pair<const char *, QColor> names[] = {
        {"@background", t.background},
        {"@surfaceHigh", t.surfaceHigh},
        {"@surface", t.surface},
        {"@border", t.border},
        {"@textMuted", t.textMuted},
        {"@text", t.text},
        {"@primarySoft", t.primarySoft},
        {"@primary", t.primary},
        {"@onPrimary", t.onPrimary},
        {"@accent", t.accent},
        {"@danger", t.danger},
        {"@onError", rolesOf(t, brightness).onError},
        {"@barBackground", brightness == Brightness::light ? t.text : t.surfaceHigh},
        {"@barText", brightness == Brightness::light ? QColor(Qt::white) : t.text},
    };
    // Each name is replaced at every occurrence; a placeholder missing from this table stays in
    // the sheet as literal text.
    for (const auto &[name, color] : names)
        sheet.replace(QLatin1StringView(name), hex(color));
    return sheet;
}

// Ordinary literals only: moc misreads raw strings with braces.
const char *const kStyleSheet =
    "QWidget { color: @text; }\n"
    "QMainWindow, QDialog { background: @background; }\n"
    "QToolTip { background: @text; color: @surface; border: none; padding: 4px 8px; border-radius: 6px; }\n"
    // buttons: every look is 44 high with its 1-unit border (transparent
    // where the look has none); focus trades one unit of padding for a
    // 2-unit ring, so nothing moves. The focus rules come last and name every
    // look, so no look's own border can hide the ring.
    "QPushButton { min-height: 40px; min-width: 62px; border-radius: 10px; padding: 1px 18px;"
    " font-size: 15px; font-weight: 600; background: transparent; border: 1px solid @border; color: @text; }\n"
    "QPushButton[tavlik=\"filled\"] { background: @primary; color: @onPrimary; border: 1px solid @primary; }\n"
    "QPushButton[tavlik=\"danger\"] { background: @danger; color: @onError; border: 1px solid @danger; }\n"
    "QPushButton[tavlik=\"filled\"]:disabled, QPushButton[tavlik=\"danger\"]:disabled"
    " { background: @surfaceHigh; color: @textMuted; border: 1px solid @surfaceHigh; }\n"
    "QPushButton[tavlik=\"outlined\"] { background: transparent; color: @text; border: 1px solid @border; }\n"
    "QPushButton[tavlik=\"outlined\"]:disabled { color: @textMuted; }\n"
    "QPushButton[tavlik=\"text\"] { background: transparent; color: @primary; border: 1px solid transparent;"
    " min-width: 42px; padding: 1px 10px; font-size: 14px; }\n"
    "QPushButton[tavlik=\"text\"]:disabled { color: @textMuted; }\n"
    "QPushButton[tavlik=\"segment\"] { background: transparent; color: @text; border: 1px solid @border;"
    " font-size: 14px; padding: 1px 12px; min-width: 42px; }\n"
    "QPushButton[tavlik=\"segment\"]:checked { background: @primarySoft; border: 1px solid @primary; }\n"
    "QPushButton:hover { background: @primarySoft; }\n"
    "QPushButton[tavlik=\"filled\"]:hover { background: @primary; }\n"
    "QPushButton[tavlik=\"danger\"]:hover { background: @danger; }\n"
    "QPushButton:focus, QPushButton[tavlik=\"filled\"]:focus, QPushButton[tavlik=\"danger\"]:focus,"
    " QPushButton[tavlik=\"outlined\"]:focus { border: 2px solid @accent; padding: 0 17px; }\n"
    "QPushButton[tavlik=\"text\"]:focus { border: 2px solid @accent; padding: 0 9px; }\n"
    "QPushButton[tavlik=\"segment\"]:focus { border: 2px solid @accent; padding: 0 11px; }\n"
    "QToolButton[tavlik=\"icon\"] { background: transparent; border: none; border-radius: 20px;"
    " min-width: 40px; min-height: 40px; }\n"
    "QToolButton[tavlik=\"icon\"]:hover { background: @primarySoft; }\n"
    "QToolButton[tavlik=\"icon\"]:focus { border: 2px solid @accent; }\n"
    // text inputs: 1 unit of border, 2 units in the focus colour when focused
    // (padding shrinks by one so the text does not move)
    "QLineEdit, QPlainTextEdit, QTextEdit { background: @surface; color: @text;"
    " border: 1px solid @border; border-radius: 10px; padding: 12px 14px;"
    " selection-background-color: @primarySoft; selection-color: @text; }\n"
    "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 2px solid @accent; padding: 11px 13px; }\n"
    // disabled inputs sink into the window and mute their text
    "QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled { background: @background; color: @textMuted; }\n"
    // surfaces
    "QFrame[tavlik=\"card\"] { background: @surface; border: 1px solid @border; border-radius: 12px; }\n"
    "QFrame[tavlik=\"dialog\"] { background: @surface; border: none; border-radius: 20px; }\n"
    "QFrame[tavlik=\"sheet\"] { background: @surface; border: none; border-top-left-radius: 20px;"
    " border-top-right-radius: 20px; border-bottom-left-radius: 0; border-bottom-right-radius: 0; }\n"
    "QFrame[tavlik=\"messageBar\"] { background: @barBackground; border: none; border-radius: 10px; }\n"
    "QFrame[tavlik=\"messageBar\"] QLabel { color: @barText; font-size: 14px; }\n"
    "QFrame[tavlik=\"navigationBar\"] { background: @surface; border: none; border-top: 1px solid @border; }\n"
    "QFrame[tavlik=\"divider\"] { background: @border; border: none; min-height: 1px; max-height: 1px; }\n"
    // choices
    "QCheckBox { spacing: 8px; }\n"
    // sliders: a 4-unit track, the travelled part in `primary`, a round handle
    "QSlider::groove:horizontal { height: 4px; background: @surfaceHigh; border-radius: 2px; }\n"
    "QSlider::sub-page:horizontal { background: @primary; border-radius: 2px; }\n"
    "QSlider::handle:horizontal { background: @primary; width: 18px; height: 18px; margin: -7px 0;"
    " border-radius: 9px; }\n"
    "QSlider::handle:horizontal:focus { border: 2px solid @accent; width: 14px; height: 14px; }\n"
    "QComboBox { background: @surface; border: 1px solid @border; border-radius: 10px; padding: 6px 12px;"
    " min-height: 28px; }\n"
    "QComboBox:focus { border: 2px solid @accent; }\n"
    "QComboBox QAbstractItemView { background: @surface; border: 1px solid @border;"
    " selection-background-color: @primarySoft; selection-color: @text; }\n"
    "QScrollArea { background: transparent; border: none; }\n"
    "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }\n"
    "QScrollBar::handle:vertical { background: @border; border-radius: 3px; min-height: 24px; }\n"
    "QScrollBar:horizontal { background: transparent; height: 8px; margin: 2px; }\n"
    "QScrollBar::handle:horizontal { background: @border; border-radius: 2px; min-width: 24px; }\n"
    "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }\n"
    "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n"
    "QProgressBar { background: @surfaceHigh; border: none; border-radius: 2px; max-height: 4px; }\n"
    "QProgressBar::chunk { background: @accent; border-radius: 2px; }\n";

} // namespace

// The token set is copied into the theme by value, so the theme keeps its own colours even though
// the source sets are shared statics.
TavlikTheme buildTavlikTheme(Brightness brightness)
{
    // A reference to a function-local static set that lives for the whole program.
    const TavlikTokens &tokens = TavlikTokens::of(brightness);
    // Positional aggregate: the values follow the field order of TavlikTheme.
    return {brightness,
            tokens,
            rolesOf(tokens, brightness),
            textScale(tokens),
            paletteOf(tokens),
            fill(QString::fromLatin1(kStyleSheet), tokens, brightness)};
}

// The property value is compared as a string by selectors such as [tavlik="filled"]; `widget` must
// not be null, as it is dereferenced unconditionally.
void setLook(QWidget *widget, const char *look)
{
    widget->setProperty("tavlik", QString::fromLatin1(look));
    // Qt does not re-evaluate property selectors when a dynamic property changes, so the style is
    // removed and reapplied for the new look to take effect.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace tavlik
