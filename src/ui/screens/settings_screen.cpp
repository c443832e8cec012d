/*
 * Builds the settings page as headed cards of SettingsRow widgets in a centred column, then keeps
 * them in step with the model through refresh(). Every row goes through addRow, which names it and
 * records it in rows_; the constructor and refresh() find rows again by that object name, so names
 * and lookups must agree. Choice rows open a picker, switch rows embed a SwitchToggle, and dialogs
 * open over dialogHost. The coroutines take a QPointer to the screen and check it after each
 * co_await, since the screen can be destroyed while a dialog is open.
 */
#include "ui/screens/settings_screen.h"
#include "ui/screens/account_screen.h"

#include "core/api/api_client.h"
#include "core/build_settings.h"
#include "core/detached_task.h"
#include "core/errors.h"
#include "l10n/error_texts.h"
#include "l10n/texts.h"
#include "ui/screens/change_master_dialog.h"
#include "ui/screens/choice_picker.h"
#include "ui/screens/export_flows.h"
#include "ui/screens/import_screen.h"
#include "ui/screens/new_kit.h"
#include "ui/screens/server_address_dialog.h"
#include "ui/screens/settings_row.h"
#include "ui/theme/theme.h"
#include "ui/widgets/button.h"
#include "ui/widgets/centered_column.h"
#include "ui/widgets/switch_toggle.h"
#include "ui/widgets/title_bar.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace tavlik {

namespace {

using Trailing = SettingsRow::Trailing;

constexpr int kColumnWidth = 640;

// The interface languages, each named in its own language (the same text
// in every interface language).
struct LanguageChoice {
    // Stored as the locale override and used in the row's object name "language.<code>".
    const char *code;
    const char *name;
};
// Rows appear in this order, and refresh() checks each of them by its code, so a new entry needs
// nothing more here.
constexpr LanguageChoice kLanguages[] = {
    {"fr", "Français"}, {"en", "English"}, {"nl", "Nederlands"}, {"es", "Español"}, {"it", "Italiano"},
};

// Where the settings' dialogs live: the page the tab is on (the home shell,
// which spans the window and closes at lock), not the tab itself.
QWidget *dialogHost(QWidget *screen) { return screen->parentWidget() ? pageOf(screen->parentWidget()) : screen; }

// A one-pixel line in the divider look, placed between the rows of a card.
QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    setLook(line, looks::divider);
    line->setFixedHeight(1);
    return line;
}

} // namespace

