#pragma once

#include <QWidget>

class QLabel;

namespace tavlik {

class AppScope;
class IconButton;

// The bar above a pushed screen: a back control (closes the page) and the
// title, left-aligned in the display face.
class TitleBar : public QWidget {
    Q_OBJECT
public:
    TitleBar(AppScope &scope, QString title, bool withBack, QWidget *parent = nullptr);
    void setTitle(const QString &title);
    IconButton *backButton() const { return back_; }

signals:
    void backRequested();

private:
    void restyle();

    AppScope &scope_;
    QLabel *title_;
    IconButton *back_ = nullptr;
};

} // namespace tavlik
