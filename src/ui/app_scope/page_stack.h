#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QStackedLayout;

namespace tavlik {

// A page of the app: the root's first screen, or a screen pushed above it.
class Page : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Whether the page shows anything of the vault's contents (items, keys,
    // secrets); such pages close when the vault locks.
    virtual bool showsVaultContents() const { return false; }
    // Called when the page becomes the visible one (focus, refresh).
    virtual void shown() {}
};

// The page a widget is on (dialogs opened from it go with it), else its window.
QWidget *pageOf(QWidget *widget);

// The app's pages: the first screen, chosen by the root from the vault state,
// and the screens pushed above it, which stay while the first one changes.
class PageStack : public QWidget {
    Q_OBJECT
public:
    explicit PageStack(QWidget *parent = nullptr);

    // Replaces the first screen (the old one is deleted).
    void setRoot(Page *page);
    Page *root() const { return root_; }
    void push(Page *page);
    // Replaces the top pushed page (or pushes when there is none).
    void replaceTop(Page *page);
    // Closes the top pushed page.
    void pop();
    // Closes every pushed page: the first screen shows again.
    void popToRoot();
    // Closes the pushed pages that show vault contents (at lock).
    void closeVaultPages();

    Page *top() const;
    int depth() const { return int(pushed_.size()); }
    const QList<QPointer<Page>> &pushed() const { return pushed_; }

signals:
    void changed();

private:
    void remove(Page *page);
    void showTop();

    QStackedLayout *layout_;
    Page *root_ = nullptr;
    QList<QPointer<Page>> pushed_;
};

} // namespace tavlik