SettingsScreen::SettingsScreen(AppScope &scope, QWidget *parent) : Screen(scope, parent)
{
    auto *body = new CenteredColumn(kColumnWidth, this);
    QVBoxLayout *column = body->column();
    column->setSpacing(8);

    // Security.
    addChoiceRow(
        QStringLiteral("autoLock"), QStringLiteral("lock"), [this] { return l10n().settingsAutoLock(); },
        {1, 5, 15, 60}, [this](int minutes) { return l10n().settingsAutoLockValue(minutes); },
        [this] { return model().autoLockMinutes(); }, [this](int value) { return model().setAutoLockMinutes(value); });
    // Choices are in seconds, shown through the clipboard duration text.
    addChoiceRow(
        QStringLiteral("clipboard"), QStringLiteral("content_copy"), [this] { return l10n().settingsClipboard(); },
        {10, 30, 60, 120}, [this](int seconds) { return l10n().settingsClipboardValue(seconds); },
        [this] { return model().clipboardSeconds(); },
        [this](int value) { return model().setClipboardSeconds(value); });
    addChoiceRow(
        QStringLiteral("reveal"), QStringLiteral("visibility"), [this] { return l10n().settingsRevealDuration(); },
        {10, 30, 60}, [this](int seconds) { return l10n().settingsClipboardValue(seconds); },
        [this] { return model().revealSeconds(); }, [this](int value) { return model().setRevealSeconds(value); });
    // addSwitchRow returns the toggle, not the row; the row is reached by name.
    biometrics_ = addSwitchRow(QStringLiteral("biometrics"), QStringLiteral("fingerprint"),
                               [this] { return l10n().settingsBiometrics(); });
    // clicked(bool) carries the toggle's new checked state, which setBiometrics sends to the
    // model.
    connect(biometrics_, &QAbstractButton::clicked, this, [this](bool on) { setBiometrics(this, on); });
    lockWithSession_ = addSwitchRow(QStringLiteral("lockWithSession"), QStringLiteral("computer"),
                                    [this] { return l10n().settingsLockWithSession(); });
    // The setting's task is not awaited here; startDetached is given a description of it.
    connect(lockWithSession_, &QAbstractButton::clicked, this,
            [this](bool on) { startDetached(model().setLockWithSession(on), "the session lock setting"); });
    // The rows are fetched back by the names just given to addRow; row() returns null for a name
    // that does not match.
    QList<QWidget *> securityRows{row(QStringLiteral("autoLock")), row(QStringLiteral("clipboard")),
                                  row(QStringLiteral("reveal")), row(QStringLiteral("biometrics")),
                                  row(QStringLiteral("lockWithSession"))};
    // Only a desktop with a system tray can keep the app running there.
    if (scope.hasSystemTray()) {
        // Without a tray keepInTray_ stays null, and refresh() skips it.
        keepInTray_ = addSwitchRow(QStringLiteral("keepInTray"), QStringLiteral("shield_lock"),
                                   [this] { return l10n().settingsKeepInTray(); });
        connect(keepInTray_, &QAbstractButton::clicked, this,
                [this](bool on) { startDetached(model().setKeepInTray(on), "the tray setting"); });
        securityRows.append(row(QStringLiteral("keepInTray")));
    }
    // addRow takes the Trailing value as an int and converts it back.
    SettingsRow *changeMaster = addRow(
        QStringLiteral("changeMaster"), QStringLiteral("key"), [this] { return l10n().settingsChangeMaster(); },
        int(Trailing::chevron));
    connect(changeMaster, &QAbstractButton::clicked, this,
            [this] { ChangeMasterDialog::run(this->scope(), dialogHost(this)); });
    securityRows.append(changeMaster);
    // section() reparents the rows into its card, which is why they are collected in a list first.
    column->addWidget(section([this] { return l10n().settingsSecurity(); }, securityRows));

    // Account and sync.
    SettingsRow *account = addRow(
        QStringLiteral("account"), QStringLiteral("cloud"),
        [this] {
            // doc() can be null; without a document or an email the plain account title shows.
            const VaultDocument *doc = model().doc();
            return doc && doc->accountEmail ? l10n().accountConnectedAs(*doc->accountEmail) : l10n().accountTitle();
        },
        int(Trailing::chevron));
    // The sync status appears only while an account is linked; the empty subtitle otherwise keeps
    // the row at 56 px.
    account->setSubtitle(
        [this] { return model().accountLinked() ? syncStatusLabel(model().syncStatus(), l10n()) : QString(); });
    connect(account, &QAbstractButton::clicked, this,
            [this] { this->scope().pages()->push(new AccountScreen(this->scope())); });
    SettingsRow *server = addRow(
        QStringLiteral("server"), QStringLiteral("sync"), [this] { return l10n().settingsServer(); },
        int(Trailing::chevron));
    // Shows the model's address as it stands, even when it equals the default.
    server->setSubtitle([this] { return model().serverUrl(); });
    connect(server, &QAbstractButton::clicked, this, [this] { editServer(this); });
    QWidget *accountCard = section([this] { return l10n().settingsAccount(); }, {account, server});
    // divider1 is the line section() puts before the second row, here the server row, so refresh()
    // can hide the two together.
    serverDivider_ = accountCard->findChild<QFrame *>(QStringLiteral("divider1"));
    column->addWidget(accountCard);

    // Theme.
    const std::pair<const char *, AppThemeMode> themes[] = {{"theme.system", AppThemeMode::system},
                                                            {"theme.light", AppThemeMode::light},
                                                            {"theme.dark", AppThemeMode::dark}};
    QList<QWidget *> themeRows;
    for (const auto &[name, mode] : themes) {
        // mode is copied into the capture because a structured binding cannot be captured directly
        // before C++20.
        const auto title = [this, mode = mode] {
            return mode == AppThemeMode::system  ? l10n().themeSystem()
                   : mode == AppThemeMode::light ? l10n().themeLight()
                                                 : l10n().themeDark();
        };
        const QString icon = mode == AppThemeMode::system  ? QStringLiteral("settings")
                             : mode == AppThemeMode::light ? QStringLiteral("light_mode")
                                                           : QStringLiteral("dark_mode");
        // The object names "theme.system", "theme.light" and "theme.dark" are the ones refresh()
        // looks up.
        SettingsRow *themeRow = addRow(QString::fromLatin1(name), icon, title, int(Trailing::check));
        connect(themeRow, &QAbstractButton::clicked, this, [this, mode = mode] {
            model().setThemeMode(mode);
            // Clicking a check row flips its own state, so without refresh() the old choice would
            // stay checked beside the new one, and a second click on the current choice would
            // uncheck it.
            refresh();
        });
        themeRows << themeRow;
    }
    column->addWidget(section([this] { return l10n().settingsTheme(); }, themeRows));

    // Language: System, then each language by its own name.
    QList<QWidget *> languageRows;
    // Labelled with the same System text as the theme row; a click clears the override.
    SettingsRow *systemLanguage = addRow(
        QStringLiteral("language.system"), QStringLiteral("language"), [this] { return l10n().themeSystem(); },
        int(Trailing::check));
    connect(systemLanguage, &QAbstractButton::clicked, this, [this] {
        model().setLocaleOverride(std::nullopt);
        refresh();
    });
    languageRows << systemLanguage;
    for (const LanguageChoice &language : kLanguages) {
        const QString code = QString::fromLatin1(language.code);
        // The names are UTF-8 in the source, so they are read with fromUtf8.
        const QString name = QString::fromUtf8(language.name);
        SettingsRow *languageRow = addRow(
            QStringLiteral("language.") + code, QStringLiteral("translate"), [name] { return name; },
            int(Trailing::check));
        // code is captured by value, since the loop's local ends with each pass.
        connect(languageRow, &QAbstractButton::clicked, this, [this, code] {
            model().setLocaleOverride(code);
            refresh();
        });
        languageRows << languageRow;
    }
    column->addWidget(section([this] { return l10n().settingsLanguage(); }, languageRows));

    // Data.
    SettingsRow *importRow = addRow(
        QStringLiteral("import"), QStringLiteral("download"), [this] { return l10n().settingsImport(); },
        int(Trailing::chevron));
    importRow->setSubtitle([this] { return l10n().settingsImportSub(); });
    connect(importRow, &QAbstractButton::clicked, this, [this] { startImport(this->scope(), dialogHost(this)); });
    SettingsRow *exportRow = addRow(
        QStringLiteral("export"), QStringLiteral("lock"), [this] { return l10n().settingsExport(); },
        int(Trailing::chevron));
    exportRow->setSubtitle([this] { return l10n().settingsExportSub(); });
    connect(exportRow, &QAbstractButton::clicked, this, [this] { exportTvk(this->scope(), dialogHost(this)); });
    SettingsRow *paper = addRow(
        QStringLiteral("paper"), QStringLiteral("print"), [this] { return l10n().paperTitle(); },
        int(Trailing::chevron));
    paper->setSubtitle([this] { return l10n().paperSubtitleShort(); });
    connect(paper, &QAbstractButton::clicked, this, [this] { exportPaperVault(this->scope(), dialogHost(this)); });
    SettingsRow *kit = addRow(
        QStringLiteral("newKit"), QStringLiteral("qr_code_2"), [this] { return l10n().recoveryKitRegenerate(); },
        int(Trailing::chevron));
    kit->setSubtitle([this] { return l10n().recoveryKitRegenerateSub(); });
    connect(kit, &QAbstractButton::clicked, this, [this] { openNewKit(this->scope(), dialogHost(this)); });
    column->addWidget(section([this] { return l10n().settingsData(); }, {importRow, exportRow, paper, kit}));

    // About: the product name is not translated; the one project version.
    SettingsRow *about = addRow(
        QStringLiteral("about"), QStringLiteral("info"), [] { return QStringLiteral("Tavlik"); }, int(Trailing::none));
    // The version comes from buildSettings and is placed into the translated text.
    about->setSubtitle([this] { return l10n().aboutVersion(QString::fromLatin1(buildSettings::version)); });
    // No focus and an arrow cursor: nothing is connected to this row's click.
    about->setFocusPolicy(Qt::NoFocus);
    about->setCursor(Qt::ArrowCursor);
    column->addWidget(section([this] { return l10n().settingsAbout(); }, {about}));

    // The bar's back control, if any, also decides whether Escape leaves the page.
    setContent(body, new TitleBar(
                         scope, [this] { return l10n().settingsTitle(); }, false, this));
    // Sets the checks, switches and server row visibility from the model before the page is first
    // shown.
    refresh();
}

