// Renders every shared control (and, as they land, every screen) to PNG files:
// light and dark, English and French, wide and narrow. Developers and
// reviewers look at the interface through these pictures.
//
// Usage: tavlik_gallery OUT_DIR
#include "core/api/api_client.h"
#include "core/app_model/app_model.h"
#include "core/blocking_wait.h"
#include "core/detached_task.h"
#include "core/import/csv.h"
#include "core/totp/totp.h"
#include "l10n/texts.h"
#include "server_client.h"
#include "ui/app_scope/app_scope.h"
#include "ui/screens/account_screen.h"
#include "ui/screens/adopt_account_screen.h"
#include "ui/screens/code_dialog.h"
#include "ui/screens/create_vault_screen.h"
#include "ui/screens/field_editor.h"
#include "ui/screens/generator_panel.h"
#include "ui/screens/home_shell.h"
#include "ui/screens/import_list_model.h"
#include "ui/screens/import_screen.h"
#include "ui/screens/item_detail_view.h"
#include "ui/screens/item_edit_screen.h"
#include "ui/screens/recover_screen.h"
#include "ui/screens/recovery_kit_screen.h"
#include "ui/screens/settings_row.h"
#include "ui/screens/settings_screen.h"
#include "ui/screens/unlock_screen.h"
#include "ui/screens/vault_screen.h"
#include "ui/screens/welcome_screen.h"
#include "ui/theme/brand_mark.h"
#include "ui/theme/color_scheme.h"
#include "ui/theme/fonts.h"
#include "ui/ui_harness.h"
#include "ui/widgets/bottom_sheet.h"
#include "ui/widgets/breach_badge.h"
#include "ui/widgets/button.h"
#include "ui/widgets/category_badge.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/message_bar.h"
#include "ui/widgets/name_confirm_dialog.h"
#include "ui/widgets/password_field.h"
#include "ui/widgets/qr_view.h"
#include "ui/widgets/secret_row.h"
#include "ui/widgets/strength_gauge.h"
#include "ui/widgets/totp_ring.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>

using namespace tavlik;

namespace {

struct Variant {
    Brightness brightness;
    QString language;
    QSize size;
    QString name;
};

QLabel *heading(AppScope &scope, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text.toUpper(), parent);
    applyTextStyle(label, labelSmallCaps(scope.tokens()));
    return label;
}

QFrame *card(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    setLook(frame, looks::card);
    frame->setAttribute(Qt::WA_StyledBackground);
    return frame;
}

