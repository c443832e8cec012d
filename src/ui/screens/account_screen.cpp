/*
 * Shows the sync account as one of two panels, chosen by whether the model has a linked account:
 * sign-up and sign-in fields when unlinked, and account status, two-factor, devices and sign-out
 * when linked. Each button starts a static coroutine that holds the screen through a QPointer and
 * checks it again after every co_await, so a flow can outlive the screen. The flows share the
 * busy_ and totpBusy_ guards through begin/end and beginTotpChange/endTotpChange, which also turn
 * a caught failure into message_. refresh() writes this state back to the widgets.
 * refreshAccount() loads the account and device list from the API and rebuilds the device rows.
 */
#include "ui/screens/account_screen.h"

#include "core/api/api_client.h"
#include "core/crypto/bytes.h"
#include "core/crypto/seal.h"
#include "core/detached_task.h"
#include "core/json_fields.h"
#include "l10n/error_texts.h"
#include "l10n/texts.h"
#include "ui/screens/code_dialog.h"
#include "ui/theme/fonts.h"
#include "ui/theme/icons.h"
#include "ui/widgets/button.h"
#include "ui/widgets/centered_column.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/password_field.h"
#include "ui/widgets/spinner.h"
#include "ui/widgets/title_bar.h"

#include <QBoxLayout>
#include <cstdio>

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

namespace tavlik {

namespace {

constexpr int kContentWidth = 560;
// Caps the sign-in tries in loginWithChallenges: a first try, then one more for each of the two
// codes. Trace: try 1 fails with totp_required, so the code is asked; try 2 fails with
// email_code_required, so that code is asked; try 3 is the last, and any refusal there is rethrown
// because attempt >= 3.
constexpr int kMaxAttempts = 3;

// A member of an answer's object as text ("" when absent or not text).
QString deviceText(const Json &device, const char *key)
{
    // A missing key, or a value that is a number, null or object, gives the empty string rather
    // than throwing on get<std::string>().
    const auto found = device.find(key);
    return found != device.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
}

// Maps the service's platform string to an icon name; an empty or unknown platform such as "tizen"
// gets the generic "devices" icon.
QString deviceIcon(const QString &platform)
{
    if (platform == u"ios" || platform == u"android")
        return QStringLiteral("mobile");
    if (platform == u"macos" || platform == u"linux" || platform == u"windows")
        return QStringLiteral("computer");
    return QStringLiteral("devices");
}

QString localTime(Timestamp time, const AppLocalizations &l10n)
{
    // The time point is cut to whole milliseconds since the epoch, read as UTC, then shifted to
    // the machine's local zone.
    const QDateTime local =
        QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count(), Qt::UTC)
            .toLocalTime();
    // Formats with the app's chosen language rather than the system locale, so dates follow the
    // language setting.
    return QLocale(l10n.localeName()).toString(local, QLocale::ShortFormat);
}

// A copy of a field's text with storage of its own, so that wiping it
// reaches the bytes (the field's own text is wiped by the field).
QString ownCopy(const QString &text) { return QString(text.constData(), text.size()); }

// Wipes the codes of a sign-in however it ends.
struct CodesWiped {
    // Holds references, not copies, so codes stored into the caller's optionals later in the loop
    // are still wiped when this guard is destroyed.
    std::optional<QString> &totp;
    std::optional<QString> &emailCode;
    // Runs on every exit of the coroutine that owns the guard: co_return, a rethrown exception, or
    // destruction of its frame.
    ~CodesWiped()
    {
        if (totp)
            zeroString(&*totp);
        if (emailCode)
            zeroString(&*emailCode);
    }
};

// A fixed 24×24 size, matching the 24-pixel tinted icons set into these labels.
QLabel *iconLabel(QWidget *parent)
{
    auto *icon = new QLabel(parent);
    icon->setFixedSize(24, 24);
    return icon;
}

} // namespace

