/*
 * Builds a flat list model of import candidates, grouped into sections by the type the import
 * detected. Each section contributes a heading row followed by one row per candidate. The
 * constructor digests every existing vault item and each candidate; a candidate whose digest
 * matches starts unselected and flagged as a duplicate, and every other candidate starts selected.
 * Candidates are kept by index, and the per-candidate lists sectionOf_ and rowOf_ plus the id map
 * indexOf_ let toggle, setImportAs and setState find the rows to repaint through dataChanged.
 * Selection, importing and done are sets of ids, and the destructor wipes each held candidate.
 */
#include "ui/screens/import_list_model.h"

#include <QCryptographicHash>

namespace tavlik {

namespace {

// The length goes in as a raw qint64 ahead of the UTF-16 units, so neighbouring texts cannot run
// together: "ab" then "c" digests differently from "a" then "bc".
void addText(QCryptographicHash &hash, const QString &text)
{
    const qint64 length = text.size();
    hash.addData(QByteArrayView(reinterpret_cast<const char *>(&length), sizeof length));
    hash.addData(
        QByteArrayView(reinterpret_cast<const char *>(text.utf16()), text.size() * qsizetype(sizeof(char16_t))));
}

// What makes two items the same for an import: type, name and the non-empty
// fields, as a digest (no copy of a secret is made to compare them).
QByteArray sameness(ItemType type, const ItemData &item)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The type enters as its decimal number, so the same name and fields under another type give
    // another digest.
    addText(hash, QString::number(int(type)));
    addText(hash, item.name);
    QStringList keys;
    // Blank fields are left out, so a field that is present but empty matches one that is absent.
    for (const auto &[key, value] : item.fields)
        if (!value.isEmpty())
            keys << key;
    // Keys are sorted so the digest does not depend on the order in which fields yields them.
    keys.sort();
    for (const QString &key : keys) {
        addText(hash, key);
        addText(hash, item.fields.value(key));
    }
    return hash.result();
}

QString subtitleOf(const ItemData &item)
{
    // The keys are tried in this priority order and at most two values are kept. For example, with
    // url empty, username "ana" and email "a@x", the result is "ana · a@x", and the later keys are
    // never read.
    static const char *const keys[] = {"url", "username", "email", "host", "service", "address"};
    QStringList shown;
    for (const char *key : keys) {
        const QString value = item.field(QString::fromLatin1(key));
        if (!value.isEmpty())
            shown << value;
        if (shown.size() == 2)
            break;
    }
    return shown.join(QStringLiteral(" · "));
}

} // namespace

ImportListModel::ImportListModel(const ImportResult &result, const QList<ItemData> &existing, QObject *parent)
    : QAbstractListModel(parent)
{
    // These are digests of the vault's items, so candidates are compared by content without
    // keeping a second copy of each item.
    QSet<QByteArray> inVault;
    for (const ItemData &item : existing)
        inVault.insert(sameness(item.type, item));
    for (const auto &[type, members] : result.byType()) {
        // importAs starts as the detected type. headingRow is rows_.size() before the heading row
        // is appended, which is the index that heading row receives.
        Section section{type, type, {}, int(rows_.size())};
        const int sectionIndex = int(sections_.size());
        rows_.append({sectionIndex, -1});
        for (const ImportCandidate &candidate : members) {
            // rowOf_ records rows_.size() before the candidate's row is appended, which makes it
            // that row's index. For a first section with two candidates, the heading is row 0, the
            // candidates are rows 1 and 2, and the next heading is row 3.
            const int index = int(candidates_.size());
            // The model keeps its own ItemData from copy(); the destructor wipes these copies.
            candidates_.append({candidate.id, candidate.data.copy(), candidate.type});
            sectionOf_.append(sectionIndex);
            rowOf_.append(int(rows_.size()));
            indexOf_.insert(candidate.id, index);
            rows_.append({sectionIndex, index});
            section.candidates.append(index);
            // A duplicate goes only into duplicates_, so it starts unselected but can still be
            // toggled on.
            if (inVault.contains(sameness(candidate.type, candidate.data)))
                duplicates_.insert(candidate.id);
            else
                selected_.insert(candidate.id);
        }
        sections_.append(section);
    }
}

ImportListModel::~ImportListModel()
{
    // Wipes every candidate's data so the decrypted fields do not outlive the model.
    for (ImportCandidate &candidate : candidates_)
        candidate.data.wipe();
}

// The model is a flat list: only the invisible root has rows.
int ImportListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

// A heading reads as selected when each of its candidates is either selected or done. A fully done
// section, or a section with no candidates, therefore also reads as selected.
bool ImportListModel::sectionSelected(const Section &section) const
{
    for (int index : section.candidates) {
        const QString &id = candidates_[index].id;
        if (!selected_.contains(id) && !done_.contains(id))
            return false;
    }
    return true;
}

