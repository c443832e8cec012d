/*
 * A 40-unit tool button that shows the sync state as a tinted icon, with the status text as both
 * tooltip and accessible name. update() reads the model's link state, sync status and sync error,
 * then sets visibility, icon, colour and text. It runs at construction and on each model, theme or
 * language change. A click starts the model's syncNow() detached, without the button waiting for
 * it.
 */
#include "ui/widgets/sync_indicator.h"

#include "core/detached_task.h"
#include "l10n/error_texts.h"
#include "l10n/texts.h"
#include "ui/app_scope/app_scope.h"
#include "ui/theme/icons.h"

namespace tavlik {

SyncIndicator::SyncIndicator(AppScope &scope, QWidget *parent) : QToolButton(parent), scope_(scope)
{
    setObjectName(QStringLiteral("syncIndicator"));
    setAutoRaise(true);
    setFixedSize(40, 40);
    setIconSize(QSize(22, 22));
    setCursor(Qt::PointingHandCursor);
    connect(this, &QToolButton::clicked, this,
            [this] { startDetached(scope_.model().syncNow(), "sync from the navigation rail"); });
    connect(&scope.model(), &AppModel::changed, this, &SyncIndicator::update);
    connect(&scope, &AppScope::themeChanged, this, &SyncIndicator::update);
    connect(&scope, &AppScope::languageChanged, this, &SyncIndicator::update);
    update();
}

void SyncIndicator::update()
{
    const AppModel &model = scope_.model();
    const AppLocalizations &l10n = scope_.l10n();
    const TavlikTokens &t = scope_.tokens();
    // While unlinked the button is hidden, but the icon and text are still recomputed, so
    // iconName() stays current.
    setVisible(model.accountLinked());
    // Synced and local-only keep the success colour; pending and error replace it.
    QColor color = t.success;
    QString tip = syncStatusLabel(model.syncStatus(), l10n);
    switch (model.syncStatus()) {
    case SyncStatus::synced:
    case SyncStatus::localOnly: icon_ = QStringLiteral("cloud_done"); break;
    case SyncStatus::pending:
        icon_ = QStringLiteral("sync");
        color = t.textMuted;
        break;
    case SyncStatus::error:
        icon_ = QStringLiteral("sync_problem");
        color = t.danger;
        // On error the tip gains ": " and the account error text; a missing error is passed as an
        // empty string.
        tip += QStringLiteral(": ") + accountErrorText(l10n, model.syncError().value_or(QString()), QString());
        break;
    }
    // The icon is rendered at the device pixel ratio so it stays sharp on high-density screens.
    setIcon(QIcon(tintedIcon(icon_, color, 22, devicePixelRatioF())));
    setToolTip(tip);
    setAccessibleName(tip);
}

} // namespace tavlik