// Widgets created here are parented to the panel they belong to; labels, cards and the spinner
// start null and are built in the body. refresh() checks logout_ so it does nothing until the body
// has finished.
AccountScreen::AccountScreen(AppScope &scope, QWidget *parent)
    : Screen(scope, parent),
      unlinked_(new QWidget(this)),
      linked_(new QWidget(this)),
      email_(new QLineEdit(unlinked_)),
      password_(new PasswordField(scope, l10n().masterPasswordLabel(), 16, unlinked_)),
      unlinkedMessage_(nullptr),
      create_(new Button(scope, {}, looks::filledButton, unlinked_)),
      login_(new Button(scope, {}, looks::outlinedButton, unlinked_)),
      accountIcon_(nullptr),
      accountTitle_(nullptr),
      status_(nullptr),
      lastSync_(nullptr),
      sync_(new IconButton(scope, QStringLiteral("sync"), l10n().retry(), linked_)),
      signedOut_(new QWidget(linked_)),
      againPassword_(new PasswordField(scope, l10n().masterPasswordLabel(), 16, signedOut_)),
      again_(new Button(scope, {}, looks::filledButton, signedOut_)),
      shield_(nullptr),
      totp_(new Button(scope, {}, looks::filledButton, linked_)),
      totpOff_(new Button(scope, {}, looks::outlinedButton, linked_)),
      devicesCard_(nullptr),
      devicesRows_(nullptr),
      devicesSpinner_(nullptr),
      linkedMessage_(nullptr),
      logout_(new Button(scope, {}, looks::outlinedButton, linked_))
{
    setObjectName(QStringLiteral("accountScreen"));
    auto *body = new CenteredColumn(kContentWidth, this);
    QVBoxLayout *column = body->column();
    column->setSpacing(12);
    // Text and style are handed to label() as functions reading l10n() and tokens(), not as fixed
    // values.
    const auto caption = [this](std::function<QString()> text) {
        return label(std::move(text), [this] { return labelSmallCaps(tokens()); });
    };
    // Used twice, once per panel, and both labels show the same message_, so a failure reads in
    // whichever panel is visible.
    const auto messageLabel = [this] {
        QLabel *message = label([this] { return message_.value_or(QString()); },
                                [this] { return theme().text.bodyMedium.withColor(tokens().danger); });
        message->setObjectName(QStringLiteral("accountMessage"));
        return message;
    };

    // Not linked: create an account or sign in with the vault's password.
    auto *unlinkedColumn = new QVBoxLayout(unlinked_);
    unlinkedColumn->setContentsMargins(0, 0, 0, 0);
    unlinkedColumn->setSpacing(10);
    unlinkedColumn->addWidget(label([this] { return l10n().accountNotConnected(); },
                                    [this] { return theme().text.bodyLarge.withColor(tokens().text); }));
    unlinkedColumn->addWidget(caption([this] { return l10n().emailLabel(); }));
    email_->setObjectName(QStringLiteral("accountEmail"));
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    unlinkedColumn->addWidget(email_);
    unlinkedColumn->addWidget(caption([this] { return l10n().masterPasswordLabel(); }));
    unlinkedColumn->addWidget(password_);
    unlinkedColumn->addWidget(label([this] { return l10n().accountPasswordNote(); },
                                    [this] { return theme().text.bodySmall.withColor(tokens().textMuted); }));
    unlinkedMessage_ = messageLabel();
    unlinkedColumn->addWidget(unlinkedMessage_);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(create_, 1);
    buttons->addWidget(login_, 1);
    unlinkedColumn->addLayout(buttons);
    bindText(create_, [this] { return l10n().accountCreate(); });
    bindText(login_, [this] { return l10n().accountLogin(); });
    // The Enter key in the password field starts the same sign-in as the button; begin() stops a
    // second one while the first runs.
    connect(create_, &QPushButton::clicked, this, [this] { registerFlow(this); });
    connect(login_, &QPushButton::clicked, this, [this] { loginFlow(this, false); });
    connect(password_, &QLineEdit::returnPressed, this, [this] { loginFlow(this, false); });

    // Linked: the account and its sync, two-factor, devices, sign out.
    auto *linkedColumn = new QVBoxLayout(linked_);
    linkedColumn->setContentsMargins(0, 0, 0, 0);
    linkedColumn->setSpacing(10);
    QFrame *accountCard = card();
    auto *accountRow = new QHBoxLayout(accountCard);
    accountRow->setContentsMargins(16, 14, 10, 14);
    accountRow->setSpacing(14);
    accountIcon_ = iconLabel(accountCard);
    accountRow->addWidget(accountIcon_);
    auto *accountTexts = new QVBoxLayout;
    accountTexts->setSpacing(2);
    // Empty while no document is open or no address is stored.
    accountTitle_ =
        label([this] { return model().doc() ? model().doc()->accountEmail.value_or(QString()) : QString(); },
              [this] { return theme().text.titleMedium.withColor(tokens().text); }, Qt::AlignLeft, false);
    // The status turns the danger colour only for SyncStatus::error, and then statusText() adds
    // the error detail.
    status_ = label([this] { return statusText(); },
                    [this] {
                        return theme().text.bodyMedium.withColor(
                            model().syncStatus() == SyncStatus::error ? tokens().danger : tokens().textMuted);
                    });
    status_->setObjectName(QStringLiteral("accountSyncStatus"));
    lastSync_ = label(
        [this] {
            // Empty until a first sync has been recorded.
            const std::optional<Timestamp> &last = model().lastSyncAt();
            return last ? l10n().accountLastSync(localTime(*last, l10n())) : QString();
        },
        [this] { return theme().text.bodySmall.withColor(tokens().textMuted); });
    lastSync_->setObjectName(QStringLiteral("accountLastSync"));
    accountTexts->addWidget(accountTitle_);
    accountTexts->addWidget(status_);
    accountTexts->addWidget(lastSync_);
    accountRow->addLayout(accountTexts, 1);
    sync_->setObjectName(QStringLiteral("accountSync"));
    accountRow->addWidget(sync_);
    connect(sync_, &QAbstractButton::clicked, this,
            [this] { startDetached(model().syncNow(), "sync from the account screen"); });
    linkedColumn->addWidget(accountCard);

    // The service ended the session (revoked or expired): sign in again.
    auto *signedOutColumn = new QVBoxLayout(signedOut_);
    signedOutColumn->setContentsMargins(0, 4, 0, 4);
    signedOutColumn->setSpacing(8);
    signedOutColumn->addWidget(label([this] { return l10n().errorSignedOut(); },
                                     [this] { return theme().text.bodyMedium.withColor(tokens().text); }));
    auto *againRow = new QHBoxLayout;
    againRow->setSpacing(12);
    againRow->addWidget(againPassword_, 1);
    againRow->addWidget(again_);
    signedOutColumn->addLayout(againRow);
    bindText(again_, [this] { return l10n().accountSignInAgain(); });
    // Sign-in again uses the stored account address and its own password field (again = true in
    // loginFlow).
    connect(again_, &QPushButton::clicked, this, [this] { loginFlow(this, true); });
    connect(againPassword_, &QLineEdit::returnPressed, this, [this] { loginFlow(this, true); });
    linkedColumn->addWidget(signedOut_);

    linkedColumn->addWidget(caption([this] { return l10n().account2fa().toUpper(); }));
    QFrame *totpCard = card();
    auto *totpRow = new QHBoxLayout(totpCard);
    totpRow->setContentsMargins(16, 10, 12, 10);
    totpRow->setSpacing(14);
    shield_ = iconLabel(totpCard);
    totpRow->addWidget(shield_);
    totpRow->addWidget(label([this] { return l10n().account2fa(); },
                             [this] { return theme().text.bodyLarge.withColor(tokens().text); }),
                       1);
    // The buttons were created under linked_; they are moved into the card whose row lays them
    // out.
    totp_->setParent(totpCard);
    totpOff_->setParent(totpCard);
    totp_->setObjectName(QStringLiteral("accountTotpEnable"));
    totpOff_->setObjectName(QStringLiteral("accountTotpDisable"));
    totpRow->addWidget(totp_);
    totpRow->addWidget(totpOff_);
    bindText(totp_, [this] { return l10n().account2faEnable(); });
    bindText(totpOff_, [this] { return l10n().account2faDisable(); });
    connect(totp_, &QPushButton::clicked, this, [this] { setupTotp(this); });
    connect(totpOff_, &QPushButton::clicked, this, [this] { disableTotp(this); });
    // Only loaded devices have rows to redraw; before loading, the card holds just the spinner,
    // which refresh() recolours.
    connect(&scope, &AppScope::themeChanged, this, [this] {
        if (devices_)
            rebuildDevices(); // the device icons take the new colours
    });
    linkedColumn->addWidget(totpCard);

    linkedColumn->addWidget(caption([this] { return l10n().accountDevices().toUpper(); }));
    devicesCard_ = card();
    devicesCard_->setObjectName(QStringLiteral("accountDevicesCard"));
    devicesRows_ = new QVBoxLayout(devicesCard_);
    devicesRows_->setContentsMargins(16, 6, 12, 6);
    devicesRows_->setSpacing(0);
    // The spinner stays at index 0 of devicesRows_. rebuildDevices() relies on this and removes
    // only the items after it.
    devicesSpinner_ = new Spinner(24, tokens().primary, devicesCard_);
    devicesRows_->addWidget(devicesSpinner_, 0, Qt::AlignHCenter);
    linkedColumn->addWidget(devicesCard_);

    linkedMessage_ = messageLabel();
    linkedColumn->addWidget(linkedMessage_);
    logout_->setObjectName(QStringLiteral("accountLogout"));
    logout_->setIconName(QStringLiteral("logout"));
    logout_->setDanger(true);
    bindText(logout_, [this] { return l10n().accountLogout(); });
    connect(logout_, &QPushButton::clicked, this, [this] { logoutFlow(this); });
    linkedColumn->addWidget(logout_, 0, Qt::AlignLeft);

    // Both panels go into the column; refresh() hides the one that does not match the link state.
    column->addWidget(unlinked_);
    column->addWidget(linked_);
    setContent(body, new TitleBar(
                         scope, [this] { return l10n().accountTitle(); }, true, this));
    // The first full refresh, now that logout_ is set, so visibility and button states are
    // applied.
    refresh();
}

