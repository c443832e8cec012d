// Start-up, settings, lifecycle, locking and the clipboard.

#include "core/app_model/app_model.h"

#include "core/api/api_client.h"
#include "core/detached_task.h"
#include "core/errors.h"
#include "core/one_shot_event.h"
#include "core/sync/sync_engine.h"
#include "core/timestamp.h"

#include <cstdio>

namespace tavlik {

namespace {

// A missing or non-numeric value gives the fallback; for example, a stored "abc" for
// autoLockMinutes gives 5.
int intSetting(const PreferenceStore &preferences, const char *key, int fallback)
{
    bool ok = false;
    const int value = preferences.value(QString::fromLatin1(key)).toInt(&ok);
    return ok ? value : fallback;
}

} // namespace

AppModel::AppModel(BiometricPrompt biometricPrompt, LocalStore &store, AppServices services)
    : biometricPrompt_(std::move(biometricPrompt)),
      store_(store),
      services_(services),
      lastActivity_(services.clock.now())
{
    // Every token pair the client receives goes through storeTokens. The sync engine takes the
    // client by reference, so api_ must exist before sync_.
    api_ =
        std::make_unique<ApiClient>([this](std::optional<TokenPair> tokens) { return storeTokens(std::move(tokens)); });
    sync_ = std::make_unique<SyncEngine>(*this, *api_);
}

AppModel::~AppModel()
{
    // Saves still being written land first, and the operations awaiting them
    // go on now, while the model is still here: later they would resume on
    // a model that is gone.
    store_.settleSaves();
}

QCoro::Task<> AppModel::init()
{
    const PreferenceStore &preferences = services_.preferences;
    autoLockMinutes_ = intSetting(preferences, preferenceKeys::autoLockMinutes, 5);
    clipboardSeconds_ = intSetting(preferences, preferenceKeys::clipboardSeconds, 30);
    revealSeconds_ = intSetting(preferences, preferenceKeys::revealSeconds, 30);
    biometricsEnabled_ = preferences.value(QString::fromLatin1(preferenceKeys::biometricsEnabled)).toBool();
    const QVariant lockWithSession = preferences.value(QString::fromLatin1(preferenceKeys::lockWithSession));
    // Only a stored false turns this off; an absent key means on.
    lockWithSession_ = !lockWithSession.isValid() || lockWithSession.toBool();
    keepInTray_ = preferences.value(QString::fromLatin1(preferenceKeys::keepInTray)).toBool();
    // A stored mode outside the known ones (never written by us) follows the system.
    const int mode = intSetting(preferences, preferenceKeys::themeMode, 0);
    // An out-of-range value falls back to system; for example, a stored 7 gives
    // AppThemeMode::system.
    themeMode_ = mode >= 0 && mode <= 2 ? AppThemeMode(mode) : AppThemeMode::system;
    kitUnconfirmed_ = preferences.value(QString::fromLatin1(preferenceKeys::kitUnconfirmed)).toBool();
    const QVariant locale = preferences.value(QString::fromLatin1(preferenceKeys::locale));
    localeOverride_ = locale.isValid() ? std::optional<QString>(locale.toString()) : std::nullopt;
    const QVariant lastSync = preferences.value(QString::fromLatin1(preferenceKeys::lastSyncAt));
    // An absent value leaves no last sync time.
    lastSyncAt_ = lastSync.isValid() ? parseTimestamp(lastSync.toString()) : std::nullopt;
    const QVariant server = preferences.value(QString::fromLatin1(preferenceKeys::serverUrl));
    if (server.isValid()) {
        // An address the service check refuses leaves the client on its current base URL.
        if (const std::optional<QString> address = api::serviceAddress(server.toString()))
            api_->setBaseUrl(*address);
        else
            std::fputs("tavlik: the stored sync service address is not usable; the default one is used\n", stderr);
    }

    // A failed load is reported on stderr and treated as no vault, so start-up still ends in the
    // noVault state.
    try {
        doc_ = co_await store_.load();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "tavlik: vault load failed: %s\n", error.what());
        doc_.reset();
    }
    // A new document makes any sync run started before it stale.
    ++syncEpoch_;
    // Only a linked vault needs the session: others never touch the keychain
    // at start.
    if (doc_ && doc_->accountEmail)
        co_await restoreSession();
    // The state leaves loading only after the session is restored, so observers never see a locked
    // vault without its session.
    state_ = doc_ ? VaultState::locked : VaultState::noVault;
    notify();
}