// Every shared control on one page.
QWidget *controlsPage(AppScope &scope, bool narrow)
{
    const AppLocalizations &l10n = scope.l10n();
    const TavlikTheme &theme = scope.theme();
    auto *page = new QWidget;
    page->setAutoFillBackground(true);
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(16);
    int row = 0;
    int column = 0;
    const auto place = [&](QWidget *widget) {
        grid->addWidget(widget, row, column, Qt::AlignTop);
        if (narrow || ++column == 2) {
            column = 0;
            ++row;
        }
    };

    // Brand and type scale.
    auto *brand = card(page);
    auto *brandLayout = new QHBoxLayout(brand);
    brandLayout->setContentsMargins(16, 16, 16, 16);
    brandLayout->addWidget(new BrandMark(64, theme.tokens.primary, theme.tokens.accent, brand));
    auto *titles = new QVBoxLayout;
    auto *display = new QLabel(l10n.appName(), brand);
    applyTextStyle(display, theme.text.displayLarge);
    auto *headline = new QLabel(l10n.createTitle(), brand);
    applyTextStyle(headline, theme.text.headlineMedium);
    auto *body = new QLabel(l10n.welcomeSubtitle(), brand);
    body->setWordWrap(true);
    applyTextStyle(body, theme.text.bodyMedium.withColor(theme.tokens.textMuted));
    titles->addWidget(display);
    titles->addWidget(headline);
    titles->addWidget(body);
    brandLayout->addLayout(titles, 1);
    place(brand);

    // Categories.
    auto *categories = card(page);
    auto *categoryGrid = new QGridLayout(categories);
    categoryGrid->setContentsMargins(16, 16, 16, 16);
    categoryGrid->addWidget(heading(scope, l10n.allItems(), categories), 0, 0, 1, 4);
    int index = 0;
    for (ItemType type : kAllItemTypes) {
        auto *badge = new CategoryBadge(scope, type, 40, categories);
        auto *label = new QLabel(categoryLabel(type, l10n), categories);
        categoryGrid->addWidget(badge, 1 + index / 2, (index % 2) * 2);
        categoryGrid->addWidget(label, 1 + index / 2, (index % 2) * 2 + 1);
        ++index;
    }
    place(categories);

    // Secrets.
    auto *secrets = card(page);
    auto *secretColumn = new QVBoxLayout(secrets);
    secretColumn->setContentsMargins(16, 12, 16, 12);
    secretColumn->addWidget(new SecretRow(scope, {l10n.fieldUsername(), QStringLiteral("alice@example.org")}, secrets));
    secretColumn->addWidget(new SecretRow(scope, {l10n.fieldPassword(), QStringLiteral("x"), true, true}, secrets));
    auto *revealed = new SecretRow(
        scope, {l10n.fieldToken(), QStringLiteral("ghp_8s7dF2kLmQ9xRt4vWz1yBn6cJh3pAe0uKi5o"), true, true}, secrets);
    revealed->toggleReveal();
    secretColumn->addWidget(revealed);
    secretColumn->addWidget(new SecretRow(
        scope,
        {l10n.fieldNotes(), QStringLiteral("Rotate every quarter.\nThe backup key is in the safe, second shelf."),
         false, false, true},
        secrets));
    secretColumn->addWidget(new SecretRow(scope, {l10n.fieldTotpCode(), QString(), true, true}, secrets));
    place(secrets);

    // Codes, strength, breaches.
    auto *live = card(page);
    auto *liveColumn = new QVBoxLayout(live);
    liveColumn->setContentsMargins(16, 16, 16, 16);
    liveColumn->setSpacing(10);
    liveColumn->addWidget(heading(scope, l10n.fieldTotpCode(), live));
    liveColumn->addWidget(new TotpRing(scope, QStringLiteral("JBSWY3DPEHPK3PXP"), live));
    liveColumn->addWidget(new TotpRing(scope, QStringLiteral("not base32!"), live));
    for (const QString &password : {QString(), QStringLiteral("hunter2"), QStringLiteral("Tr0ub4dor&3"),
                                    QStringLiteral("correct horse battery staple 42!")}) {
        auto *gauge = new StrengthGauge(scope, live);
        gauge->setPassword(password);
        liveColumn->addWidget(gauge);
    }
    const std::pair<QString, std::optional<qint64>> breaches[] = {{QStringLiteral("checking"), std::nullopt},
                                                                  {QStringLiteral("clean-pass"), 0},
                                                                  {QStringLiteral("password1"), 24230577},
                                                                  {QStringLiteral("offline-pass"), std::nullopt}};
    bool first = true;
    for (const auto &[password, count] : breaches) {
        auto *badge = new BreachBadge(scope, false, live);
        badge->setPassword(password);
        if (!first)
            badge->finishLookup(password, count); // the first stays checking
        first = false;
        liveColumn->addWidget(badge);
    }
    auto *compact = new QHBoxLayout;
    for (const auto &[password, count] : breaches) {
        auto *badge = new BreachBadge(scope, true, live);
        badge->setPassword(password);
        if (password != breaches[0].first)
            badge->finishLookup(password, count);
        compact->addWidget(badge);
    }
    compact->addStretch();
    liveColumn->addLayout(compact);
    place(live);

    // Buttons and inputs.
    auto *controls = card(page);
    auto *controlColumn = new QVBoxLayout(controls);
    controlColumn->setContentsMargins(16, 16, 16, 16);
    auto *buttons = new QHBoxLayout;
    const std::pair<QString, const char *> looksOf[] = {{l10n.unlockButton(), looks::filledButton},
                                                        {l10n.cancel(), looks::outlinedButton},
                                                        {l10n.forgotPassword(), looks::textButton},
                                                        {l10n.delete_(), looks::dangerButton}};
    for (const auto &[text, look] : looksOf)
        buttons->addWidget(new Button(scope, text, look, controls));
    controlColumn->addLayout(buttons);
    auto *disabled = new Button(scope, l10n.createButton(), looks::filledButton, controls);
    disabled->setEnabled(false);
    controlColumn->addWidget(disabled);
    auto *input = new QLineEdit(controls);
    input->setPlaceholderText(l10n.masterPasswordHint());
    controlColumn->addWidget(input);
    auto *focused = new QLineEdit(QStringLiteral("alice@example.org"), controls);
    focused->setProperty("galleryFocus", true);
    controlColumn->addWidget(focused);
    place(controls);

    // QR code.
    auto *qr = card(page);
    auto *qrColumn = new QVBoxLayout(qr);
    qrColumn->setContentsMargins(16, 16, 16, 16);
    qrColumn->addWidget(heading(scope, l10n.recoverKitLabel(), qr));
    qrColumn->addWidget(
        new QrView(
            QStringLiteral("tavlik://recover?kit=Q3RC-Y4V1-KPR2-C55R-7245-FY61-HQ81-PNSG-8QT2-J3C4-B49R-YH7N-9NN0"),
            190, qr),
        0, Qt::AlignHCenter);
    place(qr);

    grid->setRowStretch(row + 1, 1);
    return page;
}

