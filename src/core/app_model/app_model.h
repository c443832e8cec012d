#pragma once

#include "core/api/api_types.h"
#include "core/app_model/platform.h"
#include "core/clock.h"
#include "core/crypto/bytes.h"
#include "core/crypto/kdf_params.h"
#include "core/crypto/key_derivation.h"
#include "core/json_fwd.h"
#include "core/ordered_map.h"
#include "core/secure_store/secure_store.h"
#include "core/sync/sync_status.h"
#include "core/vault/item_data.h"
#include "core/vault/local_store.h"
#include "core/vault/vault_document.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace tavlik {

class ApiClient;
class SyncEngine;

// E-mail addresses are stored and compared trimmed and in lower case.
QString normalizeEmail(const QString &email);

enum class VaultState { loading, noVault, locked, unlocked };
enum class AppThemeMode { system, light, dark };

// Preference keys of the settings.
namespace preferenceKeys {
inline constexpr char autoLockMinutes[] = "autoLockMinutes";
inline constexpr char clipboardSeconds[] = "clipboardSeconds";
inline constexpr char revealSeconds[] = "revealSeconds";
inline constexpr char biometricsEnabled[] = "biometricsEnabled";
inline constexpr char lockWithSession[] = "lockWithSession"; // absent: on
inline constexpr char keepInTray[] = "keepInTray";           // absent: off
inline constexpr char themeMode[] = "themeMode";
inline constexpr char locale[] = "locale";
inline constexpr char kitUnconfirmed[] = "kitUnconfirmed";
inline constexpr char serverUrl[] = "serverUrl";   // the sync service address; absent: the build's
inline constexpr char lastSyncAt[] = "lastSyncAt"; // ISO 8601 time of the last sync that succeeded
} // namespace preferenceKeys

// A recovery kit made but not yet the vault's (see prepareRecoveryKit). Holds
// the new key's text, wiped when the kit goes.
class PreparedKit {
public:
    PreparedKit() = default;
    PreparedKit(PreparedKit &&other) noexcept = default;
    PreparedKit &operator=(PreparedKit &&other) noexcept;
    PreparedKit(const PreparedKit &) = delete;
    PreparedKit &operator=(const PreparedKit &) = delete;
    ~PreparedKit();

    // The text form to show and print.
    const QString &recoveryKey() const { return recoveryKey_; }

private:
    friend class AppModel;
    QString recoveryKey_;
    QString vaultKeyRecovery_;
    QString recoveryAuth_;
};

// What the app model needs from the platform.
struct AppServices {
    PreferenceStore &preferences;
    Clipboard &clipboard;
    SecureStore &secure;
    const Clock &clock;
    Scheduler &scheduler;
};

// The one state object of the running program: the vault document, the vault
// key and decrypted items while unlocked, the settings, locking and the
// clipboard. Every change ends with changed(); observers connect to it and
// are called in the order they connected. Screens read it and call its
// operations; they never change data themselves.
class AppModel : public QObject {
    Q_OBJECT
public:
    using ItemList = QList<std::pair<QString, ItemData>>;

    static constexpr std::chrono::seconds kIdleTick{20};
    static constexpr std::chrono::seconds kSyncInterval{300};
    static constexpr std::chrono::seconds kPushDelay{2};
    static constexpr std::chrono::days kTrashRetention{30};

    AppModel(BiometricPrompt biometricPrompt, LocalStore &store, AppServices services);
    ~AppModel() override;

    // --- start-up, settings, lifecycle, locking, clipboard
    QCoro::Task<> init();

    VaultState state() const { return state_; }
    const VaultDocument *doc() const { return doc_ ? &*doc_ : nullptr; }
    const OrderedMap<QString, ItemData> &items() const { return items_; }
    bool hasVaultKey() const { return vaultKey_.has_value(); }
    bool accountLinked() const { return doc_ && doc_->accountEmail.has_value(); }
    int failedAttempts() const { return failedAttempts_; }
    SyncStatus syncStatus() const { return syncStatus_; }
    const std::optional<QString> &syncError() const { return syncError_; }