void AppModel::_saveSetting(const char *key, const QVariant &value)
{
    // An invalid value removes the key, so the next start reads the default. Every saved setting
    // ends with changed().
    if (value.isValid())
        services_.preferences.setValue(QString::fromLatin1(key), value);
    else
        services_.preferences.remove(QString::fromLatin1(key));
    notify();
}

void AppModel::setKitUnconfirmed(bool unconfirmed)
{
    // An unchanged value neither writes nor notifies. False is stored as an absent key.
    if (unconfirmed == kitUnconfirmed_)
        return;
    kitUnconfirmed_ = unconfirmed;
    _saveSetting(preferenceKeys::kitUnconfirmed, unconfirmed ? QVariant(true) : QVariant());
}

const QString &AppModel::serverUrl() const { return api_->baseUrl(); }

void AppModel::setServerUrl(const QString &address)
{
    const bool toDefault = address.trimmed().isEmpty();
    const std::optional<QString> accepted = toDefault ? api::defaultServiceAddress() : api::serviceAddress(address);
    if (!accepted)
        throw InvalidArgument(QStringLiteral("the sync service address must be https (or a loopback address)"));
    // Only a real change of address drops the session; saving the same address keeps it.
    if (*accepted != api_->baseUrl()) {
        api_->setTokens(std::nullopt);
        api_->setBaseUrl(*accepted);
        newSyncEpoch(); // a run under the old address keeps nothing it got
    }
    // The default address is saved as an absent key, which the preference reads as the build's
    // address.
    _saveSetting(preferenceKeys::serverUrl, toDefault ? QVariant() : QVariant(*accepted));
}

QCoro::Task<> AppModel::setAutoLockMinutes(int minutes)
{
    // Read on each idle tick and on resume, so the new value applies to the current session at
    // once.
    autoLockMinutes_ = minutes;
    _saveSetting(preferenceKeys::autoLockMinutes, minutes);
    co_return;
}

QCoro::Task<> AppModel::setLockWithSession(bool enabled)
{
    lockWithSession_ = enabled;
    _saveSetting(preferenceKeys::lockWithSession, enabled);
    co_return;
}

QCoro::Task<> AppModel::setKeepInTray(bool enabled)
{
    keepInTray_ = enabled;
    _saveSetting(preferenceKeys::keepInTray, enabled);
    co_return;
}

QCoro::Task<> AppModel::setClipboardSeconds(int seconds)
{
    // Read by copySecret, so a countdown already running keeps its old length.
    clipboardSeconds_ = seconds;
    _saveSetting(preferenceKeys::clipboardSeconds, seconds);
    co_return;
}

QCoro::Task<> AppModel::setRevealSeconds(int seconds)
{
    revealSeconds_ = seconds;
    _saveSetting(preferenceKeys::revealSeconds, seconds);
    co_return;
}

QCoro::Task<> AppModel::setThemeMode(AppThemeMode mode)
{
    themeMode_ = mode;
    _saveSetting(preferenceKeys::themeMode, int(mode));
    co_return;
}

QCoro::Task<> AppModel::setLocaleOverride(std::optional<QString> code)
{
    localeOverride_ = code;
    _saveSetting(preferenceKeys::locale, code ? QVariant(*code) : QVariant());
    co_return;
}

void AppModel::_startUnlockedTimers()
{
    // New handles replace any earlier ones. Marking activity here makes the idle count start at
    // the unlock.
    idleTimer_ = services_.scheduler.periodic(kIdleTick, [this] { idleTick(); });
    syncTimer_ = services_.scheduler.periodic(kSyncInterval, [this] {
        if (state_ == VaultState::unlocked && accountLinked())
            startDetached(syncNow(), QStringLiteral("sync"));
    });
    markActivity();
}

