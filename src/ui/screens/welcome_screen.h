#pragma once

#include "ui/screens/screen.h"

class QPushButton;

namespace tavlik {

class BrandMark;

// The first screen without a vault: the brand, what Tavlik is, and the ways
// in (create a vault, or link an existing account).
class WelcomeScreen : public Screen {
    Q_OBJECT
public:
    explicit WelcomeScreen(AppScope &scope, QWidget *parent = nullptr);
    QPushButton *createButton() const { return create_; }
    QPushButton *restoreButton() const { return restore_; }
    void shown() override;

protected:
    void refresh() override;

private:
    BrandMark *brand_;
    QPushButton *create_;
    QPushButton *restore_;
};

} // namespace tavlik