    const KdfParams &defaultKdf() const { return defaultKdf_; }
    // Parameters for every new derivation (tests use small ones).
    void setDefaultKdf(KdfParams params) { defaultKdf_ = std::move(params); }

    // A read-only model never writes the vault file: saves fail with the state
    // error "read_only" and expired trash stays until a writer opens the vault.
    // For readers beside a running app, which owns the file.
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
    bool readOnly() const { return readOnly_; }
    // For a read-only model whose program has since taken the vault lock:
    // reads the file again (another program may have changed it meanwhile),
    // opens its items again when unlocked (locks when the key no longer fits
    // it), and from then on writes. On failure the model stays read-only.
    QCoro::Task<> becomeWriter();

    int autoLockMinutes() const { return autoLockMinutes_; }
    int clipboardSeconds() const { return clipboardSeconds_; }
    int revealSeconds() const { return revealSeconds_; }
    bool biometricsEnabled() const { return biometricsEnabled_; }
    // Whether the vault locks when the desktop session does (screen lock,
    // sleep, a switch to another session).
    bool lockWithSession() const { return lockWithSession_; }
    // Whether closing the window locks and keeps the app in the system tray
    // rather than ending it (only where the desktop has a tray).
    bool keepInTray() const { return keepInTray_; }
    AppThemeMode themeMode() const { return themeMode_; }
    // A recovery kit was shown but its screen went (a lock, a quit) before
    // the person confirmed having saved it: the shell offers a new kit until
    // one is confirmed. Kept in the preferences, so it survives a restart.
    bool kitUnconfirmed() const { return kitUnconfirmed_; }
    void setKitUnconfirmed(bool unconfirmed);
    const std::optional<QString> &localeOverride() const { return localeOverride_; }

    QCoro::Task<> setAutoLockMinutes(int minutes);
    QCoro::Task<> setLockWithSession(bool enabled);
    QCoro::Task<> setKeepInTray(bool enabled);
    QCoro::Task<> setClipboardSeconds(int seconds);
    QCoro::Task<> setRevealSeconds(int seconds);
    QCoro::Task<> setThemeMode(AppThemeMode mode);
    QCoro::Task<> setLocaleOverride(std::optional<QString> code);

    void onLifecyclePaused();
    // The desktop session locked its screen, is going to sleep or was left
    // for another one: locks the vault when the setting says so.
    void onSessionLocked();
    void onLifecycleResumed();
    void lock();
    void markActivity();
    QCoro::Task<> copySecret(QString text);
    // Clears the clipboard now when a copied secret is still waiting for its
    // timed wipe (the app calls it on quit, so no secret outlives the program).
    void wipePendingClipboard();

    // --- the key hierarchy
    // Returns the new recovery key's text form.
    QCoro::Task<QString> createVault(QString masterPassword);
    QCoro::Task<> unlock(QString masterPassword);
    QCoro::Task<bool> unlockWithBiometrics(QString reason);
    QCoro::Task<bool> biometricsAvailable();
    QCoro::Task<> setBiometricsEnabled(bool enabled);
    QCoro::Task<bool> verifyMasterPassword(QString password);
    QCoro::Task<> changeMasterPassword(QString currentPassword, QString newPassword);
    // A new recovery kit in two steps, so that the old kit keeps working until
    // the person has the new one: prepare makes the key and its envelopes in
    // memory (nothing saved, nothing sent); commit, once the kit was shown,
    // saved or printed, makes them the vault's. A prepared kit never committed
    // changes nothing.
    QCoro::Task<PreparedKit> prepareRecoveryKit(QString masterPassword);
    QCoro::Task<> commitRecoveryKit(PreparedKit kit);
    // Both steps at once; only for callers that need no proof of delivery.
    QCoro::Task<QString> regenerateRecoveryKit(QString masterPassword);
    QCoro::Task<> recoverWithKit(std::optional<QString> email, QString newPassword, QString kitText,
                                 std::optional<QString> totpCode);
    bool canRecover() const;
    std::optional<std::chrono::microseconds> unlockDelayRemaining() const;

