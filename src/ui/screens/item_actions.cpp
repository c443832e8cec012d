/*
 * Implements the shared item actions as coroutines over the app model. Each action looks the item
 * up, may ask the person through a dialog, then awaits the model's delete, purge, restore, save or
 * password check. Any std::exception from the model is caught and passed to reportFailure, so the
 * caller only sees false. toggleFavorite is the one action that is not awaited: it starts a
 * detached task, and that task's error callback puts a generic message on the bar.
 */
#include "ui/screens/item_actions.h"

#include "core/app_model/app_model.h"
#include "core/crypto/bytes.h"
#include "core/detached_task.h"
#include "l10n/error_texts.h"
#include "ui/app_scope/app_scope.h"
#include "ui/widgets/name_confirm_dialog.h"
#include "ui/widgets/password_prompt_dialog.h"

#include <cstdio>

namespace tavlik {

namespace {

// Logs the raw error description with the action's name to stderr. It then clears earlier messages
// so that only this localized error text shows on the bar.
void reportFailure(AppScope &scope, const char *what, const std::exception &error)
{
    std::fprintf(stderr, "tavlik: %s failed: %s\n", what, qPrintable(describeError(error)));
    scope.clearMessages();
    scope.showMessage(errorText(scope.l10n(), error));
}

} // namespace

QCoro::Task<bool> confirmAndRemove(AppScope &scope, QWidget *host, QString id, ItemRemoval removal)
{
    const ItemData *item = scope.model().items().find(id);
    if (!item)
        co_return false;
    const QString name = item->name;
    // Both purge and purgeFromDetail purge the item; they differ only in the dialog title chosen
    // just below.
    const bool purge = removal != ItemRemoval::toTrash;
    NameConfirmDialog::Texts texts;
    texts.expectedName = name;
    if (removal == ItemRemoval::purgeFromDetail)
        texts.title = [&scope] { return scope.l10n().deletePermanently(); };
    else
        texts.title = [&scope, name] { return scope.l10n().deleteConfirmTitle(name); };
    texts.message = purge ? std::function<QString()>([&scope] { return scope.l10n().deletePermanentlyBody(); })
                          : std::function<QString()>([&scope] { return scope.l10n().deleteConfirmBody(); });
    texts.confirmLabel = purge ? std::function<QString()>([&scope] { return scope.l10n().deletePermanently(); })
                               : std::function<QString()>([&scope] { return scope.l10n().delete_(); });
    QCoro::Task<std::optional<bool>> asking = NameConfirmDialog::ask(scope, host, std::move(texts));
    const std::optional<bool> confirmed = co_await asking;
    // A dismissed dialog gives no value and counts as not confirmed. The item is looked up again
    // because it may have vanished while the dialog was open.
    if (!confirmed.value_or(false) || !scope.model().items().contains(id))
        co_return false;
    try {
        // The task is created inside the try so that an exception thrown while starting it or
        // while awaiting it is reported the same way.
        QCoro::Task<> removing = purge ? scope.model().purgeItem(id) : scope.model().deleteItem(id);
        co_await removing;
    } catch (const std::exception &error) {
        reportFailure(scope, purge ? "purge" : "delete", error);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> restoreFromTrash(AppScope &scope, QString id)
{
    try {
        QCoro::Task<> restoring = scope.model().restoreItem(id);
        co_await restoring;
    } catch (const std::exception &error) {
        reportFailure(scope, "restore", error);
        co_return false;
    }
    co_return true;
}

void toggleFavorite(AppScope &scope, const QString &id)
{
    const ItemData *found = scope.model().items().find(id);
    if (!found)
        return;
    // A copy of the item is changed and handed to saveItem; the item held by the model is not
    // edited here.
    ItemData item = *found;
    item.favorite = !item.favorite;
    // The lambda takes its arguments by value so they live in the coroutine frame after
    // toggleFavorite returns; references to these locals would dangle.
    const auto saving = [](AppModel *model, QString itemId, ItemData changed) -> QCoro::Task<> {
        QCoro::Task<QString> save = model->saveItem(std::move(itemId), std::move(changed));
        co_await save;
    };
    // A raw pointer is captured, so the scope must outlive the detached save.
    AppScope *at = &scope;
    startDetached(saving(&scope.model(), id, std::move(item)), QStringLiteral("favorite"), [at] {
        at->clearMessages();
        at->showMessage(at->l10n().errorGeneric());
    });
}

QCoro::Task<bool> confirmForRecoveryPhrase(AppScope &scope, QWidget *host)
{
    AppScope *at = &scope;
    QCoro::Task<std::optional<QString>> prompt = PasswordPromptDialog::ask(
        scope, host,
        {[at] { return at->l10n().fieldSeedPhrase(); }, [at] { return at->l10n().masterPasswordRequired(); },
         [at] { return at->l10n().reveal(); }});
    std::optional<QString> password = co_await prompt;
    if (!password)
        co_return false;
    QCoro::Task<bool> checking = scope.model().verifyMasterPassword(*password);
    const bool right = co_await checking;
    // The typed password is zeroed as soon as the check returns, whether it was right or not.
    zeroString(&*password);
    if (!right)
        scope.showMessage(scope.l10n().unlockWrongPassword());
    co_return right;
}

} // namespace tavlik