AccountScreen::~AccountScreen()
{
    // Clears both password fields when the screen is destroyed, including while a flow holding a
    // copy is still suspended.
    password_->wipe();
    againPassword_->wipe();
}

QFrame *AccountScreen::card()
{
    // Parented to the screen; adding the card to a layout later re-parents it.
    auto *frame = new QFrame(this);
    setLook(frame, looks::card);
    return frame;
}

void AccountScreen::shown()
{
    // The again field is visible only when the service has ended the session, and then it takes
    // focus. isVisibleTo(this) checks visibility relative to the screen, so it works before the
    // screen itself is shown.
    if (model().accountLinked())
        againPassword_->isVisibleTo(this) ? againPassword_->setFocus() : sync_->setFocus();
    else
        email_->setFocus();
    // Account and devices are loaded on the first show only; later reloads follow the operations
    // that change them.
    if (!refreshedOnce_) {
        refreshedOnce_ = true;
        refreshAccount(this);
    }
}

QString AccountScreen::statusText() const
{
    const SyncStatus status = model().syncStatus();
    if (status != SyncStatus::error)
        return syncStatusLabel(status, l10n());
    // Example: with the model's sync error "signed_out", this gives the localized error text
    // followed by " (signed_out)". With no detail stored, the brackets are empty.
    return QStringLiteral("%1 (%2)").arg(l10n().syncError(), model().syncError().value_or(QString()));
}