    // --- the account at the sync service
    // The sync service address: the preference, else the build's.
    const QString &serverUrl() const;
    // Keeps `address` (empty: back to the build's) as the service address.
    // InvalidArgument for an address api::serviceAddress refuses. A session
    // held for another address is dropped here; its stored pair stays bound
    // to the address it was made for and is never sent anywhere else.
    void setServerUrl(const QString &address);
    // When a sync last succeeded (kept in the preferences); none while unlinked.
    const std::optional<Timestamp> &lastSyncAt() const { return lastSyncAt_; }
    // Seals or opens a small local secret (the CLI's session file) under the
    // vault key with its own label. State error "locked" without the key.
    QCoro::Task<QString> sealWithVaultKey(SecretBytes plaintext, QString label);
    QCoro::Task<SecretBytes> openWithVaultKey(QString envelope, QString label);
    // The device object of this installation: host name, "linux", the
    // vault's device id ("" without one).
    Json _deviceInfo() const;
    // Makes an account for the open vault (its own salt and costs) after
    // checking the master password; does not link the vault.
    QCoro::Task<> registerAccount(QString email, QString masterPassword);
    QCoro::Task<> verifyEmail(QString email, QString code);
    // Links the vault. With an account that already holds a vault, the vault
    // takes the account's key (items sealed again, biometric key rewritten,
    // the old recovery copy cleared); then one sync, awaited.
    QCoro::Task<> loginAccount(QString email, QString masterPassword, std::optional<QString> code,
                               std::optional<QString> totp);
    // A new installation (state noVault only) from an account's vault.
    QCoro::Task<> adoptAccount(QString email, QString password, std::optional<QString> code,
                               std::optional<QString> totp);
    // Unlinks; always succeeds here, whatever the service says.
    QCoro::Task<> logoutAccount();
    // Writes or deletes the keychain's session entry to match the client.
    QCoro::Task<> _persistTokens();
    // Whether the last session write reached the keychain (false: the pair
    // lives in memory only and is gone when the program ends).
    bool sessionKept() const { return sessionKept_; }
    // Gives the client the session stored for the current service address,
    // if any; never fails. At start for linked vaults; the CLI again once
    // the vault key can open its session file.
    QCoro::Task<> restoreSession();

    // --- items and trash
    QCoro::Task<QString> saveItem(std::optional<QString> id, ItemData item);
    // Many items in one write of the file and one scheduled push (an import).
    // All are sealed before anything changes; a failed write fails the call
    // with none of them in the file. Returns their ids in order.
    using ItemBatch = QList<std::pair<std::optional<QString>, ItemData>>;
    QCoro::Task<QStringList> saveItems(ItemBatch items);
    // An item's version as an editor saw it: when it last changed and
    // whether it was in the trash. None: there is no such item.
    struct ItemVersion {
        std::optional<Timestamp> updatedAt;
        bool trashed = false;
        bool operator==(const ItemVersion &) const = default;
    };
    std::optional<ItemVersion> itemVersion(const QString &id) const;
    // Saves an edit of the item `id` made from its version `base` (none: a
    // new item under that id). When the stored item is no longer at `base`
    // (a sync changed, trashed or removed it meanwhile, even while this
    // edit was being sealed), it is left alone and the edit is saved under
    // `copyId` with the conflict suffix after its name, as a sync does.
    struct SavedEdit {
        QString id;
        bool copied = false;
    };
    QCoro::Task<SavedEdit> saveEdit(QString id, ItemData item, std::optional<ItemVersion> base, QString copyId);
    QCoro::Task<> deleteItem(QString id);
    QCoro::Task<> restoreItem(QString id);
    QCoro::Task<> purgeItem(QString id);
    ItemList visibleItems() const;
    ItemList trashedItems() const;
    // Every item held open, the trash included, in the file's order: what an
    // export or a paper vault takes.
    QList<ItemData> everyItem() const;