// findChild searches all descendants, so rows already moved into cards are still found; an unknown
// name gives null.
SettingsRow *SettingsScreen::row(const QString &name) const { return findChild<SettingsRow *>(name); }

SettingsRow *SettingsScreen::addRow(QString name, QString icon, std::function<QString()> title, int trailing)
{
    auto *row = new SettingsRow(scope(), std::move(icon), std::move(title), Trailing(trailing), this);
    row->setObjectName(name);
    // rows_ is what refresh() walks to re-read every row's texts.
    rows_ << row;
    return row;
}

QWidget *SettingsScreen::section(std::function<QString()> heading, const QList<QWidget *> &rows)
{
    auto *box = new QWidget(this);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 16, 0, 0);
    layout->setSpacing(8);
    // A Screen label, so the heading is read and upper-cased again on each refresh.
    layout->addWidget(label([heading] { return heading().toUpper(); }, [this] { return labelSmallCaps(tokens()); }));
    auto *card = new QFrame(box);
    setLook(card, looks::card);
    auto *cardRows = new QVBoxLayout(card);
    cardRows->setContentsMargins(4, 4, 4, 4);
    cardRows->setSpacing(0);
    // Divider i goes before row i: with two rows only divider1 exists, between them.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            QFrame *line = divider(card);
            line->setObjectName(QStringLiteral("divider%1").arg(i));
            cardRows->addWidget(line);
        }
        // The row moves from the screen into the card; its object name stays, so row() still finds
        // it.
        rows[i]->setParent(card);
        cardRows->addWidget(rows[i]);
    }
    layout->addWidget(card);
    return box;
}

