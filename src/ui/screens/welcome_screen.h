#pragma once

#include "ui/screens/screen.h"

namespace tavlik {

class Button;

class BrandMark;

// The first screen without a vault: the brand, what Tavlik is, and the ways
// in (create a vault, or link an existing account).
class WelcomeScreen : public Screen {
    Q_OBJECT
public:
    explicit WelcomeScreen(AppScope &scope, QWidget *parent = nullptr);
    Button *createButton() const { return create_; }
    Button *restoreButton() const { return restore_; }
    void shown() override;

protected:
    void refresh() override;

private:
    BrandMark *brand_;
    Button *create_;
    Button *restore_;
};

} // namespace tavlik