    // --- sync (the engine is SyncEngine; these are its entry points)
    // The one client of the sync service.
    ApiClient &api() { return *api_; }
    bool syncing() const;
    // Pulls, merges and pushes; never fails (the outcome is the sync status).
    // Only a linked, writable, unlocked vault syncs.
    QCoro::Task<> syncNow();
    void _schedulePush();
    // Merges remote items into the document and the decrypted items: a
    // local edit that a remote one would replace survives as a copy.
    QCoro::Task<> _applyRemote(QList<RemoteItem> items);
    SyncEngine &_syncEngine() { return *sync_; }

    // Internal steps, public for the tests that pin their rules down.
    // Checks a key that comes from outside the password route (keychain,
    // service) before it is trusted. Whether `key` is the vault key of the vault with this recovery envelope
    // and these entries (id, blob): it opens the envelope when there is one,
    // else at least one entry; a vault with neither takes any key.
    QCoro::Task<bool> _keyFitsVault(SecretBytes key, std::optional<QString> recoveryAuth,
                                    QList<std::pair<QString, QString>> blobs);
    QCoro::Task<> _finishUnlock(SecretBytes vaultKey);
    QCoro::Task<> _purgeExpiredTrash();

signals:
    void changed();

private:
    friend class SyncEngine;
    // What the sync engine may see and do, and no more.
    quint64 _syncEpoch() const { return syncEpoch_; }
    bool _maySync() const;
    void _syncRunStarted() { notify(); }
    void _syncRunEnded() { notify(); }
    void _syncSucceeded();
    void _syncFailed(SyncStatus status, QString code);
    QCoro::Task<> _saveAfterSync();
    void _setSyncRevision(qint64 revision);
    // The push object of every dirty id, in the order they became dirty.
    QList<PushChange> _pendingChanges() const;
    PushChange changeOf(const QString &id) const;
    // The service took these at `revision`: they leave `dirty` unless they
    // changed again meanwhile.
    void _markPushed(const QList<PushChange> &pushed, qint64 revision);
    // A change of ours that came back from the service (its answer was lost).
    void _acceptOwnChange(const RemoteItem &remote, const std::optional<QString> &pushed);
    // After the service went back in time: true when this id is ours to keep
    // (marked dirty when it differs from the service's), false when the
    // service's item is new to us and goes through _applyRemote.
    bool _keepLocalAfterRestore(const RemoteItem &remote);
    void _markUnknownToServiceDirty(const QSet<QString> &seen);
    // Saves `data` under a new id with the conflict suffix (in the trash or
    // live); returns the id. The caller marks it dirty when it must go out.
    QCoro::Task<QString> keepAsCopy(ItemData data, bool trashed);
    // The account's side of a new master password: the new envelope, then
    // the new password; the old envelope goes back when the second fails.
    QCoro::Task<> changeAccountPassword(QString currentAuth, QString newAuth, QString newSalt, KdfParams kdf,
                                        QString newSealed, std::optional<QString> recoveryAuth);
    // Refuses (ApiException "password_changed") when the account's password
    // was changed on another device: this vault's envelope is then stale.
    QCoro::Task<> requireAccountMatchesVault();
    // The part of a login after the service said yes: the vault takes the
    // account (first upload, same key, or a merge under the account's key).
    QCoro::Task<> linkSignedIn(QString email, MasterKeys keys, KdfParams kdf, QByteArray salt,
                               std::optional<QString> accountSealed);
    // Signs out at the service (errors ignored) and forgets the pair here.
    QCoro::Task<> endSession();
    // The account route of recoverWithKit: the service hands out the vault
    // key sealed for the kit, takes the new password and signs this device in.
    QCoro::Task<> recoverThroughAccount(QString email, SecretBytes recoveryWrap, SecretBytes recoveryAuth,
                                        MasterKeys next, QByteArray salt, std::optional<QString> totp);
    QCoro::Task<> storeTokens(std::optional<TokenPair> tokens);
    void newSyncEpoch() { ++syncEpoch_; }

