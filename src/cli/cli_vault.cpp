/*
 * Sets up the shared AppModel for a single command and wraps the steps commands need: opening the
 * vault, unlocking it, taking the writer lock and resolving items. The constructor gives the model
 * three things: preferences that persist only the sync link and kit reminder, a clipboard that
 * does nothing, and a keychain picked by vault and session settings. unlock() loads the file
 * read-only, asks for the master password, takes the vault lock for writes and restores the sync
 * session, in that order. The destructor locks the model, waits out any sync, settles saves and
 * wipes the kept password. describeFailure() turns service and core exceptions into one-line
 * English texts.
 */
#include "cli/cli_vault.h"

#include "cli/cli_errors.h"
#include "core/crypto/key_derivation.h"
#include "core/crypto/recovery_key.h"
#include "core/crypto/seal.h"
#include "core/errors.h"
#include "l10n/error_texts.h"
#include "l10n/localization.h"

#include "cli/session_keychain.h"
#include "core/api/api_client.h"
#include "core/secure_store/secret_service_keychain.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace tavlik::cli {

namespace {

// Retries apply only to interactive input; a password read from a descriptor gets exactly one try.
constexpr int kTerminalAttempts = 5;

// The CLI keeps the preferences of the sync link (the service address, the
// last sync) and the kit reminder: for the app's vault in the app's
// preferences, for any other vault in "<vault>.settings" beside it, so that
// one vault's link never moves another's. Every other setting lives in
// memory, so the CLI never changes how the app behaves, and with biometrics
// off it never touches the keychain's vault key.
class CliPreferences final : public PreferenceStore {
public:
    // Takes ownership of the on-disk store; only the three keys in shared() ever reach it.
    explicit CliPreferences(std::unique_ptr<SettingsPreferenceStore> kept) : kept_(std::move(kept)) {}

    // Values under any other key live in values_ and are lost when the process ends.
    QVariant value(const QString &key) const override { return shared(key) ? kept_->value(key) : values_.value(key); }
    void setValue(const QString &key, const QVariant &value) override
    {
        if (shared(key))
            kept_->setValue(key, value);
        else
            values_.insert(key, value);
    }
    void remove(const QString &key) override
    {
        if (shared(key))
            kept_->remove(key);
        else
            values_.remove(key);
    }

private:
    static bool shared(const QString &key)
    {
        return key == QLatin1StringView(preferenceKeys::serverUrl) ||
               key == QLatin1StringView(preferenceKeys::lastSyncAt) ||
               key == QLatin1StringView(preferenceKeys::kitUnconfirmed);
    }

    std::unique_ptr<SettingsPreferenceStore> kept_;
    QHash<QString, QVariant> values_;
};

// Text the model copies is dropped and wiping has nothing to clear, so a command never touches the
// system clipboard.
class NoClipboard final : public Clipboard {
public:
    QCoro::Task<> setText(QString) override { co_return; }
    QCoro::Task<> wipe() override { co_return; }
};

// A keychain that is never there: the secure store then keeps values in
// memory for the life of the command.
class NoKeychain final : public Keychain {
public:
    // Every operation returns a job already finished as failed.
    KeychainJob *read(const QString &) override { return failed(); }
    KeychainJob *write(const QString &, const QString &) override { return failed(); }
    KeychainJob *remove(const QString &) override { return failed(); }

private:
    static KeychainJob *failed()
    {
        auto *job = new KeychainJob;
        job->finish(false);
        return job;
    }
};

// Always declines, so the model can only be unlocked with the password.
QCoro::Task<bool> noBiometricPrompt(QString) { co_return false; }

} // namespace

// Maps a service error code to a sentence and keeps the code in brackets, e.g. "invalid_code"
// gives "wrong or expired code (invalid_code)", while an unknown "foo" gives "the sync service
// refused (foo)".
QString serviceErrorText(const QString &code)
{
    static const QHash<QString, QString> texts = {
        {QStringLiteral("offline"), QStringLiteral("the sync service cannot be reached")},
        {QStringLiteral("invalid_credentials"), QStringLiteral("wrong e-mail address or password")},
        {QStringLiteral("invalid_code"), QStringLiteral("wrong or expired code")},
        {QStringLiteral("email_taken"), QStringLiteral("an account with this e-mail address already exists")},
        {QStringLiteral("too_many_attempts"), QStringLiteral("too many attempts; wait a while and try again")},
        {QStringLiteral("signed_out"),
         QStringLiteral("the session has ended; sign in again with \"tavlik-cli account login\"")},
        {QStringLiteral("password_changed"),
         QStringLiteral("the account's password was changed on another device; sign in again with \"tavlik-cli "
                        "account login\"")},
        {QStringLiteral("revision_ahead"), QStringLiteral("the sync service went back in time; sync again")},
        {QStringLiteral("vault_mismatch"), QStringLiteral("this account was made from another vault")},
        {QStringLiteral("vault_missing"), QStringLiteral("this account holds no vault yet")},
        {QStringLiteral("email_code_required"), QStringLiteral("the e-mail code is needed")},
        {QStringLiteral("totp_required"), QStringLiteral("the authenticator code is needed")},
        {QStringLiteral("unauthenticated"), QStringLiteral("not signed in")},
    };
    // QHash::value returns an empty string for a missing key, which selects the generic text.
    const QString text = texts.value(code);
    return text.isEmpty() ? QStringLiteral("the sync service refused (%1)").arg(code)
                          : QStringLiteral("%1 (%2)").arg(text, code);
}