Button *AccountScreen::revokeButton(const QString &clientId) const
{
    // findChildren searches the whole card, including rows inside it, and matches the "clientId"
    // property set in rebuildDevices(). The current device has no button, so its id gives nullptr.
    for (Button *button : devicesCard_->findChildren<Button *>())
        if (button->property("clientId").toString() == clientId)
            return button;
    return nullptr;
}

void AccountScreen::refresh()
{
    Screen::refresh();
    if (!logout_)
        return; // still being built
    const TavlikTokens &t = tokens();
    const qreal ratio = devicePixelRatioF();
    const bool linked = model().accountLinked();
    unlinked_->setVisible(!linked);
    linked_->setVisible(linked);
    email_->setFont(textFont(15));
    email_->setPlaceholderText(l10n().emailLabel());
    email_->setAccessibleName(l10n().emailLabel());
    password_->setHint(l10n().masterPasswordLabel());
    againPassword_->setHint(l10n().masterPasswordLabel());
    create_->setBusy(busy_); // before the enabled state, which it would restore
    create_->setEnabled(!busy_);
    login_->setEnabled(!busy_);
    unlinkedMessage_->setVisible(message_.has_value());
    linkedMessage_->setVisible(message_.has_value());
    accountIcon_->setPixmap(tintedIcon(QStringLiteral("account_circle"), t.primary, 24, ratio));
    sync_->setTip(l10n().retry());
    // The sign-in-again block appears only when the model's sync error is exactly "signed_out";
    // other errors show only in the status line.
    signedOut_->setVisible(linked && model().syncError() == QStringLiteral("signed_out"));
    again_->setBusy(busy_);
    again_->setEnabled(!busy_);
    shield_->setPixmap(totpEnabled_ ? tintedIcon(QStringLiteral("verified_user"), t.success, 24, ratio)
                                    : tintedIcon(QStringLiteral("shield"), t.textMuted, 24, ratio));
    totp_->setVisible(!totpEnabled_);
    totpOff_->setVisible(totpEnabled_);
    // totpBusy_ is separate from busy_, so a two-factor change is not blocked by a sign-in or
    // sign-out and does not block them.
    totp_->setEnabled(!totpBusy_);
    totpOff_->setEnabled(!totpBusy_);
    logout_->setEnabled(!busy_);
    devicesSpinner_->setColor(t.primary);
    // Device rows hold texts fixed when they were built (the platform, "This device", the revoke
    // label), so a language change needs a rebuild. devicesLanguage_ records the language of the
    // last build.
    if (devices_ && devicesLanguage_ != l10n().localeName())
        rebuildDevices();
}

