#pragma once

#include "core/import/import_mapper.h"
#include "ui/screens/screen.h"

#include <QElapsedTimer>
#include <QHash>
#include <QStyledItemDelegate>

class QLabel;
class QListView;
class QTimer;

namespace tavlik {

class Button;
class ImportListModel;

// Paints the import list: headings (checkbox, badge, section · count, and
// "Import as" with the chosen type at the end) and candidates (checkbox,
// name, subtitle, and at the end the import button, "…" while saving, or
// a check mark once done). The end element of a row whose state changed
// fades and grows in; the import button tells what it does on hover.
class ImportRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 58;
    static constexpr int kHeadingHeight = 52;
    static constexpr int kCheckboxWidth = 44;
    static constexpr int kTrailingWidth = 52;
    static constexpr int kFadeMs = 180;

    ImportRowDelegate(AppScope &scope, QListView *list);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
    // The end elements of these candidates changed: they fade in.
    void fadeIn(const QStringList &ids);

private:
    // 0 when the element just changed, 1 once its fade is over.
    qreal fadeProgress(const QString &id) const;
    void tick();

    AppScope &scope_;
    QListView *list_;
    QTimer *ticker_;
    QElapsedTimer clock_;
    QHash<QString, qint64> fadeStarts_;
};

// The preview of an import: the summary, the candidates by section with
// their checkboxes, the type each section is imported as, one-row imports,
// and the import of the selection in batches (one write of the vault file
// per batch; a batch that fails stays importable and is counted). Closing
// the screen stops an import between batches.
class ImportScreen : public Screen {
    Q_OBJECT
public:
    static constexpr int kBatchSize = 250;

    ImportScreen(AppScope &scope, const ImportResult &result, QString fileName, QWidget *parent = nullptr);
    ~ImportScreen() override;
    bool showsVaultContents() const override { return true; }

    ImportListModel *listModel() const { return model_; }
    QListView *list() const { return list_; }
    Button *actionButton() const { return action_; }
    QString status() const;
    bool busy() const { return busy_; }

    // What a click on a row does (x in the row's coordinates).
    void activate(int row, int x);
    // Imports these candidates, in batches.
    void importCandidates(QStringList ids);

protected:
    void refresh() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static QCoro::Task<> runImport(QPointer<ImportScreen> self, QStringList ids);
    static QCoro::Task<> pickType(QPointer<ImportScreen> self, int section);

    QString fileName_;
    ImportFormat format_;
    int skipped_;
    ImportListModel *model_;
    QListView *list_;
    ImportRowDelegate *delegate_;
    QLabel *status_;
    Button *action_;
    bool busy_ = false;
};

// The import flow of the settings: the open-file dialog, the reader (an
// encrypted export asks its passphrase), then the import screen; unreadable
// files, a wrong passphrase and files with nothing to import are said on
// the message bar.
QCoro::Task<> startImport(AppScope &scope, QPointer<QWidget> host);

} // namespace tavlik