// Checks the exception's dynamic type in this order and the first match wins. State and
// recovery-key errors use the app's English texts whatever the system language. Anything unmatched
// falls back to what().
QString describeFailure(const std::exception &error)
{
    if (const auto *service = dynamic_cast<const ApiException *>(&error))
        return serviceErrorText(service->code());
    if (const auto *answer = dynamic_cast<const MalformedResponse *>(&error))
        return QStringLiteral("the sync service gave an unusable answer (%1)").arg(QString::fromUtf8(answer->what()));
    if (dynamic_cast<const StateError *>(&error))
        return errorText(lookupAppLocalizations(u"en"), error);
    if (const auto *seal = dynamic_cast<const SealException *>(&error))
        return QStringLiteral("wrong password or damaged data (%1)").arg(seal->toString());
    if (dynamic_cast<const RecoveryKeyFormatException *>(&error))
        return errorText(lookupAppLocalizations(u"en"), error);
    if (const auto *kdf = dynamic_cast<const KdfException *>(&error))
        return QStringLiteral("unreadable key-derivation settings (%1)").arg(kdf->message());
    if (const auto *typed = dynamic_cast<const TypedError *>(&error))
        return typed->toString();
    return QString::fromUtf8(error.what());
}

namespace {

bool isAppsVault(const QString &file)
{
    // Both sides are made absolute, so a relative spelling of the app's vault path still counts as
    // the app's vault.
    return QFileInfo(file).absoluteFilePath() == QFileInfo(defaultVaultFile()).absoluteFilePath();
}

} // namespace

CliVault::CliVault(QString vaultFile, SecretInput &input, bool withSession)
    : file_(std::move(vaultFile)),
      input_(input),
      withSession_(withSession),
      store_(file_),
      clipboard_(std::make_unique<NoClipboard>())
{
    // Decided once: the app's vault uses the app's own preferences, any other vault uses
    // "<vault>.settings".
    const bool appsVault = isAppsVault(file_);
    preferences_ = std::make_unique<CliPreferences>(
        appsVault ? std::make_unique<SettingsPreferenceStore>()
                  : std::make_unique<SettingsPreferenceStore>(file_ + QStringLiteral(".settings")));
    // The app's vault shares the app's session in the Secret Service; any
    // other vault, or a machine without one, keeps it in the session file,
    // and a session file once made stays the place.
    const QString sessionFilePath = file_ + QStringLiteral(".session");
    // A non-owning pointer, kept so the session file can be attached once the model exists; the
    // keychain itself moves into the SecureStore.
    SessionFileKeychain *sessionFile = nullptr;
    std::unique_ptr<Keychain> keychain;
    // Commands without a session get a keychain that always fails, so the secure store keeps
    // values only in memory.
    if (!withSession) {
        keychain = std::make_unique<NoKeychain>();
    } else if (appsVault && !QFileInfo(sessionFilePath).exists() && !QFileInfo(sessionFilePath).isSymLink() &&
               secretServiceReachable()) {
        keychain = std::make_unique<SecretServiceKeychain>();
    } else {
        auto file = std::make_unique<SessionFileKeychain>(sessionFilePath);
        sessionFile = file.get();
        keychain = std::move(file);
    }
    secure_ = std::make_unique<SecureStore>(std::move(keychain));
    // The model holds these services by reference, so preferences_, clipboard_, secure_, store_
    // and scheduler_ must stay alive as long as model_.
    model_ = std::make_unique<AppModel>(noBiometricPrompt, store_,
                                        AppServices{*preferences_, *clipboard_, *secure_, systemClock(), scheduler_});
    // Done after the model exists, because the session file must be tied to it.
    if (sessionFile)
        sessionFile->attach(*model_);
}

