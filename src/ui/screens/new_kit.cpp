/*
 * Asks for the master password in a dialog, has the model prepare a recovery kit from it, and
 * pushes a kit screen holding that prepared kit. askPreparedKit does the asking and preparing and
 * reports any failure on the message bar. openNewKit awaits it, then checks again that the host
 * widget still exists and the vault is still unlocked before pushing the page, because either can
 * change while the coroutines are suspended.
 */
#include "ui/screens/new_kit.h"

#include "core/crypto/seal.h"
#include "l10n/error_texts.h"
#include "ui/app_scope/app_scope.h"
#include "ui/app_scope/page_stack.h"
#include "ui/screens/recovery_kit_screen.h"
#include "ui/widgets/password_prompt_dialog.h"

namespace tavlik {

QCoro::Task<std::optional<PreparedKit>> askPreparedKit(AppScope &scope, QPointer<QWidget> host)
{
    if (!host)
        co_return std::nullopt;
    // The three callables give the dialog its texts lazily, so they follow the current language.
    QCoro::Task<std::optional<QString>> asking = PasswordPromptDialog::ask(
        scope, host.data(),
        {[&scope] { return scope.l10n().recoveryKitRegenerate(); },
         [&scope] { return scope.l10n().recoveryKitRegenerateConfirm(); }, [&scope] { return scope.l10n().next(); }});
    std::optional<QString> password = co_await asking;
    if (!password)
        co_return std::nullopt;
    std::optional<PreparedKit> kit;
    try {
        QCoro::Task<PreparedKit> preparing = scope.model().prepareRecoveryKit(*password);
        kit = co_await preparing;
    } catch (const SealException &) {
        // A seal failure is reported as a wrong password; any other exception gets its own
        // localized text, and kit stays empty in both cases.
        scope.showMessage(scope.l10n().unlockWrongPassword());
    } catch (const std::exception &error) {
        scope.showMessage(errorText(scope.l10n(), error));
    }
    // Both the success path and the catch paths reach this point, so the password copy is wiped in
    // every case before returning.
    zeroString(&*password);
    if (!host)
        co_return std::nullopt;
    co_return kit;
}

QCoro::Task<bool> openNewKit(AppScope &scope, QPointer<QWidget> host)
{
    QCoro::Task<std::optional<PreparedKit>> preparing = askPreparedKit(scope, host);
    std::optional<PreparedKit> kit = co_await preparing;
    // A vault locked meanwhile gets no kit page over it.
    if (!kit || !host || scope.model().state() != VaultState::unlocked)
        co_return false;
    scope.pages()->push(new RecoveryKitScreen(scope, std::move(*kit)));
    co_return true;
}

} // namespace tavlik
