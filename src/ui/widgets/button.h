#pragma once

#include <QPushButton>

namespace tavlik {

class AppScope;
class Spinner;

// The app's push button, in one of the looks (filled, outlined, text,
// danger). It draws its own content: an optional icon at its exact size, 8
// pixels before the label, and a label elided (never clipped) when the button
// is narrower than its text. It can show work under way: disabled, with a
// small spinner and an optional busy label (none: the spinner alone). The
// label is the button's text(), so texts bound with setText follow the
// language like any other.
class Button : public QPushButton {
    Q_OBJECT
public:
    static constexpr int kIconSize = 18;
    static constexpr int kIconGap = 8;

    Button(AppScope &scope, QString label, const char *look, QWidget *parent = nullptr);

    void setLabel(const QString &label) { setText(label); }
    void setBusy(bool busy, const QString &busyLabel = {});
    bool busy() const { return busy_; }
    // The icon before the label (a shipped icon name), tinted like the label.
    void setIconName(const QString &icon);
    const QString &iconName() const { return icon_; }
    // Where the content sits: centred (default) or at the start.
    void setContentAlignment(Qt::Alignment alignment);
    // The label as drawn now (elided when the button is too narrow).
    QString shownLabel() const;
    // The width the label may take: the contents less the icon or spinner.
    int labelRoom() const { return contentArea().width() - leadWidth(); }
    // Label and icon in `danger` (a destructive text or outlined button).
    void setDanger(bool danger);
    // The colour of the label and icon in the current look and state.
    QColor contentColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void restyle();
    QRect contentArea() const;
    // The part of the content before the label: the icon or the spinner.
    int leadWidth() const;
    QString fullLabel() const { return busy_ ? busyLabel_ : text(); }
    void placeSpinner();

    AppScope &scope_;
    QString busyLabel_;
    QString icon_;
    const char *look_;
    Qt::Alignment alignment_ = Qt::AlignHCenter;
    bool busy_ = false;
    bool danger_ = false;
    bool enabledBeforeBusy_ = true;
    Spinner *spinner_;
};

} // namespace tavlik