QVariant ImportListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const Row &row = rows_[index.row()];
    const Section &section = sections_[row.section];
    if (row.candidate < 0) {
        switch (role) {
        case headingRole: return true;
        case sectionRole: return row.section;
        case typeRole: return int(section.type);
        case importAsRole: return int(section.importAs);
        case countRole: return int(section.candidates.size());
        case selectedRole: return sectionSelected(section);
        // For a heading, stateRole is a bool rather than a State: it is true while any candidate
        // is not yet done. The delegate and the screen use it to dim the heading and ignore clicks
        // on it.
        case stateRole: {
            for (int candidate : section.candidates)
                if (!done_.contains(candidates_[candidate].id))
                    return true;
            return false;
        }
        default: return {};
        }
    }
    const ImportCandidate &candidate = candidates_[row.candidate];
    switch (role) {
    case Qt::DisplayRole: return candidate.data.name;
    case headingRole: return false;
    case sectionRole: return row.section;
    case typeRole: return int(candidate.type);
    case importAsRole: return int(section.importAs);
    case subtitleRole: return subtitleOf(candidate.data);
    case selectedRole: return selected_.contains(candidate.id);
    case stateRole: return int(state(candidate.id));
    case duplicateRole: return duplicates_.contains(candidate.id);
    case idRole: return candidate.id;
    default: return {};
    }
}

// Ids are returned in candidates_ order (section by section, then in import order), not in the
// unordered order of selected_.
QStringList ImportListModel::selectedInOrder() const
{
    QStringList ids;
    for (const ImportCandidate &candidate : candidates_)
        if (selected_.contains(candidate.id))
            ids << candidate.id;
    return ids;
}

void ImportListModel::changedRows(const QList<int> &rows)
{
    // One signal per row, because the touched rows can be scattered; a row listed twice is
    // signalled twice.
    for (int row : rows)
        emit dataChanged(index(row), index(row));
}

void ImportListModel::toggle(int rowNumber)
{
    if (rowNumber < 0 || rowNumber >= rows_.size())
        return;
    const Row &row = rows_[rowNumber];
    Section &section = sections_[row.section];
    // The heading is always repainted, since its selected state may change along with any of its
    // candidates.
    QList<int> touched{section.headingRow};
    if (row.candidate >= 0) {
        const QString &id = candidates_[row.candidate].id;
        // Done and importing candidates ignore toggles.
        if (done_.contains(id) || importing_.contains(id))
            return;
        // remove returns false when the id was absent, so this flips the selection in a single
        // lookup.
        if (!selected_.remove(id))
            selected_.insert(id);
        touched << rowNumber;
    } else {
        // If any open candidate is unselected, all open ones become selected; otherwise all are
        // unselected. For example, with three open candidates and one selected, a click selects
        // the other two.
        const bool select = !sectionSelected(section);
        for (int candidate : section.candidates) {
            const QString &id = candidates_[candidate].id;
            if (done_.contains(id) || importing_.contains(id))
                continue;
            if (select)
                selected_.insert(id);
            else
                selected_.remove(id);
            touched << rowOf_[candidate];
        }
    }
    changedRows(touched);
}

void ImportListModel::setImportAs(int section, ItemType type)
{
    sections_[section].importAs = type;
    // Every candidate row shows importAs too, so the heading and all its candidate rows are
    // repainted.
    QList<int> touched{sections_[section].headingRow};
    for (int candidate : sections_[section].candidates)
        touched << rowOf_[candidate];
    changedRows(touched);
}

ItemData ImportListModel::itemToSave(const QString &id) const
{
    const int index = indexOf_.value(id, -1);
    // A retyped copy is returned while the stored candidate keeps its detected type, so picking
    // another type later still starts from the original data.
    ImportCandidate copy{id, candidates_[index].data.copy(), candidates_[index].type};
    copy.retype(sections_[sectionOf_[index]].importAs);
    return copy.data;
}

ImportListModel::State ImportListModel::state(const QString &id) const
{
    // Done takes precedence over importing.
    if (done_.contains(id))
        return State::done;
    return importing_.contains(id) ? State::importing : State::importable;
}

void ImportListModel::setState(const QStringList &ids, State state)
{
    QList<int> touched;
    QSet<int> headings;
    for (const QString &id : ids) {
        // Ids unknown to the model are skipped.
        const int index = indexOf_.value(id, -1);
        if (index < 0)
            continue;
        // importing_ is cleared first in every case, so passing importable simply ends an import.
        // done also drops the id from the selection, which lowers selectedCount.
        importing_.remove(id);
        if (state == State::importing)
            importing_.insert(id);
        if (state == State::done) {
            done_.insert(id);
            selected_.remove(id);
        }
        touched << rowOf_[index];
        // Headings are collected in a set so a batch spanning one section repaints its heading
        // once.
        headings.insert(sections_[sectionOf_[index]].headingRow);
    }
    changedRows(touched + headings.values());
}

} // namespace tavlik
