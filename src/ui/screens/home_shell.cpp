/*
 * Frames the unlocked vault: a stacked widget holds the four tab screens, created once and kept,
 * while two NavigationBar instances offer the same tabs, a vertical rail inside a panel with the
 * sync indicator and lock button, and a horizontal bottom bar. Either bar's chosen signal goes to
 * selectTab(), which switches the stack and marks the tab in both bars so the hidden one matches
 * when the width changes. placeNavigation() shows the rail or the bottom bar from the width on
 * every resize. refresh() restyles the rail panel and shows the recovery kit prompt while the kit
 * is unconfirmed, and makeNewKit() runs the kit flow once at a time.
 */
#include "ui/screens/home_shell.h"

#include "ui/screens/generator_screen.h"
#include "ui/screens/health_screen.h"
#include "ui/screens/new_kit.h"
#include "ui/screens/placeholder_screen.h"
#include "ui/screens/settings_screen.h"
#include "ui/screens/vault_screen.h"
#include "ui/screens/warning_box.h"
#include "ui/theme/icons.h"
#include "ui/widgets/button.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/sync_indicator.h"
#include "ui/widgets/tab_order.h"

#include <QBoxLayout>
#include <QStackedWidget>
#include <QToolButton>

namespace tavlik {

namespace {

// kTabs is indexed by tab position, so its order must match tabLabel() and the order the screens
// are added to the stack.
struct TabLook {
    const char *icon;
    const char *selectedIcon;
};
constexpr std::array<TabLook, HomeShell::kTabCount> kTabs{{
    {"shield", "shield-fill"},
    {"autorenew", "autorenew"},
    {"monitor_heart", "monitor_heart-fill"},
    {"settings", "settings-fill"},
}};

QString tabLabel(const AppLocalizations &l10n, int index)
{
    switch (index) {
    case 0: return l10n.tabVault();
    case 1: return l10n.tabGenerator();
    case 2: return l10n.tabHealth();
    default: return l10n.tabSettings();
    }
}

} // namespace

// Builds one checkable button per tab; the bar only reports clicks, and which one is checked comes
// from selected_.
NavigationBar::NavigationBar(AppScope &scope, Qt::Orientation orientation, QWidget *parent)
    : QFrame(parent),
      scope_(scope),
      orientation_(orientation)
{
    setObjectName(QStringLiteral("navigation"));
    setAttribute(Qt::WA_StyledBackground);
    auto *layout =
        new QBoxLayout(orientation == Qt::Vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this);
    // The rail gets room above its first button; the bottom bar stays thin.
    layout->setContentsMargins(orientation == Qt::Vertical ? QMargins(8, 16, 8, 8) : QMargins(4, 6, 4, 6));
    layout->setSpacing(orientation == Qt::Vertical ? 12 : 0);
    for (int i = 0; i < HomeShell::kTabCount; ++i) {
        auto *button = new QToolButton(this);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setIconSize(QSize(24, 24));
        button->setCursor(Qt::PointingHandCursor);
        // In the bottom bar the buttons expand to share the width equally; in the rail they keep
        // their preferred width.
        button->setSizePolicy(orientation == Qt::Vertical ? QSizePolicy::Preferred : QSizePolicy::Expanding,
                              QSizePolicy::Fixed);
        button->setMinimumSize(72, 56);
        // A click toggles the button's own check state; after a chosen handler calls
        // setSelected(), refresh() sets every check state from selected_ again.
        connect(button, &QToolButton::clicked, this, [this, i] { emit chosen(i); });
        layout->addWidget(button);
        buttons_.append(button);
    }
    // Pushes the rail's buttons to the top.
    if (orientation == Qt::Vertical)
        layout->addStretch();
    connect(&scope_, &AppScope::themeChanged, this, &NavigationBar::refresh);
    connect(&scope_, &AppScope::languageChanged, this, &NavigationBar::refresh);
    refresh();
}

QAbstractButton *NavigationBar::button(int index) const { return buttons_.at(index); }

// The index must be in 0..kTabCount - 1, as kTabs is read without a bounds check.
QString NavigationBar::iconName(int index) const
{
    const TabLook &look = kTabs[size_t(index)];
    return QString::fromLatin1(index == selected_ ? look.selectedIcon : look.icon);
}

// Emits nothing, so selectTab() can update both bars without looping back.
void NavigationBar::setSelected(int index)
{
    selected_ = index;
    refresh();
}

// Rebuilt on every theme or language change; the checked look uses the soft primary colour, the
// same as hover.
void NavigationBar::refresh()
{
    const TavlikTokens &t = scope_.tokens();
    setStyleSheet(QStringLiteral(
                      "QFrame#navigation { background: %1; border: none; }"
                      "QToolButton { border: none; border-radius: 16px; padding: 4px 8px; color: %2; font-size: 12px; }"
                      "QToolButton:checked { background: %3; color: %4; font-weight: 700; }"
                      "QToolButton:hover { background: %3; }"
                      "QToolButton:focus { border: 2px solid %5; }")
                      .arg(t.surface.name(), t.textMuted.name(), t.primarySoft.name(), t.text.name(), t.accent.name()));
    for (int i = 0; i < int(buttons_.size()); ++i) {
        const bool selected = i == selected_;
        QToolButton *button = buttons_[i];
        button->setChecked(selected);
        button->setText(tabLabel(scope_.l10n(), i));
        button->setAccessibleName(button->text());
        // The selected tab's icon is tinted primary and in its filled form; the others are muted.
        button->setIcon(tintedQIcon(iconName(i), selected ? t.primary : t.textMuted, 24));
    }
}

// The rail has no parent here; adding it to the rail panel's layout below makes the panel its
// parent.
HomeShell::HomeShell(AppScope &scope, QWidget *parent)
    : Screen(scope, parent),
      tabs_(new QStackedWidget(this)),
      rail_(new NavigationBar(scope, Qt::Vertical)),
      bottomBar_(new NavigationBar(scope, Qt::Horizontal, this)),
      railPanel_(new QWidget(this)),
      divider_(new QFrame(this)),
      lock_(new IconButton(scope, QStringLiteral("lock"), l10n().lockNow(), railPanel_)),
      kitPrompt_(new WarningBox(
          scope, [this] { return l10n().kitUnconfirmedNotice(); }, this))
{
    // The screens still to come keep their place with a placeholder.
    for (int i = 0; i < kTabCount; ++i) {
        // The order added here is the stack index that selectTab(), tabLabel() and kTabs use.
        if (i == 0) {
            tabs_->addWidget(new VaultScreen(scope, tabs_));
            continue;
        }
        if (i == 1) {
            tabs_->addWidget(new GeneratorScreen(scope, tabs_));
            continue;
        }
        if (i == 2) {
            tabs_->addWidget(new HealthScreen(scope, tabs_));
            continue;
        }
        if (i == 3) {
            tabs_->addWidget(new SettingsScreen(scope, tabs_));
            continue;
        }
        auto *body = new PlaceholderBody(
            scope, [this, i] { return tabLabel(l10n(), i); }, tabs_);
        body->setFocusPolicy(Qt::StrongFocus);
        tabs_->addWidget(body);
    }

    // The rail takes the spare height, pushing the sync indicator and the lock button to the
    // panel's bottom.
    auto *railColumn = new QVBoxLayout(railPanel_);
    railColumn->setContentsMargins(0, 0, 0, 12);
    railColumn->addWidget(rail_, 1);
    railColumn->addWidget(new SyncIndicator(scope, railPanel_), 0, Qt::AlignHCenter);
    railColumn->addWidget(lock_, 0, Qt::AlignHCenter);
    railPanel_->setObjectName(QStringLiteral("railPanel"));
    railPanel_->setAttribute(Qt::WA_StyledBackground);
    divider_->setObjectName(QStringLiteral("railDivider"));
    divider_->setFixedWidth(1);
    divider_->setAttribute(Qt::WA_StyledBackground);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(railPanel_);
    body->addWidget(divider_);
    auto *main = new QVBoxLayout;
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    // The kit prompt sits above the tabs and only in the main column, beside the rail.
    auto *promptRow = new QVBoxLayout;
    promptRow->setContentsMargins(16, 16, 16, 0);
    promptRow->addWidget(kitPrompt_);
    main->addLayout(promptRow);
    main->addWidget(tabs_, 1);
    body->addLayout(main, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(body, 1);
    // The bottom bar runs below both the rail and the main column.
    layout->addWidget(bottomBar_);

    // Both bars lead to the same selection, so they never disagree.
    connect(rail_, &NavigationBar::chosen, this, &HomeShell::selectTab);
    connect(bottomBar_, &NavigationBar::chosen, this, &HomeShell::selectTab);
    connect(lock_, &QToolButton::clicked, this, [this] { model().lock(); });
    // Lock is read after the rail's tabs.
    if (const QList<QWidget *> tabs = tabStopsOf(rail_); !tabs.isEmpty())
        QWidget::setTabOrder(tabs.last(), lock_);
    Button *newKit = kitPrompt_->setAction([this] { return l10n().recoveryKitRegenerate(); });
    newKit->setIconName(QStringLiteral("key"));
    // The coroutine gets a guarded pointer so it can outlive the shell safely.
    connect(newKit, &QPushButton::clicked, this, [this] { makeNewKit(this); });
    // Chooses rail or bottom bar before the first resize arrives.
    placeNavigation();
    refresh();
}

QWidget *HomeShell::tab(int index) const { return tabs_->widget(index); }

// A Page picks its own focus target; any other tab widget takes the focus itself.
void HomeShell::shown()
{
    if (auto *page = qobject_cast<Page *>(tabs_->currentWidget()))
        page->shown();
    else
        tabs_->currentWidget()->setFocus();
}

// No bounds check: the index must name an existing tab.
void HomeShell::selectTab(int index)
{
    selected_ = index;
    tabs_->setCurrentIndex(index);
    rail_->setSelected(index);
    bottomBar_->setSelected(index);
}

// E.g. 599 wide shows the bottom bar, 600 the rail.
bool HomeShell::railShown() const { return width() >= kRailMinWidth; }

// The divider only separates the rail, so it follows it.
void HomeShell::placeNavigation()
{
    const bool rail = railShown();
    railPanel_->setVisible(rail);
    divider_->setVisible(rail);
    bottomBar_->setVisible(!rail);
}

void HomeShell::resizeEvent(QResizeEvent *event)
{
    Screen::resizeEvent(event);
    placeNavigation();
}

void HomeShell::refresh()
{
    Screen::refresh();
    const TavlikTokens &t = tokens();
    railPanel_->setStyleSheet(QStringLiteral("QWidget#railPanel { background: %1; }").arg(t.surface.name()));
    divider_->setStyleSheet(
        QStringLiteral("QFrame#railDivider { background: %1; border: none; }").arg(t.border.name()));
    lock_->setTip(l10n().lockNow());
    // The prompt follows the model's flag on each refresh.
    kitPrompt_->setVisible(model().kitUnconfirmed());
}

// The kit made with the vault was never confirmed: a new one, after the
// master password, shown on the kit screen and the vault's once delivered.
QCoro::Task<> HomeShell::makeNewKit(QPointer<HomeShell> self)
{
    // A second press while the kit flow is open does nothing.
    if (!self || self->makingKit_)
        co_return;
    self->makingKit_ = true;
    // The flag stays set for the whole wait, blocking re-entry until the flow ends.
    QCoro::Task<bool> opening = openNewKit(self->scope(), self.data());
    co_await opening;
    // The shell may have been deleted during the wait.
    if (self)
        self->makingKit_ = false;
}

} // namespace tavlik
