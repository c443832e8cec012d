#pragma once

#include <QStringView>

namespace tavlik {

// In increasing order; the gauge fills one segment per level.
enum class Strength { veryWeak, weak, medium, good, strong, excellent };

struct EntropyEstimate {
    double bits = 0;
    Strength strength = Strength::veryWeak;
};

// The level of an estimate: each bound (28, 40, 60, 80, 100 bits) belongs to
// the higher level.
Strength strengthForBits(double bits);

// A quick estimate over UTF-16 code units: character-pool size times an
// effective length in which repeated or neighbouring characters count half.
EntropyEstimate estimateEntropy(QStringView password);

} // namespace tavlik