    void notify() { emit changed(); }
    void _saveSetting(const char *key, const QVariant &value);
    void _startUnlockedTimers();
    void _stopUnlockedTimers();
    void idleTick();
    void clipboardTick();
    // Puts sealed items in the document and memory, then one write and one
    // scheduled push.
    QCoro::Task<> commitItems(QStringList ids, QStringList blobs, QList<ItemData> items, Timestamp current);
    Timestamp now() const { return services_.clock.now(); }

    QCoro::Task<MasterKeys> deriveWithDocument(QString password);
    // The entries (id, blob) opened with `key`; an entry that is unreadable or
    // of the wrong shape is reported by id and left out.
    QCoro::Task<OrderedMap<QString, ItemData>> openItems(SecretBytes key, QList<std::pair<QString, QString>> blobs);
    // The common end of every unlock, once the items are open: cannot fail
    // for want of the keychain or a purge that could not be saved.
    QCoro::Task<> enterUnlocked(SecretBytes vaultKey, OrderedMap<QString, ItemData> items);
    // Refuses (state error "read_only") before anything changes.
    void requireWritable() const;
    void wipeItems();
    QCoro::Task<SecretBytes> openVaultKey(const MasterKeys &keys);
    QCoro::Task<> writeBiometricKey();
    // Saves doc_ on the store's writer thread (the usual path after a change).
    QCoro::Task<> saveDocument();
    // Writes a changed copy of the document at once, without suspending.
    QCoro::Task<> writeFile(const VaultDocument &doc);
    VaultDocument &requireDoc();

    BiometricPrompt biometricPrompt_;
    LocalStore &store_;
    AppServices services_;
    KdfParams defaultKdf_ = tavlik::defaultKdf;
    bool readOnly_ = false;

    VaultState state_ = VaultState::loading;
    std::optional<VaultDocument> doc_;
    std::optional<SecretBytes> vaultKey_;
    OrderedMap<QString, ItemData> items_;
    int failedAttempts_ = 0;
    std::optional<Timestamp> throttleUntil_;

    int autoLockMinutes_ = 5;
    int clipboardSeconds_ = 30;
    int revealSeconds_ = 30;
    bool biometricsEnabled_ = false;
    bool lockWithSession_ = true;
    bool keepInTray_ = false;
    // Counts lock() calls: an unlock or reload that waited (key derivation,
    // opening the items, the keychain, a save) checks it, and a lock asked
    // for meanwhile wins.
    quint64 lockCount_ = 0;
    AppThemeMode themeMode_ = AppThemeMode::system;
    bool kitUnconfirmed_ = false;
    std::optional<QString> localeOverride_;
    std::optional<Timestamp> lastSyncAt_;
    bool sessionKept_ = true;

    SyncStatus syncStatus_ = SyncStatus::localOnly;
    std::optional<QString> syncError_;
    // Changes with every lock, unlock, new document, link and unlink: a sync
    // that sees it change stops where it is.
    quint64 syncEpoch_ = 0;
    std::unique_ptr<ApiClient> api_;
    std::unique_ptr<SyncEngine> sync_;
    quint64 tokenWrites_ = 0;                        // token pairs handed to the keychain so far
    std::shared_ptr<class OneShotEvent> tokenWrite_; // the write in progress

    Timestamp lastActivity_;
    std::optional<Timestamp> pausedAt_;
    std::unique_ptr<TimerHandle> idleTimer_;
    std::unique_ptr<TimerHandle> syncTimer_;
    std::unique_ptr<TimerHandle> pushTimer_;
    std::unique_ptr<TimerHandle> clipboardTimer_;
    int clipboardCountdown_ = 0;
};

} // namespace tavlik