void SettingsScreen::addChoiceRow(QString name, QString icon, std::function<QString()> title, QList<int> choices,
                                  std::function<QString(int)> label, std::function<int()> current,
                                  std::function<QCoro::Task<>(int)> apply)
{
    SettingsRow *choiceRow = addRow(std::move(name), std::move(icon), title, int(Trailing::value));
    // The shown value is the label of the current model value, read again on each refresh.
    choiceRow->setValue([label, current] { return label(current()); });
    // current() is read at click time, so the picker opens on the value in force.
    connect(choiceRow, &QAbstractButton::clicked, this,
            [this, title, choices, label, current, apply] { pick(this, title, choices, label, current(), apply); });
}

QCoro::Task<> SettingsScreen::pick(QPointer<SettingsScreen> self, std::function<QString()> title, QList<int> choices,
                                   std::function<QString(int)> label, int current,
                                   std::function<QCoro::Task<>(int)> apply)
{
    // self is dereferenced before any await, while the screen that started the call is still
    // alive.
    AppScope &scope = self->scope();
    QCoro::Task<std::optional<int>> picking =
        pickChoice(scope, dialogHost(self.data()), QStringLiteral("settingsPicker"), QStringLiteral("choice"), title,
                   choices, label, current);
    const std::optional<int> picked = co_await picking;
    // Nothing is applied when the picker is dismissed or the screen went away while it was open.
    if (!picked || !self)
        co_return;
    QCoro::Task<> applying = apply(*picked);
    co_await applying;
    // The screen may be gone by the time apply finishes, hence the second check.
    if (self)
        self->refresh();
}