void AccountScreen::rebuildDevices()
{
    devicesLanguage_ = l10n().localeName();
    // Removes every item after the spinner. Widgets are deleted through deleteLater, and the
    // layout item itself at once.
    while (devicesRows_->count() > 1) {
        QLayoutItem *item = devicesRows_->takeAt(1);
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // The spinner shows only until a list has arrived; a received empty list shows neither spinner
    // nor rows.
    devicesSpinner_->setVisible(!devices_);
    if (!devices_)
        return;
    const TavlikTokens &t = tokens();
    const qreal ratio = devicePixelRatioF();
    // This device's id from the open document; empty when there is no document or id, so then no
    // row counts as current.
    const QString thisDevice = model().doc() ? model().doc()->deviceId.value_or(QString()) : QString();
    for (qsizetype i = 0; i < devices_->size(); ++i) {
        const Json &device = devices_->at(i);
        // A divider goes before every row but the first: with 3 devices the layout holds spinner,
        // row, line, row, line, row, which is 6 items.
        if (i > 0) {
            auto *line = new QFrame(devicesCard_);
            setLook(line, looks::divider);
            line->setFixedHeight(1);
            devicesRows_->addWidget(line);
        }
        auto *row = new QWidget(devicesCard_);
        row->setObjectName(QStringLiteral("deviceRow"));
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 10, 0, 10);
        rowLayout->setSpacing(14);
        const QString platform = deviceText(device, "platform");
        QLabel *icon = iconLabel(row);
        icon->setPixmap(tintedIcon(deviceIcon(platform), t.text, 24, ratio));
        rowLayout->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        const QString name = deviceText(device, "name");
        // A device without a name shows "?" so the row keeps its height. Plain text keeps markup
        // in a service-supplied name from being rendered.
        auto *title = new QLabel(name.isEmpty() ? QStringLiteral("?") : name, row);
        title->setTextFormat(Qt::PlainText);
        applyTextStyle(title, theme().text.bodyLarge.withColor(t.text));
        // Matched on "client_id" against the document's device id; an empty id never matches, even
        // if the service also sends an empty client_id.
        const bool current = !thisDevice.isEmpty() && deviceText(device, "client_id") == thisDevice;
        auto *subtitle = new QLabel(current ? l10n().accountThisDevice() : platform, row);
        subtitle->setTextFormat(Qt::PlainText);
        subtitle->setObjectName(current ? QStringLiteral("thisDevice") : QStringLiteral("devicePlatform"));
        applyTextStyle(subtitle, theme().text.bodySmall.withColor(current ? t.success : t.textMuted));
        texts->addWidget(title);
        texts->addWidget(subtitle);
        rowLayout->addLayout(texts, 1);
        // The current device gets no revoke button.
        if (!current) {
            auto *revokeButton = new Button(scope(), l10n().accountDeviceRevoke(), looks::textButton, row);
            revokeButton->setDanger(true);
            // Revocation is sent with the row's "id", while revokeButton() finds buttons by
            // "client_id"; the two fields differ.
            const QString id = deviceText(device, "id");
            revokeButton->setProperty("clientId", deviceText(device, "client_id"));
            // The button stays disabled; revoke() ends in refreshAccount(), whose rebuild replaces
            // it with a fresh, enabled one.
            connect(revokeButton, &QPushButton::clicked, this, [this, id, revokeButton] {
                revokeButton->setEnabled(false); // one revocation per press
                revoke(this, id);
            });
            rowLayout->addWidget(revokeButton);
        }
        devicesRows_->addWidget(row);
    }
}

