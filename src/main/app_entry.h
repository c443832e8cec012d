#pragma once

#include "core/app_model/platform.h"
#include "core/secure_store/secure_store.h"

class QMainWindow;

namespace tavlik {

inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 820;
inline constexpr int kWindowMinWidth = 720;
inline constexpr int kWindowMinHeight = 560;

// The platform services the host provides.
struct HostServices {
    PreferenceStore &preferences;
    Clipboard &clipboard;
    SecureStore &secure;
    BiometricPrompt biometricPrompt;
};

// Title, size, minimum size, centred on its screen.
void prepareWindow(QMainWindow &window);

// The app's entry: prepares and shows the window, opens "vault.json" in the
// application-support directory, starts the app model and puts the app's
// interface into the window. The app lives as long as the window.
void startApp(QMainWindow &window, HostServices services);

} // namespace tavlik
