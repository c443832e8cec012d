#pragma once

#include "core/app_model/platform.h"
#include "core/clock.h"
#include "core/crypto/bytes.h"
#include "core/crypto/kdf_params.h"
#include "core/crypto/key_derivation.h"
#include "core/ordered_map.h"
#include "core/secure_store/secure_store.h"
#include "core/vault/item_data.h"
#include "core/vault/local_store.h"
#include "core/vault/vault_document.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace tavlik {

enum class VaultState { loading, noVault, locked, unlocked };
enum class SyncStatus { localOnly, synced, pending, error };
enum class AppThemeMode { system, light, dark };

// Preference keys of the settings.
namespace preferenceKeys {
inline constexpr char autoLockMinutes[] = "autoLockMinutes";
inline constexpr char clipboardSeconds[] = "clipboardSeconds";
inline constexpr char revealSeconds[] = "revealSeconds";
inline constexpr char biometricsEnabled[] = "biometricsEnabled";
inline constexpr char themeMode[] = "themeMode";
inline constexpr char locale[] = "locale";
} // namespace preferenceKeys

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

    int autoLockMinutes() const { return autoLockMinutes_; }
    int clipboardSeconds() const { return clipboardSeconds_; }
    int revealSeconds() const { return revealSeconds_; }
    bool biometricsEnabled() const { return biometricsEnabled_; }
    AppThemeMode themeMode() const { return themeMode_; }
    const std::optional<QString> &localeOverride() const { return localeOverride_; }

    QCoro::Task<> setAutoLockMinutes(int minutes);
    QCoro::Task<> setClipboardSeconds(int seconds);
    QCoro::Task<> setRevealSeconds(int seconds);
    QCoro::Task<> setThemeMode(AppThemeMode mode);
    QCoro::Task<> setLocaleOverride(std::optional<QString> code);

    void onLifecyclePaused();
    void onLifecycleResumed();
    void lock();
    void markActivity();
    QCoro::Task<> copySecret(QString text);

    // --- the key hierarchy
    // Returns the new recovery key's text form.
    QCoro::Task<QString> createVault(QString masterPassword);
    QCoro::Task<> unlock(QString masterPassword);
    QCoro::Task<bool> unlockWithBiometrics(QString reason);
    QCoro::Task<bool> biometricsAvailable();
    QCoro::Task<> setBiometricsEnabled(bool enabled);
    QCoro::Task<bool> verifyMasterPassword(QString password);
    QCoro::Task<> changeMasterPassword(QString currentPassword, QString newPassword);
    QCoro::Task<QString> regenerateRecoveryKit(QString masterPassword);
    QCoro::Task<> recoverWithKit(std::optional<QString> email, QString newPassword, QString kitText,
                                 std::optional<QString> totpCode);
    bool canRecover() const;
    std::optional<std::chrono::microseconds> unlockDelayRemaining() const;

    // --- items and trash
    QCoro::Task<QString> saveItem(std::optional<QString> id, ItemData item);
    QCoro::Task<> deleteItem(QString id);
    QCoro::Task<> restoreItem(QString id);
    QCoro::Task<> purgeItem(QString id);
    ItemList visibleItems() const;
    ItemList trashedItems() const;

    // --- sync (the engine comes with the sync client; a vault cannot be
    // linked before that, so these only honour their guards for now)
    QCoro::Task<> syncNow();
    void _schedulePush();

    // Internal steps, public for the tests that pin their rules down.
    QCoro::Task<> _finishUnlock(SecretBytes vaultKey);
    QCoro::Task<> _purgeExpiredTrash();

signals:
    void changed();

private:
    void notify() { emit changed(); }
    void _saveSetting(const char *key, const QVariant &value);
    void _startUnlockedTimers();
    void _stopUnlockedTimers();
    void idleTick();
    void clipboardTick();
    Timestamp now() const { return services_.clock.now(); }

    QCoro::Task<MasterKeys> deriveWithDocument(QString password);
    QCoro::Task<SecretBytes> openVaultKey(const MasterKeys &keys);
    QCoro::Task<> writeBiometricKey();
    QCoro::Task<> saveDocument();
    // Every write of the vault file goes through here.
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
    AppThemeMode themeMode_ = AppThemeMode::system;
    std::optional<QString> localeOverride_;

    SyncStatus syncStatus_ = SyncStatus::localOnly;
    std::optional<QString> syncError_;
    bool syncing_ = false;

    Timestamp lastActivity_;
    std::optional<Timestamp> pausedAt_;
    std::unique_ptr<TimerHandle> idleTimer_;
    std::unique_ptr<TimerHandle> syncTimer_;
    std::unique_ptr<TimerHandle> pushTimer_;
    std::unique_ptr<TimerHandle> clipboardTimer_;
    int clipboardCountdown_ = 0;
};

} // namespace tavlik
