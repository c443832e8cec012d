#pragma once

class QMainWindow;

namespace tavlik {

inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 820;
inline constexpr int kWindowMinWidth = 720;
inline constexpr int kWindowMinHeight = 560;

// The app's entry: prepares the host's main window (title, size, minimum size,
// centred on its screen) and puts the app's interface into it.
void startApp(QMainWindow &window);

} // namespace tavlik
