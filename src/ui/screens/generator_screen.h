#pragma once

#include "ui/screens/screen.h"

namespace tavlik {

class GeneratorPanel;

// The generator tab: its title and the panel in copy form, password mode,
// centred (at most 560 wide) and scrollable.
class GeneratorScreen : public Screen {
    Q_OBJECT
public:
    explicit GeneratorScreen(AppScope &scope, QWidget *parent = nullptr);
    GeneratorPanel *panel() const { return panel_; }
    void shown() override;

private:
    GeneratorPanel *panel_;
};

} // namespace tavlik