void AppModel::_stopUnlockedTimers()
{
    idleTimer_.reset();
    syncTimer_.reset();
    // Dropping the push timer too means no scheduled push runs after a lock.
    pushTimer_.reset();
}

void AppModel::idleTick()
{
    // For example, with 5 minutes set and the last activity 5 minutes 10 seconds ago, this tick
    // locks. Because ticks are 20 seconds apart, a lock can come up to 20 seconds after the limit.
    if (state_ == VaultState::unlocked && now() - lastActivity_ > std::chrono::minutes(autoLockMinutes_))
        lock();
}

void AppModel::lock()
{
    // Raising the lock count lets an unlock that is still awaiting something see the lock and give
    // way. The new epoch stops a running sync.
    ++lockCount_;
    newSyncEpoch();
    if (vaultKey_)
        vaultKey_->wipe();
    vaultKey_.reset();
    // Screens and lists may still share these texts: they are wiped for them
    // too, as they close on this very change.
    for (auto &entry : items_)
        entry.second.wipeEverywhere();
    items_.clear();
    _stopUnlockedTimers();
    // Only unlocked becomes locked; loading and noVault stay as they are.
    if (state_ == VaultState::unlocked)
        state_ = VaultState::locked;
    notify();
}

void AppModel::markActivity() { lastActivity_ = now(); }

void AppModel::onLifecyclePaused() { pausedAt_ = now(); }

void AppModel::onSessionLocked()
{
    if (lockWithSession_ && state_ == VaultState::unlocked)
        lock();
}

void AppModel::onLifecycleResumed()
{
    // The pause time is taken out, so a second resume without a new pause does nothing.
    const std::optional<Timestamp> pausedAt = std::exchange(pausedAt_, std::nullopt);
    if (!pausedAt || state_ != VaultState::unlocked)
        return;
    if (now() - *pausedAt > std::chrono::minutes(autoLockMinutes_))
        lock();
}

QCoro::Task<> AppModel::copySecret(QString text)
{
    co_await services_.clipboard.setText(text);
    // A new copy replaces any countdown still running, so the wipe counts from the latest copy.
    clipboardTimer_.reset();
    clipboardCountdown_ = clipboardSeconds_;
    clipboardTimer_ = services_.scheduler.periodic(std::chrono::seconds(1), [this] { clipboardTick(); });
}

void AppModel::clipboardTick()
{
    // With 30 seconds, ticks 1 to 29 return and the 30th wipes. With 0 seconds, the first
    // decrement gives -1, so the first tick wipes.
    if (--clipboardCountdown_ > 0)
        return;
    clipboardTimer_.reset();
    // Only our own copy goes: text the person copied elsewhere since stays.
    startDetached(services_.clipboard.wipe(), QStringLiteral("clipboard wipe"));
}

void AppModel::wipePendingClipboard()
{
    // With no timer running, no copy of ours is waiting: it was never made or is already wiped.
    if (!clipboardTimer_)
        return;
    clipboardTimer_.reset();
    clipboardCountdown_ = 0;
    startDetached(services_.clipboard.wipe(), QStringLiteral("clipboard wipe"));
}

VaultDocument &AppModel::requireDoc()
{
    if (!doc_)
        throw StateError(StateCode::noVault);
    return *doc_;
}

void AppModel::wipeItems()
{
    // Uses wipe rather than the wipeEverywhere that lock uses.
    for (auto &entry : items_)
        entry.second.wipe();
    items_.clear();
}

void AppModel::requireWritable() const
{
    if (readOnly_)
        throw StateError(StateCode::readOnly);
}

QCoro::Task<> AppModel::saveDocument()
{
    // Checked before the document, so a read-only model fails with "read_only" even when it has no
    // vault.
    requireWritable();
    co_await store_.save(requireDoc());
}

QCoro::Task<> AppModel::writeFile(const VaultDocument &doc)
{
    // Callers write a changed copy and then take it in use: no other save
    // may land in between, so this one does not suspend.
    requireWritable();
    // The store writes synchronously here, so the file holds the copy before the caller takes it
    // in use.
    store_.saveNow(doc);
    co_return;
}

} // namespace tavlik
