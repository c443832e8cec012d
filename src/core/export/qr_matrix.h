#pragma once

#include <QString>

#include <vector>

namespace tavlik {

// A QR code's modules: error correction level M, the smallest version that
// holds the text's UTF-8 bytes.
struct QrMatrix {
    int size = 0;           // modules per side
    std::vector<bool> dark; // row by row

    bool isDark(int row, int column) const { return dark[size_t(row * size + column)]; }
};

// Throws IoError when the text does not fit any version.
QrMatrix encodeQr(const QString &text);

} // namespace tavlik
