#pragma once

#include "ui/widgets/pressable_row.h"

#include <functional>

namespace tavlik {

class AppScope;

// One row of a settings card, painted: a leading icon (none for an empty
// name), a title with an
// optional subtitle below it, and at the end a value (muted, monospaced), a
// chevron, or for a radio row a check mark while checked. Its texts are
// read again with every refresh(); Enter or Space presses it.
class SettingsRow : public PressableRow {
    Q_OBJECT
public:
    enum class Trailing { chevron, value, check, none };
    static constexpr int kHeight = 56;
    static constexpr int kHeightWithSubtitle = 64;

    SettingsRow(AppScope &scope, QString iconName, std::function<QString()> title, Trailing trailing,
                QWidget *parent = nullptr);

    // Second line under the title; empty text: none.
    void setSubtitle(std::function<QString()> subtitle) { subtitle_ = std::move(subtitle); }
    // The trailing value of a `value` row.
    void setValue(std::function<QString()> value) { value_ = std::move(value); }
    // Reads the texts again (and the checked state of a radio row is the
    // caller's, through setChecked).
    void refresh();

    QString title() const { return text(); }
    QString subtitle() const { return subtitleText_; }
    QString value() const { return valueText_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppScope &scope_;
    QString iconName_;
    std::function<QString()> title_;
    std::function<QString()> subtitle_;
    std::function<QString()> value_;
    Trailing trailing_;
    QString subtitleText_;
    QString valueText_;
};

} // namespace tavlik
