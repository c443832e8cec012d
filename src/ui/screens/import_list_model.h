#pragma once

#include "core/import/import_mapper.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>

namespace tavlik {

// The candidates of an import as one list: a heading row per section
// (detected type), then its candidates. Holds what the import screen
// decides: the selection, the type each section is saved as, and each
// candidate's state. Candidates identical to an item already in the vault
// (type, name and fields) start unselected and marked. The decrypted
// candidates are wiped when the model goes.
class ImportListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class State { importable, importing, done };
    enum Role {
        headingRole = Qt::UserRole + 1, // bool
        sectionRole,                    // int: the section's index
        typeRole,                       // ItemType as int: detected (heading) or of the candidate
        importAsRole,                   // ItemType as int: what the section is saved as
        countRole,                      // heading: candidates in the section
        subtitleRole,                   // candidate: first two of url, username, email, host, service, address
        selectedRole,                   // candidate: bool; heading: every not-done one selected (or done)
        stateRole,                      // candidate: State as int; heading: whether any is not done (bool)
        duplicateRole,                  // candidate: identical to an item in the vault
        idRole,
    };

    // `existing`: the items already in the vault (for duplicates).
    ImportListModel(const ImportResult &result, const QList<ItemData> &existing, QObject *parent = nullptr);
    ~ImportListModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    int candidateCount() const { return int(candidates_.size()); }
    int selectedCount() const { return int(selected_.size()); }
    int doneCount() const { return int(done_.size()); }
    bool allDone() const { return done_.size() == candidates_.size(); }
    QStringList selectedInOrder() const;

    // A candidate row selects or unselects itself; a heading row all its
    // candidates that are not done. Nothing for done candidates.
    void toggle(int row);
    void setImportAs(int section, ItemType type);
    ItemType importAs(int section) const { return sections_[section].importAs; }
    int sectionCount() const { return int(sections_.size()); }

    // The item to save for a candidate: a copy retyped to its section's type.
    ItemData itemToSave(const QString &id) const;
    State state(const QString &id) const;
    void setState(const QStringList &ids, State state);

private:
    struct Section {
        ItemType type;
        ItemType importAs;
        QList<int> candidates; // indexes into candidates_
        int headingRow;
    };
    struct Row {
        int section;
        int candidate; // -1: the heading
    };

    void changedRows(const QList<int> &rows);
    bool sectionSelected(const Section &section) const;

    QList<ImportCandidate> candidates_;
    QList<int> sectionOf_; // per candidate
    QList<int> rowOf_;     // per candidate
    QHash<QString, int> indexOf_;
    QList<Section> sections_;
    QList<Row> rows_;
    QSet<QString> selected_;
    QSet<QString> done_;
    QSet<QString> importing_;
    QSet<QString> duplicates_;
};

} // namespace tavlik
