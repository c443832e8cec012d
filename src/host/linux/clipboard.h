#pragma once

#include "core/app_model/platform.h"

namespace tavlik {

// The desktop clipboard. Copied secrets carry the KDE password-manager hint
// ("x-kde-passwordManagerHint" = "secret") so clipboard managers skip them.
class DesktopClipboard final : public Clipboard {
public:
    QCoro::Task<> setText(QString text) override;
};

} // namespace tavlik
