#pragma once

#include <QFont>
#include <QString>

namespace tavlik {

// The shipped families (static instances in the resources; see
// scripts/assets/make_fonts.sh).
inline constexpr char kTextFamily[] = "Atkinson Hyperlegible Next";
inline constexpr char kMonoFamily[] = "Atkinson Hyperlegible Mono";

// Registers the shipped fonts with Qt once; true when every file loaded.
bool registerTavlikFonts();

// A font of the text or mono family at a pixel size and weight (1–1000).
QFont textFont(qreal pixelSize, int weight = 400);
QFont monoFont(qreal pixelSize, int weight = 400);
// Archivo at the shipped (width, weight) instance nearest to the request:
// widths 100, 104, 112 and 125 are separate families "Archivo <width>".
QFont archivoFont(qreal pixelSize, int weight, int width);

} // namespace tavlik
