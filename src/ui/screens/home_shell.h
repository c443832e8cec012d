#pragma once

#include "ui/screens/screen.h"

#include <QFrame>

#include <array>

class QAbstractButton;
class QStackedWidget;
class QToolButton;

namespace tavlik {

class IconButton;
class NavigationBar;
class WarningBox;

// The unlocked vault's frame: four tabs kept alive, a navigation rail with
// the lock button from 600 pixels wide, a bottom bar below, and Ctrl+L.
class HomeShell : public Screen {
    Q_OBJECT
public:
    static constexpr int kRailMinWidth = 600;
    static constexpr int kTabCount = 4;

    explicit HomeShell(AppScope &scope, QWidget *parent = nullptr);

    int selectedTab() const { return selected_; }
    void selectTab(int index);
    QWidget *tab(int index) const;
    bool railShown() const;
    IconButton *lockButton() const { return lock_; }
    // The offer of a new recovery kit, shown while a kit is unconfirmed.
    WarningBox *kitPrompt() const { return kitPrompt_; }
    NavigationBar *rail() const { return rail_; }
    NavigationBar *bottomBar() const { return bottomBar_; }
    // The selected tab takes the keyboard focus (so Ctrl+L works at once).
    void shown() override;

protected:
    void refresh() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeNavigation();
    static QCoro::Task<> makeNewKit(QPointer<HomeShell> self);

    int selected_ = 0;
    QStackedWidget *tabs_;
    NavigationBar *rail_;
    NavigationBar *bottomBar_;
    QWidget *railPanel_;
    QWidget *divider_;
    IconButton *lock_;
    WarningBox *kitPrompt_;
    bool makingKit_ = false;
};

// The tab buttons, as a vertical rail or a horizontal bar.
class NavigationBar : public QFrame {
    Q_OBJECT
public:
    NavigationBar(AppScope &scope, Qt::Orientation orientation, QWidget *parent = nullptr);
    void setSelected(int index);
    QAbstractButton *button(int index) const;
    // The icon the tab's button shows now (the filled form while selected).
    QString iconName(int index) const;

signals:
    void chosen(int index);

private:
    void refresh();

    AppScope &scope_;
    Qt::Orientation orientation_;
    int selected_ = 0;
    QList<QToolButton *> buttons_;
};

} // namespace tavlik
