#pragma once

#include "core/clock.h"
#include "core/ordered_map.h"
#include "core/vault/item_data.h"

#include <QString>

#include <optional>

namespace tavlik {

// Findings over the vault's passwords; each set keeps the order of discovery.
struct HealthReport {
    OrderedSet<QString> weak;   // estimated below 40 bits
    OrderedSet<QString> reused; // shared by two or more items (exact text)
    OrderedSet<QString> old;    // unchanged for more than 365 days

    bool allGood() const { return weak.isEmpty() && reused.isEmpty() && old.isEmpty(); }
};

// "password", else "passphrase", else "pin"; none when that value is empty.
std::optional<QString> passwordOf(const ItemData &item);

HealthReport analyzeHealth(const OrderedMap<QString, ItemData> &items, const Clock &clock = systemClock());

} // namespace tavlik