// Shows the page in a window of the variant's size and saves it.
void render(QWidget *page, const QSize &size, const QString &file, const std::function<void(QWidget *)> &decorate = {})
{
    page->resize(size);
    page->setAttribute(Qt::WA_DontShowOnScreen);
    page->show();
    if (decorate)
        decorate(page);
    if (QLineEdit *focus = page->findChild<QLineEdit *>(); focus) {
        for (QLineEdit *edit : page->findChildren<QLineEdit *>())
            if (edit->property("galleryFocus").toBool())
                edit->setFocus();
    }
    // Layouts settle over a few rounds of posted events (a field that grew).
    for (int round = 0; round < 3; ++round)
        QApplication::processEvents();
    if (!page->grab().save(file))
        std::fprintf(stderr, "tavlik: cannot write %s\n", qPrintable(file));
    else
        std::printf("%s\n", qPrintable(file));
}

// Focus as a keyboard user sees it: each control focused in turn in an active
// window (an inactive one shows no focus), side by side with its resting look.
void renderFocus(AppScope &scope, const QString &file)
{
    const AppLocalizations &l10n = scope.l10n();
    QWidget window;
    window.setAutoFillBackground(true);
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    QList<QWidget *> controls;
    const std::pair<QString, const char *> looksOf[] = {{l10n.unlockButton(), looks::filledButton},
                                                        {l10n.welcomeRestore(), looks::outlinedButton},
                                                        {l10n.forgotPassword(), looks::textButton},
                                                        {l10n.delete_(), looks::dangerButton}};
    for (const auto &[text, look] : looksOf)
        controls.append(new Button(scope, text, look, &window));
    auto *print = new Button(scope, l10n.recoveryKitPrint(), looks::outlinedButton, &window);
    print->setIconName(QStringLiteral("print"));
    controls.append(print);
    controls.append(new IconButton(scope, QStringLiteral("arrow_back"), l10n.back(), &window));
    auto *input = new QLineEdit(&window);
    input->setPlaceholderText(l10n.emailLabel());
    controls.append(input);
    controls.append(new PasswordField(scope, l10n.masterPasswordHint(), 16, &window));
    for (QWidget *control : controls)
        column->addWidget(control, 0, Qt::AlignLeft);
    auto *rest = new QLineEdit(&window); // takes the focus between shots
    column->addWidget(rest);
    window.resize(460, 640);
    window.show();
    window.activateWindow();
    QElapsedTimer waited;
    waited.start();
    while (!window.isActiveWindow() && waited.elapsed() < 5000)
        QApplication::processEvents();

    const int gap = 24;
    int width = 0, height = 0;
    for (QWidget *control : controls) {
        width = qMax(width, control->width());
        height += control->height() + gap;
    }
    QImage sheet(2 * width + 3 * gap, height + gap, QImage::Format_ARGB32);
    sheet.fill(scope.tokens().background);
    QPainter painter(&sheet);
    int y = gap;
    for (QWidget *control : controls) {
        rest->setFocus();
        QApplication::processEvents();
        painter.drawPixmap(gap, y, window.grab(control->geometry()));
        control->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        painter.drawPixmap(2 * gap + width, y, window.grab(control->geometry()));
        y += control->height() + gap;
    }
    painter.end();
    if (!sheet.save(file))
        std::fprintf(stderr, "tavlik: cannot write %s\n", qPrintable(file));
    else
        std::printf("%s\n", qPrintable(file));
}

