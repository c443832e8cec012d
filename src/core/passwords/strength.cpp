/*
 * Estimates a password's entropy in bits and buckets it into a strength level. estimateEntropy
 * sizes the pool from the character classes seen and weights the length, and strengthForBits picks
 * the level.
 */
#include "core/passwords/strength.h"

#include <cmath>

namespace tavlik {

Strength strengthForBits(double bits)
{
    if (bits < 28)
        return Strength::veryWeak;
    if (bits < 40)
        return Strength::weak;
    if (bits < 60)
        return Strength::medium;
    if (bits < 80)
        return Strength::good;
    if (bits < 100)
        return Strength::strong;
    return Strength::excellent;
}

EntropyEstimate estimateEntropy(QStringView password)
{
    if (password.isEmpty())
        return {};
    bool lower = false, upper = false, digit = false, other = false;
    double effectiveLength = 0;
    char16_t previous = 0;
    for (qsizetype i = 0; i < password.size(); ++i) {
        const char16_t c = password[i].unicode();
        if (c >= u'a' && c <= u'z')
            lower = true;
        else if (c >= u'A' && c <= u'Z')
            upper = true;
        else if (c >= u'0' && c <= u'9')
            digit = true;
        else
            other = true;
        // For "abc" the effective length is 1 + 0.5 + 0.5 = 2. The pool is 26 and log2 26 ≈ 4.7,
        // giving about 9.4 bits, which is very weak.
        if (i == 0)
            effectiveLength = 1;
        else
            effectiveLength += std::abs(int(c) - int(previous)) <= 1 ? 0.5 : 1.0;
        previous = c;
    }
    const int pool = (lower ? 26 : 0) + (upper ? 26 : 0) + (digit ? 10 : 0) + (other ? 33 : 0);
    // Dividing the natural log by ln 2 gives log2 of the pool size.
    const double bits = effectiveLength * (std::log(double(pool)) / 0.6931471805599453);
    return {bits, strengthForBits(bits)};
}

} // namespace tavlik