CliVault::~CliVault()
{
    if (model_) {
        // Locking first wipes the key and the decrypted items and stops the
        // timers; a sync still talking to the service (one an unlock
        // started) then gives up at its next step, and ends before the
        // model it refers to goes. The client's time limits bound the wait.
        model_->lock();
        // Spins the event loop in 20 ms slices so the sync's network replies and timers can run; a
        // plain sleep would block them and the sync would never end.
        while (model_->syncing()) {
            QEventLoop loop;
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }
    store_.settleSaves(); // before the vault lock is let go
    // Wipes the master password kept since a successful unlock.
    zeroString(&masterPassword_);
}

void CliVault::restoreSession()
{
    // Only a linked account that is not yet signed in restores its session; await blocks until the
    // restore ends.
    if (model_->accountLinked() && !model_->api().signedIn())
        await(model_->restoreSession());
}

void CliVault::requireSessionKept()
{
    // Ends the command with exit 1 when sign-in worked but the keychain refused the session,
    // rather than reporting success.
    if (model_->api().signedIn() && !model_->sessionKept())
        throw Failure(QStringLiteral("signed in, but the session could not be stored (the keychain did not take "
                                     "it); the next command will ask to sign in again"));
}

void CliVault::open()
{
    // Read-only first, so loading never writes. An unreadable file stops the command before
    // anything changes.
    model_->setReadOnly(true);
    await(model_->init());
    if (store_.holdsUnreadableFile())
        throw Failure(QStringLiteral("%1 cannot be read; nothing was changed").arg(file_));
}

void CliVault::startWriting()
{
    // The lock is taken at most once per CliVault; later calls return at once.
    if (lock_)
        return;
    lock_ = VaultLock::tryAcquire(file_, VaultLock::Holder::cli);
    if (!lock_) {
        // The holder only chooses the message: the app, another CLI command, or a generic one when
        // no holder is recorded.
        const std::optional<VaultLock::Holder> holder = VaultLock::holderOf(file_);
        if (holder == VaultLock::Holder::app)
            throw Failure(QStringLiteral("the vault is open in Tavlik; close it first"));
        if (holder == VaultLock::Holder::cli)
            throw Failure(
                QStringLiteral("another tavlik-cli command is changing the vault; try again when it is done"));
        throw Failure(QStringLiteral("another program is changing the vault; try again when it is done"));
    }
    // Becomes the writer only after the file lock is held, then checks again that the file is
    // readable.
    await(model_->becomeWriter());
    if (store_.holdsUnreadableFile())
        throw Failure(QStringLiteral("%1 cannot be read; nothing was changed").arg(file_));
}

void CliVault::unlock(Access access)
{
    // The derivation's memory is faulted in on a spare core while the file
    // loads, rather than during the derivation.
    if (const std::optional<KdfParams> kdf = peekVaultKdf(file_))
        prepareKdfMemory(*kdf);
    open();
    if (model_->state() == VaultState::noVault)
        throw Failure(QStringLiteral("there is no vault at %1; create one with \"tavlik-cli create\"").arg(file_));
    for (int attempt = 1;; ++attempt) {
        // Each attempt first sleeps through any unlock throttle the model imposes.
        waitOutThrottle();
        QString password = input_.ask(QStringLiteral("Master password: "));
        try {
            blockingWait(model_->unlock(password));
            // Kept until the destructor wipes it.
            masterPassword_ = std::move(password);
            break;
        } catch (const SealException &) {
            zeroString(&password);
            if (!input_.interactive() || attempt >= kTerminalAttempts)
                throw Failure(QStringLiteral("wrong master password"));
            std::fprintf(stderr, "tavlik-cli: wrong master password; try again\n");
        } catch (const std::exception &error) {
            zeroString(&password);
            throw Failure(describeFailure(error));
        }
    }
    if (access == Access::write) {
        // Becoming the writer may reload the file. If the model is not unlocked afterwards, the
        // file changed after unlocking and nothing is written.
        startWriting();
        if (model_->state() != VaultState::unlocked)
            throw Failure(QStringLiteral("the vault at %1 was replaced meanwhile; nothing was changed").arg(file_));
    }
    if (withSession_)
        restoreSession();
}

void CliVault::waitOutThrottle()
{
    const auto delay = model_->unlockDelayRemaining();
    if (!delay)
        return;
    // Rounded up for the message, e.g. a remaining 2.3 s is shown as "3 s".
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(*delay).count();
    std::fprintf(stderr, "tavlik-cli: too many wrong passwords; next attempt in %lld s\n",
                 static_cast<long long>(seconds));
    // usleep counts microseconds, so the extra 1000 adds one millisecond to the sleep.
    QThread::usleep(quint64(delay->count()) + 1000);
}

QString CliVault::resolveItem(const QString &reference) const
{
    const auto &items = model_->items();
    // An exact id wins, even if another item has that id as its name.
    if (items.contains(reference))
        return reference;
    QStringList matches;
    for (const auto &[id, item] : items)
        if (item.name == reference)
            matches.append(id);
    if (matches.isEmpty())
        throw Failure(QStringLiteral("no item \"%1\"").arg(reference));
    // With several items sharing a name, all their ids are listed, e.g. "2 items are named "mail";
    // give the id (a, b)".
    if (matches.size() > 1)
        throw Failure(QStringLiteral("%1 items are named \"%2\"; give the id (%3)")
                          .arg(matches.size())
                          .arg(reference, matches.join(QStringLiteral(", "))));
    return matches.front();
}

bool CliVault::inTrash(const QString &id) const
{
    // False when no document is loaded or the id is unknown; true only for an entry marked
    // deleted.
    const VaultDocument *doc = model_->doc();
    const VaultEntry *entry = doc ? doc->entries.find(id) : nullptr;
    return entry && entry->deleted;
}

} // namespace tavlik::cli
