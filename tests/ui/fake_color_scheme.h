#pragma once

#include "ui/theme/color_scheme.h"

namespace tavlik::test {

// A desktop whose colour scheme the test sets.
class FakeColorScheme final : public ColorSchemeSource {
public:
    std::optional<Brightness> value;
    std::optional<Brightness> preferred() const override { return value; }
    void set(std::optional<Brightness> next)
    {
        value = next;
        emit changed();
    }
};

} // namespace tavlik::test