// Callers return at once on false, so a second press during a running operation is ignored.
// Clearing message_ and refreshing shows the buttons as busy and drops the old error.
bool AccountScreen::begin()
{
    if (busy_)
        return false;
    busy_ = true;
    message_.reset();
    refresh();
    return true;
}

QString AccountScreen::failureText(const std::exception_ptr &failure) const
{
    // The handlers are tried in order. A service error becomes its localized text, using the
    // operation's address. A SealException means the password does not open the vault. Any other
    // std::exception gives the generic text with its description, and anything else gives the
    // generic text alone.
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &error) {
        return accountErrorText(l10n(), error.code(), operationEmail_);
    } catch (const SealException &) {
        return l10n().accountPasswordMismatch();
    } catch (const std::exception &error) {
        return QStringLiteral("%1 (%2)").arg(l10n().errorGeneric(), describeError(error));
    } catch (...) {
        return l10n().errorGeneric();
    }
}

void AccountScreen::end(const std::exception_ptr &failure)
{
    // Clears the guard first; a null failure leaves the message cleared by begin(), so a cancelled
    // flow ends without a message.
    busy_ = false;
    if (failure)
        message_ = failureText(failure);
    refresh();
}

bool AccountScreen::beginTotpChange()
{
    // One set-up or removal at a time: each set-up makes a new secret.
    if (totpBusy_)
        return false;
    totpBusy_ = true;
    message_.reset();
    refresh();
    return true;
}

void AccountScreen::endTotpChange(const std::exception_ptr &failure)
{
    // Clears only the two-factor guard, so a running account operation keeps busy_.
    totpBusy_ = false;
    if (failure)
        message_ = failureText(failure);
    refresh();
}

// Sets the message without touching either busy flag, for revoke(), which runs outside
// begin()/end().
void AccountScreen::showApiFailure(const std::exception_ptr &failure)
{
    message_ = failureText(failure);
    refresh();
}

// Returns nullopt at once when the screen is gone. Otherwise the code dialog is parented to the
// screen, and the screen's scope supplies the action label.
QCoro::Task<std::optional<QString>> AccountScreen::askCode(QPointer<AccountScreen> self, std::function<QString()> title,
                                                           std::function<QString()> text)
{
    if (!self)
        co_return std::nullopt;
    AppScope &scope = self->scope();
    QCoro::Task<std::optional<QString>> asking =
        CodeDialog::ask(scope, self.data(), {title, text, [&scope] { return scope.l10n().accountVerifyAction(); }});
    co_return co_await asking;
}

QCoro::Task<bool> AccountScreen::loginWithChallenges(QPointer<AccountScreen> self, AppModel *model, QString email,
                                                     QString password)
{
    std::optional<QString> totp;
    std::optional<QString> emailCode;
    // Declared after the two optionals, so it is destroyed before them and wipes the codes on
    // every exit from this coroutine.
    const CodesWiped wiped{totp, emailCode};
    for (int attempt = 1;; ++attempt) {
        QString challenge;
        try {
            // The first try sends no codes; each later try sends those asked so far, e.g. the TOTP
            // code alone after a totp_required refusal.
            QCoro::Task<> login = model->loginAccount(email, password, emailCode, totp);
            co_await login;
            co_return true;
        } catch (const ApiException &error) {
            // A code the service asks for is asked once; anything else, or a
            // third refusal, ends the sign-in with that failure.
            const bool askable =
                (error.code() == u"totp_required" && !totp) || (error.code() == u"email_code_required" && !emailCode);
            if (!askable || attempt >= kMaxAttempts)
                throw;
            // The code is kept and the dialog opened after the catch block, because a co_await
            // cannot appear inside a handler.
            challenge = error.code();
        }
        if (!self)
            co_return false;
        // A raw pointer, captured by the dialog text functions. The scope itself is not guarded by
        // self.
        AppScope *scope = &self->scope();
        std::optional<QString> code;
        if (challenge == u"totp_required") {
            QCoro::Task<std::optional<QString>> asking = askCode(
                self, [scope] { return scope->l10n().account2fa(); }, [scope] { return scope->l10n().totpRequired(); });
            code = co_await asking;
            // The answer is stored even when it is nullopt; the check below then ends the sign-in
            // before another try.
            totp = code;
        } else {
            QCoro::Task<std::optional<QString>> asking = askCode(
                self, [scope] { return scope->l10n().accountLoginCodeTitle(); },
                [scope, email] { return scope->l10n().accountLoginCodeBody(email); });
            code = co_await asking;
            emailCode = code;
        }
        if (!code || !self)
            co_return false; // cancelled: ends quietly
    }
}

