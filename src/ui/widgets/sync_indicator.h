#pragma once

#include <QToolButton>

namespace tavlik {

class AppScope;

// The sync state in the navigation rail of a linked vault: synced, changes
// waiting, or an error whose text shows on hover. Pressing it syncs now.
// Hidden while the vault is not linked.
class SyncIndicator : public QToolButton {
    Q_OBJECT
public:
    explicit SyncIndicator(AppScope &scope, QWidget *parent = nullptr);
    // The icon it shows now ("cloud_done", "sync", "sync_problem").
    const QString &iconName() const { return icon_; }

private:
    void update();

    AppScope &scope_;
    QString icon_;
};

} // namespace tavlik