// Waits (with the events running) until `done`, at most 10 s.
void waitFor(const std::function<bool()> &done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The account screens against a real sync service in this process: the
// unlinked form; the linked view with two devices, before and with
// two-factor and its set-up dialog; the adopt screen with its code fields.
void renderAccountScreens(const Variant &variant, const QString &out)
{
    const QSize size(variant.size.width(), 820);
    const QString email = QStringLiteral("alice@example.org");
    const QString master = QStringLiteral("Correct-Horse-Battery-Staple-42");
    server::test::Service service;
    const QString address = QStringLiteral("http://127.0.0.1:%1").arg(service.server->port());
    test::UiHarness first;
    test::UiHarness second;
    test::UiHarness fresh;
    for (test::UiHarness *app : {&first, &second, &fresh}) {
        app->scope.setBrightness(variant.brightness);
        app->scope.setLanguage(variant.language);
        app->model.setServerUrl(address);
        app->model.setDefaultKdf({QStringLiteral("argon2id"), 19456, 2, 1}); // what the service accepts
    }
    const auto save = [&](Page *page, const QString &name, const std::function<void(QWidget *)> &decorate = {}) {
        render(page, size, out + QStringLiteral("/screen-%1-%2.png").arg(name, variant.name), decorate);
        delete page;
    };
    AppModel &model = first.model;
    blockingWait(model.createVault(master));
    save(new AccountScreen(first.scope), QStringLiteral("account-unlinked"),
         [&](QWidget *page) { static_cast<AccountScreen *>(page)->emailField()->setText(email); });
    blockingWait(model.registerAccount(email, master));
    blockingWait(model.verifyEmail(email, service.codes.value(email)));
    blockingWait(model.loginAccount(email, master, std::nullopt, std::nullopt));
    // A second computer joins: it shows as a device that can be revoked.
    try {
        blockingWait(second.model.adoptAccount(email, master, std::nullopt, std::nullopt));
    } catch (const ApiException &) {
        blockingWait(second.model.adoptAccount(email, master, service.codes.value(email), std::nullopt));
    }
    const auto showAccount = [](QWidget *page) {
        auto *screen = static_cast<AccountScreen *>(page);
        screen->shown();
        waitFor([screen] { return screen->devices().has_value(); });
    };
    save(new AccountScreen(first.scope), QStringLiteral("account-linked"), showAccount);
    save(new AccountScreen(first.scope), QStringLiteral("account-totp-setup"), [&](QWidget *page) {
        showAccount(page);
        static_cast<AccountScreen *>(page)->totpButton()->click();
        waitFor([page] { return page->findChild<CodeDialog *>() != nullptr; });
    });
    service.startOfTotpStep();
    const Json setup = blockingWait(model.api().totpSetup());
    const QString secret = QString::fromStdString(setup.value("secret", std::string()));
    blockingWait(
        model.api().totpEnable(_hotp(base32Decode(secret), quint64(service.server->service().now() / 30 - 1))));
    save(new AccountScreen(first.scope), QStringLiteral("account-linked-2fa"), showAccount);

    // A new computer: both code fields, as the service asks for them.
    save(new AdoptAccountScreen(fresh.scope), QStringLiteral("adopt"));
    save(new AdoptAccountScreen(fresh.scope), QStringLiteral("adopt-codes"), [&](QWidget *page) {
        auto *adopt = static_cast<AdoptAccountScreen *>(page);
        adopt->emailField()->setText(email);
        adopt->passwordField()->setText(master);
        adopt->login();
        waitFor([adopt] { return !adopt->busy() && adopt->emailCodeShown(); });
        adopt->emailCodeField()->setText(QStringLiteral("000000")); // then the authenticator is asked for
        adopt->login();
        waitFor([adopt] { return !adopt->busy() && adopt->totpShown() && adopt->emailCodeShown(); });
    });
}

// Every screen of the app, each alone in a window of the variant's size.
void renderScreens(test::UiHarness &app, const Variant &variant, const QString &out)
{
    AppModel &model = app.model;
    const QString master = QStringLiteral("Correct-Horse-Battery-Staple-42");
    const QSize size(variant.size.width(), 820);
    const auto save = [&](Page *page, const QString &name, const std::function<void(QWidget *)> &decorate = {}) {
        render(page, size, out + QStringLiteral("/screen-%1-%2.png").arg(name, variant.name), decorate);
        delete page;
    };

    save(new WelcomeScreen(app.scope), QStringLiteral("welcome"));
    // The create screen is shown deriving its key; the vault it makes is
    // waited for, so that it cannot appear in the middle of later pictures.
    save(new CreateVaultScreen(app.scope), QStringLiteral("create"), [](QWidget *page) {
        auto *screen = static_cast<CreateVaultScreen *>(page);
        screen->passwordField()->setText(QStringLiteral("Tr0ub4dor&3"));
        screen->confirmField()->setText(QStringLiteral("Tr0ub4dor&3"));
        screen->submit();
    });

    QElapsedTimer deriving;
    deriving.start();
    while (model.state() == VaultState::noVault && deriving.elapsed() < 30000)
        QApplication::processEvents();
    model.setDefaultKdf({QStringLiteral("argon2id"), 64, 1, 1});
    const QString key = blockingWait(model.createVault(master));
    save(new RecoveryKitScreen(app.scope, key), QStringLiteral("recovery-kit"));
    save(new HomeShell(app.scope), QStringLiteral("home"));
    // A few items of every kind for the vault list.
    const auto add = [&model](ItemType type, const char *name,
                              std::initializer_list<std::pair<const char *, const char *>> fields,
                              bool favorite = false) {
        ItemData item;
        item.type = type;
        item.name = QString::fromUtf8(name);
        item.favorite = favorite;
        for (const auto &[key, value] : fields)
            item.fields.insert(QString::fromLatin1(key), QString::fromUtf8(value));
        return blockingWait(model.saveItem(std::nullopt, item));
    };
    add(ItemType::website, "Bank", {{"url", "https://bank.example"}, {"username", "alice"}, {"password", "x"}}, true);
    const QString server = add(ItemType::sshServer, "Build server",
                               {{"host", "build.example.org"},
                                {"username", "deploy"},
                                {"port", "2222"},
                                {"password", "hunter2"},
                                {"totp", "JBSWY3DPEHPK3PXP"}},
                               true);
    add(ItemType::emailAccount, "Mail", {{"email", "alice@example.org"}});
    add(ItemType::apiToken, "GitHub", {{"service", "github.com"}, {"token", "ghp_x"}});
    const QString wallet =
        add(ItemType::cryptoWallet, "Cold wallet",
            {{"network", "Bitcoin"},
             {"address", "bc1qxy2kgdygjrsqtzq2n0yrf2493p83kkf"},
             {"pin", "0000"},
             {"seed_phrase", "abandon ability able about above absent absorb abstract absurd abuse access accident"}});
    add(ItemType::sshKey, "Laptop key", {{"public_key", "ssh-ed25519 AAAAC3Nza alice@laptop"}});
    add(ItemType::secureNote, "Door codes", {{"body", "1234"}});
    add(ItemType::website, "", {{"url", "https://nameless.example"}});
    save(new HomeShell(app.scope), QStringLiteral("vault"));
    if (size.width() >= VaultScreen::kWideMinWidth)
        save(new HomeShell(app.scope), QStringLiteral("vault-selected"), [&server](QWidget *page) {
            static_cast<VaultScreen *>(static_cast<HomeShell *>(page)->tab(0))->openItem(server);
        });
    save(new ItemDetailScreen(app.scope, server), QStringLiteral("item-detail"));
    save(new ItemDetailScreen(app.scope, wallet), QStringLiteral("item-detail-wallet"));
    save(new HomeShell(app.scope), QStringLiteral("new-item-chooser"),
         [](QWidget *page) { static_cast<VaultScreen *>(static_cast<HomeShell *>(page)->tab(0))->newItem(); });
    save(new ItemEditScreen(app.scope, ItemType::sshServer, server), QStringLiteral("item-edit"), [](QWidget *page) {
        static_cast<ItemEditScreen *>(page)->editor(QStringLiteral("password"))->setMasked(false);
    });
    {
        ItemData keyItem;
        keyItem.name = QStringLiteral("Laptop key");
        keyItem.fields.insert(QStringLiteral("public_key"), QStringLiteral("ssh-ed25519 AAAAC3Nza alice@laptop"));
        keyItem.fields.insert(QStringLiteral("private_key"),
                              QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUA\n"
                                             "AAAEbm9uZQAAAAAAAAABAAAAMwAAAAtz\n-----END OPENSSH PRIVATE KEY-----"));
        save(new ItemEditScreen(app.scope, ItemType::sshKey, std::nullopt, keyItem), QStringLiteral("item-edit-key"),
             [](QWidget *page) {
                 auto *editor = static_cast<ItemEditScreen *>(page);
                 editor->editor(QStringLiteral("private_key"))->setMasked(false);
                 editor->nameField()->clear();
                 editor->save(); // the error under the form
             });
    }
    save(new HomeShell(app.scope), QStringLiteral("generator"),
         [](QWidget *page) { static_cast<HomeShell *>(page)->selectTab(1); });
    save(new HomeShell(app.scope), QStringLiteral("generator-sheet"), [&app](QWidget *page) {
        // Opened as the item editor opens it, from a PIN field.
        startDetached(
            [](AppScope *scope, QWidget *host) -> QCoro::Task<> {
                QCoro::Task<std::optional<QString>> asking = showGeneratorSheet(*scope, host, true);
                co_await asking;
            }(&app.scope, page),
            QStringLiteral("gallery sheet"));
    });
    save(new HomeShell(app.scope), QStringLiteral("health"),
         [](QWidget *page) { static_cast<HomeShell *>(page)->selectTab(2); });
    save(new HomeShell(app.scope), QStringLiteral("settings"),
         [](QWidget *page) { static_cast<HomeShell *>(page)->selectTab(3); });
    save(new HomeShell(app.scope), QStringLiteral("settings-picker"), [](QWidget *page) {
        auto *shell = static_cast<HomeShell *>(page);
        shell->selectTab(3);
        static_cast<SettingsScreen *>(shell->tab(3))->row(QStringLiteral("autoLock"))->click();
    });
    save(new HomeShell(app.scope), QStringLiteral("settings-change-master"), [](QWidget *page) {
        auto *shell = static_cast<HomeShell *>(page);
        shell->selectTab(3);
        static_cast<SettingsScreen *>(shell->tab(3))->row(QStringLiteral("changeMaster"))->click();
    });
    // The import preview of a real mapped file, one row already imported.
    const ImportResult mapped =
        mapRows(parseCsv(QStringLiteral("name,url,username,password,note\n"
                                        "Forum,https://forum.example,ada,forum-pw,\n"
                                        "Bank,https://bank.example,alice,b4nk-pw,\n"
                                        "Build server,ssh://deploy@build.example.org:2222,deploy,deploy-pw,\n"
                                        "Recovery codes,,,,1234-5678 8765-4321\n")));
    save(new ImportScreen(app.scope, mapped, QStringLiteral("chrome-passwords.csv")), QStringLiteral("import"),
         [](QWidget *page) {
             auto *screen = static_cast<ImportScreen *>(page);
             screen->listModel()->setState({screen->listModel()->index(1).data(ImportListModel::idRole).toString()},
                                           ImportListModel::State::done);
         });
    model.lock();
    save(new UnlockScreen(app.scope), QStringLiteral("unlock"));
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            blockingWait(model.unlock(QStringLiteral("wrong")));
        } catch (const std::exception &) {
        }
    }
    save(new UnlockScreen(app.scope), QStringLiteral("unlock-throttled"));
    save(new RecoverScreen(app.scope, QStringLiteral("alice@example.org"), QStringLiteral("ABCD-EFGH")),
         QStringLiteral("recover"), [](QWidget *page) {
             auto *screen = static_cast<RecoverScreen *>(page);
             screen->passwordField()->setText(QStringLiteral("short"));
             screen->confirmField()->setText(QStringLiteral("short"));
             screen->submit();
         });
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: tavlik_gallery OUT_DIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    registerTavlikFonts();

    const QSize wide(1280, 900), narrow(420, 1800);
    QList<Variant> variants;
    for (const Brightness brightness : {Brightness::light, Brightness::dark})
        for (const QString &language : {QStringLiteral("en"), QStringLiteral("fr")})
            for (const bool isWide : {true, false})
                variants.append({brightness, language, isWide ? wide : narrow,
                                 QStringLiteral("%1-%2-%3")
                                     .arg(brightness == Brightness::light ? "light" : "dark", language,
                                          isWide ? "wide" : "narrow")});
    for (const Variant &variant : variants) {
        test::UiHarness app;
        app.scope.setBrightness(variant.brightness);
        app.scope.setLanguage(variant.language);
        applyTheme(application, app.scope.theme());
        const bool isNarrow = variant.size.width() < 600;

        QWidget *controls = controlsPage(app.scope, isNarrow);
        new MessageBar(app.scope, controls);
        render(controls, variant.size, out + QStringLiteral("/controls-%1.png").arg(variant.name),
               [&](QWidget *) { app.scope.showMessage(app.scope.l10n().copied(30)); });
        delete controls;

        auto *host = new QWidget;
        host->setAutoFillBackground(true);
        const QSize dialogSize = isNarrow ? QSize(420, 820) : QSize(900, 600);
        host->resize(dialogSize);
        auto *dialog =
            new NameConfirmDialog(app.scope, host,
                                  {[&app] { return app.scope.l10n().deleteConfirmTitle(QStringLiteral("Bank")); },
                                   [&app] { return app.scope.l10n().deleteConfirmBody(); }, QStringLiteral("Bank"),
                                   [&app] { return app.scope.l10n().delete_(); }});
        render(host, dialogSize, out + QStringLiteral("/name-confirm-%1.png").arg(variant.name), [&](QWidget *) {
            dialog->open(dialog->field());
            dialog->field()->setText(QStringLiteral("Bank"));
        });
        delete host;

        auto *sheetHost = new QWidget;
        sheetHost->setAutoFillBackground(true);
        sheetHost->resize(dialogSize);
        auto *sheet = new BottomSheet(app.scope, sheetHost);
        auto *sheetColumn = new QVBoxLayout(sheet->panel());
        sheetColumn->setContentsMargins(24, 20, 24, 24);
        auto *sheetTitle = new QLabel(app.scope.l10n().generatorTitle(), sheet->panel());
        applyTextStyle(sheetTitle, app.scope.theme().text.titleLarge);
        sheetColumn->addWidget(sheetTitle);
        sheetColumn->addWidget(new SecretRow(
            app.scope, {app.scope.l10n().generatorPassword(), QStringLiteral("k7#Vq2@Lm9!xP4&r"), false, true},
            sheet->panel()));
        sheetColumn->addWidget(
            new Button(app.scope, app.scope.l10n().generatorUse(), looks::filledButton, sheet->panel()));
        render(sheetHost, dialogSize, out + QStringLiteral("/bottom-sheet-%1.png").arg(variant.name),
               [&](QWidget *) { sheet->open(); });
        delete sheetHost;

        renderScreens(app, variant, out);
        renderAccountScreens(variant, out);
        if (!isNarrow)
            renderFocus(app.scope, out + QStringLiteral("/focus-%1.png").arg(variant.name));
    }
    return 0;
}