QCoro::Task<> AccountScreen::registerFlow(QPointer<AccountScreen> self)
{
    // begin() sets busy_, so a register, sign-in or sign-out already running stops this one.
    if (!self || !self->begin())
        co_return;
    AppModel *model = &self->model();
    AppScope *scope = &self->scope();
    // The trimmed address is also kept in operationEmail_ for the failure texts.
    const QString email = self->email_->text().trimmed();
    self->operationEmail_ = email;
    // A copy with its own storage, so zeroString below clears these bytes and not the field's.
    QString password = ownCopy(self->password_->text());
    std::exception_ptr failure;
    bool linked = false;
    try {
        bool existing = false;
        try {
            QCoro::Task<> registering = model->registerAccount(email, password);
            co_await registering;
        } catch (const ApiException &error) {
            // An address already registered is not an error here: the flow falls through to a
            // sign-in with the same password.
            if (error.code() != u"email_taken")
                throw;
            existing = true; // sign in to it with the same password
        }
        // An existing account needs no e-mail code; a new one is verified only when a code is
        // entered. A cancelled code leaves verified false, so no sign-in is tried and end() shows
        // no message.
        bool verified = existing;
        if (!existing && self) {
            QCoro::Task<std::optional<QString>> asking = askCode(
                self, [scope] { return scope->l10n().accountVerifyTitle(); },
                [scope, email] { return scope->l10n().accountVerifyBody(email); });
            std::optional<QString> code = co_await asking;
            if (code) {
                QCoro::Task<> verifying = model->verifyEmail(email, *code);
                co_await verifying;
                verified = true;
            }
        }
        if (verified && self) {
            QCoro::Task<bool> login = loginWithChallenges(self, model, email, password);
            linked = co_await login;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The copy is wiped before the screen check, so it is cleared even when the screen has gone.
    zeroString(&password);
    if (!self)
        co_return;
    self->end(failure);
    // The password field is wiped only once the account is linked; after a failure it keeps the
    // text for another try.
    if (linked) {
        self->password_->wipe();
        refreshAccount(self);
    }
}

QCoro::Task<> AccountScreen::loginFlow(QPointer<AccountScreen> self, bool again)
{
    if (!self || !self->begin())
        co_return;
    AppModel *model = &self->model();
    // For sign-in again the address is the account's stored one, not the e-mail field's.
    const QString email = again ? model->doc()->accountEmail.value_or(QString()) : self->email_->text().trimmed();
    self->operationEmail_ = email;
    PasswordField *field = again ? self->againPassword_ : self->password_;
    QString password = ownCopy(field->text());
    std::exception_ptr failure;
    try {
        QCoro::Task<bool> login = loginWithChallenges(self, model, email, password);
        // A cancelled code makes this false and is not a failure, so the flow ends with no
        // message.
        co_await login;
    } catch (...) {
        failure = std::current_exception();
    }
    zeroString(&password);
    if (!self)
        co_return;
    self->end(failure);
    // The used field is wiped in every outcome, success, failure or cancel. refreshAccount() then
    // does nothing unless the account ended up linked.
    field->wipe();
    refreshAccount(self);
}

QCoro::Task<> AccountScreen::refreshAccount(QPointer<AccountScreen> self)
{
    if (!self || !self->model().accountLinked())
        co_return;
    ApiClient *api = &self->model().api();
    try {
        // Account and devices are requested one after the other; the screen is checked only after
        // both answers are in.
        QCoro::Task<Json> accountCall = api->account();
        const Json account = co_await accountCall;
        QCoro::Task<Json> devicesCall = api->devices();
        const Json devices = co_await devicesCall;
        if (!self)
            co_return;
        const auto totp = account.find("totp_enabled");
        // Only a JSON boolean true enables it: "totp_enabled": "true" as a string, or a missing
        // key, reads as false.
        self->totpEnabled_ = totp != account.end() && totp->is_boolean() && totp->get<bool>();
        QList<Json> received;
        // Entries that are not objects are dropped, so every stored device can be read with
        // deviceText().
        for (const Json &device : devices)
            if (device.is_object())
                received.append(device);
        self->devices_ = std::move(received);
        self->rebuildDevices();
        self->refresh();
    } catch (const ApiException &) {
        // Unreachable for now: the devices stay not loaded.
    } catch (const std::exception &error) {
        // Failures other than the service's go only to standard error; the screen keeps whatever
        // it showed before.
        std::fprintf(stderr, "tavlik: the account could not be read: %s\n", qPrintable(describeError(error)));
    }
}

QCoro::Task<> AccountScreen::setupTotp(QPointer<AccountScreen> self)
{
    if (!self || !self->beginTotpChange())
        co_return;
    ApiClient *api = &self->model().api();
    AppScope *scope = &self->scope();
    std::exception_ptr failure;
    try {
        QCoro::Task<Json> settingUp = api->totpSetup();
        const Json setup = co_await settingUp;
        // The otpauth URL and secret are copied out of the answer for the set-up dialog.
        CodeDialog::TotpSetup shown{deviceText(setup, "otpauth_url"), deviceText(setup, "secret")};
        std::optional<QString> code;
        if (self) {
            QCoro::Task<std::optional<QString>> asking = CodeDialog::ask(
                *scope, self.data(),
                {[scope] { return scope->l10n().account2fa(); }, [scope] { return scope->l10n().account2faScan(); },
                 [scope] { return scope->l10n().account2faEnable(); }},
                shown);
            code = co_await asking;
        }
        // Both are wiped once the dialog has closed, whether or not a code was entered.
        zeroString(&shown.otpauthUrl);
        zeroString(&shown.secret);
        // An empty code counts as cancelled; only an entered code turns two-factor on, and the
        // refresh that follows switches the button to "Disable".
        if (code && !code->isEmpty() && self) {
            QCoro::Task<Json> enabling = api->totpEnable(*code);
            co_await enabling;
            QCoro::Task<> refreshing = refreshAccount(self);
            co_await refreshing;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The guard is cleared even when set-up failed or was cancelled, but only while the screen
    // exists.
    if (self)
        self->endTotpChange(failure);
}

QCoro::Task<> AccountScreen::disableTotp(QPointer<AccountScreen> self)
{
    if (!self || !self->beginTotpChange())
        co_return;
    ApiClient *api = &self->model().api();
    AppScope *scope = &self->scope();
    std::exception_ptr failure;
    try {
        // The current code is asked before any request, so cancelling sends nothing to the
        // service.
        QCoro::Task<std::optional<QString>> asking = askCode(
            self, [scope] { return scope->l10n().account2fa(); }, [scope] { return scope->l10n().totpRequired(); });
        const std::optional<QString> code = co_await asking;
        if (code && !code->isEmpty()) {
            QCoro::Task<Json> disabling = api->totpDisable(*code);
            co_await disabling;
            QCoro::Task<> refreshing = refreshAccount(self);
            co_await refreshing;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        self->endTotpChange(failure);
}

QCoro::Task<> AccountScreen::revoke(QPointer<AccountScreen> self, QString deviceId)
{
    // Not guarded by begin(): the pressed button has been disabled instead, so revocations of
    // different devices can overlap.
    if (!self)
        co_return;
    ApiClient *api = &self->model().api();
    std::exception_ptr failure;
    try {
        QCoro::Task<Json> revoking = api->revokeDevice(deviceId);
        co_await revoking;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        self->showApiFailure(failure); // a refused revocation is said
    // The reload runs after a failure too, so the list matches the service and the disabled button
    // is replaced.
    QCoro::Task<> refreshing = refreshAccount(self);
    co_await refreshing;
}

QCoro::Task<> AccountScreen::logoutFlow(QPointer<AccountScreen> self)
{
    // Shares busy_ with register and sign-in, so sign-out cannot start while one runs.
    if (!self || !self->begin())
        co_return;
    AppModel *model = &self->model();
    std::exception_ptr failure;
    try {
        QCoro::Task<> logout = model->logoutAccount();
        co_await logout;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    self->end(failure);
    // The screen is left only after a successful sign-out; after a failure it stays and shows the
    // message.
    if (!failure)
        self->scope().pages()->pop();
}

} // namespace tavlik
