#pragma once

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;

namespace tavlik {

class AppScope;
class IconButton;

// The bar above a pushed screen: a back control (closes the page) and the
// title, left-aligned in the display face; both follow theme and language.
class TitleBar : public QWidget {
    Q_OBJECT
public:
    TitleBar(AppScope &scope, std::function<QString()> title, bool withBack, QWidget *parent = nullptr);
    QString title() const;
    IconButton *backButton() const { return back_; }
    // A widget before the title (after the back control), and one at the end.
    void addLeading(QWidget *widget, int gap);
    void addTrailing(QWidget *widget);

signals:
    void backRequested();

private:
    void restyle();

    AppScope &scope_;
    std::function<QString()> titleText_;
    QLabel *title_;
    QHBoxLayout *row_;
    IconButton *back_ = nullptr;
};

} // namespace tavlik
