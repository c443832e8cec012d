#pragma once

#include "ui/screens/screen.h"

class QLabel;

namespace tavlik {

class TitleBar;

// What stands where a screen of a later version will be: its title and a
// clear note. As a page it has a back control; as a tab body it has none.
class PlaceholderBody : public QWidget {
    Q_OBJECT
public:
    PlaceholderBody(AppScope &scope, std::function<QString()> title, QWidget *parent = nullptr);

private:
    void refresh();

    AppScope &scope_;
    std::function<QString()> title_;
    QLabel *heading_;
    QLabel *note_;
};

class PlaceholderScreen : public Screen {
    Q_OBJECT
public:
    PlaceholderScreen(AppScope &scope, std::function<QString()> title, QWidget *parent = nullptr);
};

} // namespace tavlik
