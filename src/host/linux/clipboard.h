#pragma once

#include "core/app_model/platform.h"

#include <QMimeData>
#include <QObject>
#include <QPointer>

#include <functional>

namespace tavlik {

// The desktop clipboard. Copied secrets carry the KDE password-manager hint
// ("x-kde-passwordManagerHint" = "secret") so clipboard managers skip them.
//
// A wipe empties the clipboard only while it still holds our own copy. On
// Wayland the compositor ignores clipboard writes from a window without
// focus, and the countdown usually ends after the person went to another
// window: the wipe then goes through wl-copy --clear (Debian's
// wl-clipboard) when it is there, else it waits for the window to be active
// again.
class DesktopClipboard final : public QObject, public Clipboard {
    Q_OBJECT
public:
    // What the desktop does, replaceable in tests (no compositor there).
    struct Desktop {
        std::function<bool()> refusesUnfocusedWrites;     // default: running on Wayland
        std::function<bool()> focused;                    // default: the application is active
        std::function<QCoro::Task<bool>()> clearWithTool; // default: wl-copy --clear; false when missing or failing
    };
    DesktopClipboard();
    explicit DesktopClipboard(Desktop desktop);

    QCoro::Task<> setText(QString text) override;
    QCoro::Task<> wipe() override;

    // A wipe waiting for the window to be active again.
    bool wipePending() const { return pending_; }
    // The application became active (the host connects Qt's signal).
    void onFocused();

private:
    bool holdsOurCopy() const;

    Desktop desktop_;
    QPointer<QMimeData> ours_; // Qt deletes it once another program owns the clipboard
    bool pending_ = false;
};

} // namespace tavlik
