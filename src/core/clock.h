#pragma once

#include "core/timestamp.h"

namespace tavlik {

// Where "now" comes from, so that tests can fix the time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Timestamp now() const = 0;
};

// The computer's clock (UTC).
const Clock &systemClock();

} // namespace tavlik
