#pragma once

#include "core/app_model/platform.h"
#include "core/clock.h"
#include "core/crypto/kdf_params.h"
#include "core/secure_store/secure_store.h"
#include "ui/app_scope/app_scope.h"

#include <QStringList>

#include <functional>
#include <optional>

class QMainWindow;

namespace tavlik {

class ColorSchemeSource;
class DeepLinks;
class DocumentOutput;
class SessionLockEvents;

inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 820;
inline constexpr int kWindowMinWidth = 720;
inline constexpr int kWindowMinHeight = 560;

// The platform services the host provides. The last four may be missing:
// no print or save, no deep links, no desktop colour scheme, no session
// locks.
struct HostServices {
    PreferenceStore &preferences;
    Clipboard &clipboard;
    SecureStore &secure;
    BiometricPrompt biometricPrompt;
    DocumentOutput *documents = nullptr;
    DeepLinks *links = nullptr;
    ColorSchemeSource *colorScheme = nullptr;
    SessionLockEvents *sessionLock = nullptr;
};

// What tests and tools change about the running app; defaults are the real
// ones (system clock, Qt timers, the public breach service, the system's
// languages, the default key derivation).
struct AppOptions {
    const Clock *clock = nullptr;
    Scheduler *scheduler = nullptr;
    BreachLookup breachLookup;
    std::optional<QStringList> systemLanguages;
    std::optional<KdfParams> kdf;
    // Whether the desktop has a system tray (unset: ask Qt), and how the
    // tray's "Quit" ends the app (unset: the application's quit).
    std::optional<bool> systemTray;
    std::function<void()> quit;
};

// Title, size, minimum size, centred on its screen.
void prepareWindow(QMainWindow &window);

// The app's entry: prepares and shows the window, opens "vault.json" in the
// application-support directory, starts the app model and puts the app's
// interface into the window. The app lives as long as the window.
void startApp(QMainWindow &window, HostServices services, AppOptions options = {});

} // namespace tavlik
