/*
 * Implements Clock with the computer's UTC time, handing out one shared instance for the whole
 * process.
 */
#include "core/clock.h"

namespace tavlik {

namespace {

class SystemClock final : public Clock {
public:
    Timestamp now() const override { return nowUtc(); }
};

} // namespace

const Clock &systemClock()
{
    static const SystemClock clock;
    return clock;
}

} // namespace tavlik