QCoro::Task<> SettingsScreen::setBiometrics(QPointer<SettingsScreen> self, bool enabled)
{
    // scope is taken now so the error message can still be shown if the screen is gone after the
    // await.
    AppScope &scope = self->scope();
    // One change at a time: a second one could end before the first.
    self->biometrics_->setEnabled(false);
    try {
        QCoro::Task<> setting = scope.model().setBiometricsEnabled(enabled);
        co_await setting;
    } catch (const std::exception &error) {
        // errorText turns the exception into text in the current language.
        scope.showMessage(errorText(scope.l10n(), error));
    }
    if (self) {
        self->biometrics_->setEnabled(true);
        // refresh() resets the toggle to the model's biometrics state, undoing the click's flip
        // when the change failed.
        self->refresh();
    }
}

QCoro::Task<> SettingsScreen::editServer(QPointer<SettingsScreen> self)
{
    // The dialog refreshes nothing itself; the address subtitle updates here once it closes.
    QCoro::Task<> editing = editServerAddress(self->scope(), dialogHost(self.data()));
    co_await editing;
    if (self)
        self->refresh();
}

SwitchToggle *SettingsScreen::addSwitchRow(QString name, QString icon, std::function<QString()> title)
{
    SettingsRow *settingsRow = addRow(std::move(name), std::move(icon), title, int(Trailing::none));
    // The toggle is a child of the row, laid at its right end with a 16 px margin.
    auto *toggle = new SwitchToggle(scope(), settingsRow);
    // Set once from the title here; refresh() sets it again after a language change.
    toggle->setAccessibleName(title());
    auto *switchRow = new QHBoxLayout(settingsRow);
    switchRow->setContentsMargins(0, 0, 16, 0);
    switchRow->addStretch();
    switchRow->addWidget(toggle);
    // A click anywhere on the row clicks the toggle, so handlers on the toggle's clicked(bool)
    // serve both.
    connect(settingsRow, &QAbstractButton::clicked, toggle, &QAbstractButton::click);
    return toggle;
}

void SettingsScreen::refresh()
{
    // Base bindings first, then each row's texts and the model-driven states.
    Screen::refresh();
    for (SettingsRow *settingsRow : std::as_const(rows_))
        settingsRow->refresh();
    if (biometrics_) {
        biometrics_->setChecked(model().biometricsEnabled());
        biometrics_->setAccessibleName(l10n().settingsBiometrics());
    }
    if (keepInTray_) {
        keepInTray_->setChecked(model().keepInTray());
        keepInTray_->setAccessibleName(l10n().settingsKeepInTray());
    }
    if (lockWithSession_) {
        lockWithSession_->setChecked(model().lockWithSession());
        lockWithSession_->setAccessibleName(l10n().settingsLockWithSession());
    }
    // The address can change only while no account is linked: a linked
    // session belongs to its service.
    const bool linked = model().accountLinked();
    // E.g. once an account is linked, the server row and divider1 hide and the account card shows
    // a single row.
    if (SettingsRow *server = row(QStringLiteral("server")))
        server->setVisible(!linked);
    if (serverDivider_)
        serverDivider_->setVisible(!linked);
    const AppThemeMode mode = model().themeMode();
    // The constructor always creates these rows, so no null check; exactly one theme row ends up
    // checked.
    row(QStringLiteral("theme.system"))->setChecked(mode == AppThemeMode::system);
    row(QStringLiteral("theme.light"))->setChecked(mode == AppThemeMode::light);
    row(QStringLiteral("theme.dark"))->setChecked(mode == AppThemeMode::dark);
    const std::optional<QString> &language = model().localeOverride();
    row(QStringLiteral("language.system"))->setChecked(!language);
    for (const LanguageChoice &choice : kLanguages) {
        const QString code = QString::fromLatin1(choice.code);
        // An optional compared with a QString is false when it is empty, so with no override only
        // the System row is checked.
        row(QStringLiteral("language.") + code)->setChecked(language == code);
    }
}

} // namespace tavlik
