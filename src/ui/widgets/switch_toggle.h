#pragma once

#include <QCheckBox>

namespace tavlik {

class AppScope;

// A compact on/off switch with its label: a pill track (`primary` when on,
// `surfaceHigh` with a `border` outline when off), a round knob, and the
// accent ring when focused. A QCheckBox underneath, for keyboard and screen
// readers.
class SwitchToggle : public QCheckBox {
    Q_OBJECT
public:
    static constexpr int kTrackWidth = 36;
    static constexpr int kTrackHeight = 20;
    static constexpr int kGap = 10;

    explicit SwitchToggle(AppScope &scope, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override { return rect().contains(position); }

private:
    AppScope &scope_;
};

} // namespace tavlik
