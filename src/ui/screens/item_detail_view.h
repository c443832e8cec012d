#pragma once

#include "core/vault/item_data.h"
#include "ui/screens/screen.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace tavlik {

class AppScope;
class Button;
class CategoryBadge;
class IconButton;
class SecretRow;

// One item: header (badge, name, category and sync state, favourite star,
// close when embedded), a card with a row per filled field (secrets masked,
// each copyable; the live one-time code; the recovery phrase after the
// master password; the SSH command), the delete, restore and purge actions,
// and when it was added. Rebuilt when the item or the language changes, so a
// revealed row stays revealed while nothing about the item changes.
class ItemDetailView : public QWidget {
    Q_OBJECT
public:
    ItemDetailView(AppScope &scope, QString id, bool embedded, std::function<void()> onClose = {},
                   QWidget *parent = nullptr);

    const QString &itemId() const { return id_; }
    bool hasItem() const;
    // The captions of the field rows, in order (tests and screen readers).
    QStringList rowCaptions() const;
    QList<SecretRow *> secretRows() const;
    IconButton *favoriteButton() const { return favorite_; }
    IconButton *closeButton() const { return close_; }
    IconButton *editButton() const { return edit_; }
    Button *deleteButton() const { return delete_; }
    Button *restoreButton() const { return restore_; }
    Button *purgeButton() const { return purge_; }
    QString titleText() const;
    QString subtitleText() const;
    QString addedText() const;

signals:
    // The item was deleted, restored or purged from here.
    void actionDone();

private:
    void sync();
    void rebuildCard(const ItemData &item, bool trashed);
    void refreshHeader();
    void toggleFavorite();
    static QCoro::Task<> deleteOrPurge(QPointer<ItemDetailView> self, bool purge);
    static QCoro::Task<> restore(QPointer<ItemDetailView> self);
    void finishAction();

    AppScope &scope_;
    QString id_;
    bool embedded_;
    std::function<void()> onClose_;
    // What the card was built from: an equal item needs no new rows.
    std::optional<ItemData> shown_;
    bool shownTrashed_ = false;
    QString shownLanguage_;

    CategoryBadge *badge_ = nullptr;
    QLabel *title_ = nullptr;
    QLabel *subtitle_ = nullptr;
    IconButton *favorite_ = nullptr;
    IconButton *close_ = nullptr;
    IconButton *edit_ = nullptr;
    QWidget *card_ = nullptr;
    QVBoxLayout *cardRows_ = nullptr;
    Button *delete_ = nullptr;
    Button *restore_ = nullptr;
    Button *purge_ = nullptr;
    QLabel *added_ = nullptr;
    QWidget *content_ = nullptr;
};

// The detail view on a page of its own (narrow layout). The page closes
// itself when its item vanishes (purged, removed by a sync) or the vault
// locks.
class ItemDetailScreen : public Screen {
    Q_OBJECT
public:
    ItemDetailScreen(AppScope &scope, QString id, QWidget *parent = nullptr);
    bool showsVaultContents() const override { return true; }
    ItemDetailView *view() const { return view_; }

protected:
    void refresh() override;

private:
    ItemDetailView *view_;
    bool closing_ = false;
};

} // namespace tavlik
