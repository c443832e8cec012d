#pragma once

#include <QPushButton>

namespace tavlik {

class AppScope;
class Spinner;

// A push button that can show work under way: disabled, with a small spinner
// and an optional busy label (none: the spinner alone).
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    BusyButton(AppScope &scope, QString label, const char *look, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    void setBusy(bool busy, const QString &busyLabel = {});
    bool busy() const { return busy_; }
    // The icon before the label (a shipped icon name), tinted like the label.
    void setIconName(const QString &icon);

private:
    void restyle();

    AppScope &scope_;
    QString label_;
    QString busyLabel_;
    QString icon_;
    const char *look_;
    bool busy_ = false;
    bool enabledBeforeBusy_ = true;
    Spinner *spinner_;
};

} // namespace tavlik
