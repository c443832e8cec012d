/*
 * Holds the two fixed colour sets, light and dark. Each set is built once, on first use, as a
 * function-local static and handed out by reference, so every caller shares one instance that
 * lives until program exit. of() picks a set by brightness.
 */
#include "ui/theme/tokens.h"

namespace tavlik {

namespace {

// The constants are 0xAARRGGBB; fromRgba keeps the alpha byte.
QColor argb(QRgb value) { return QColor::fromRgba(value); }

} // namespace

const TavlikTokens &TavlikTokens::light()
{
    // Positional aggregate: the 24 values fill the 24 fields of TavlikTokens in declaration order,
    // so moving a field shifts every colour after it.
    static const TavlikTokens tokens{
        argb(0xFFEDF0F3), argb(0xFFFFFFFF), argb(0xFFE3E8EE), argb(0xFFCCD4DE), argb(0xFF0D1624), argb(0xFF556174),
        argb(0xFF1D3A60), argb(0xFFFFFFFF), argb(0xFFDCE6F3), argb(0xFF8F6112), argb(0xFFC8932F), argb(0xFF17794F),
        argb(0xFFA8540A), argb(0xFFB8322A), argb(0xFFDDF0E6), argb(0xFFF8EADB), argb(0xFFF8E3E1), argb(0xFF0B7066),
        argb(0xFF4B45D6), argb(0xFF1F63D6), argb(0xFF7340D8), argb(0xFFB41E5E), argb(0xFF4A7A10), argb(0xFF4A5668),
    };
    return tokens;
}

const TavlikTokens &TavlikTokens::dark()
{
    static const TavlikTokens tokens{
        argb(0xFF0A1018), argb(0xFF111925), argb(0xFF182231), argb(0xFF243044), argb(0xFFE4EAF2), argb(0xFF8E9BB0),
        argb(0xFF93B7E6), argb(0xFF0A1627), argb(0xFF1A2B44), argb(0xFFE2B458), argb(0xFFE2B458), argb(0xFF4CC38A),
        argb(0xFFF0A146), argb(0xFFF2786D), argb(0xFF12301F), argb(0xFF372712), argb(0xFF3A1C1C), argb(0xFF3CCFBC),
        argb(0xFFA9B2FF), argb(0xFF82B2FF), argb(0xFFC3AEFF), argb(0xFFF58BB8), argb(0xFFA7DB55), argb(0xFFC2CCDA),
    };
    return tokens;
}

const TavlikTokens &TavlikTokens::of(Brightness brightness)
{
    // Any brightness other than dark yields the light set.
    return brightness == Brightness::dark ? dark() : light();
}

} // namespace tavlik
