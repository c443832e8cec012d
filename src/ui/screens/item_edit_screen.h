#pragma once

#include "core/timestamp.h"
#include "core/vault/item_data.h"
#include "ui/screens/screen.h"

#include <QCoroTask>

#include <optional>

class QLineEdit;

namespace tavlik {

class BreachBadge;
class Button;
class FieldEditor;
class StrengthGauge;
class SwitchToggle;

// The one page where items are made and changed: the name, one editor per
// field of the type, the favourite switch and save. Given an id it edits that
// item; without one it makes a new item, prefilled from `initial` when given
// (duplicate). Saving trims the texts, normalises the authenticator key and
// leaves empty fields out; the page then closes and says which item it saved.
//
// The page does not follow later changes of the item. If the stored item
// changed meanwhile (a sync), the edit does not overwrite it: it is saved as
// a new item named with the conflict suffix, as a sync would.
class ItemEditScreen : public Screen {
    Q_OBJECT
public:
    ItemEditScreen(AppScope &scope, ItemType type, std::optional<QString> id, std::optional<ItemData> initial = {},
                   QWidget *parent = nullptr);
    ~ItemEditScreen() override;
    // Pushes an editor above the app's pages; null when there are none.
    static ItemEditScreen *open(AppScope &scope, ItemType type, std::optional<QString> id,
                                std::optional<ItemData> initial = {});

    bool showsVaultContents() const override { return true; }
    void shown() override;

    ItemType type() const { return type_; }
    const std::optional<QString> &itemId() const { return id_; }
    QLineEdit *nameField() const { return name_; }
    // The editor of a field key, or null when the type has no such field.
    FieldEditor *editor(const QString &key) const;
    const QList<FieldEditor *> &editors() const { return editors_; }
    QWidget *strengthRow() const { return strengthRow_; }
    StrengthGauge *gauge() const { return gauge_; }
    BreachBadge *breachBadge() const { return breach_; }
    SwitchToggle *favoriteSwitch() const { return favorite_; }
    Button *saveButton() const { return save_; }
    Button *titleSaveButton() const { return titleSave_; }
    QString errorText() const { return error_; }
    bool saving() const { return saving_; }

    // Starts a save (the buttons, Ctrl+S).
    void save();

signals:
    // The item was saved under this id; the page closes.
    void saved(const QString &id);

protected:
    void refresh() override;

private:
    static QCoro::Task<> runSave(QPointer<ItemEditScreen> self);
    // After a failed write the model keeps the change and writes it with the
    // next save: a retry continues from it instead of taking it for a change
    // made elsewhere (or making a second new item).
    void adoptKeptChange(const ItemData &sent);
    void pickGenerated(FieldEditor *editor);
    static QCoro::Task<> askGenerator(QPointer<ItemEditScreen> self, QPointer<FieldEditor> editor);
    static QCoro::Task<> revealPhrase(QPointer<ItemEditScreen> self, QPointer<FieldEditor> editor);
    void followPassword();

    ItemType type_;
    std::optional<QString> id_;
    // Where the save goes: the edited item, or a new id chosen once (a retry
    // reuses it); the id of a conflict copy, also chosen once.
    QString target_;
    QString copyId_;
    // The version the edit starts from (none: a new item) and the creation
    // time the save keeps.
    std::optional<AppModel::ItemVersion> base_;
    std::optional<Timestamp> createdAt_;
    // Keys the editor does not show (an import's "notes", "folder"): kept.
    OrderedMap<QString, QString> otherFields_;

    QLineEdit *name_;
    QList<FieldEditor *> editors_;
    QWidget *strengthRow_ = nullptr;
    StrengthGauge *gauge_ = nullptr;
    BreachBadge *breach_ = nullptr;
    SwitchToggle *favorite_;
    QLabel *errorLabel_;
    Button *save_;
    Button *titleSave_;
    QString error_;
    bool saving_ = false;
};

} // namespace tavlik
