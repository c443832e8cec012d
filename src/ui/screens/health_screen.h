#pragma once

#include "core/ordered_map.h"
#include "core/vault/health.h"
#include "core/vault/item_data.h"
#include "ui/screens/screen.h"

#include "ui/widgets/pressable_row.h"

#include <QSet>
#include <QUrl>

#include <optional>

class QFrame;
class QGridLayout;
class QLabel;
class QVBoxLayout;

namespace tavlik {

class Button;

// One item of a health list: the category badge, the name, and a subtitle
// (the list subtitle, or the breach warning); pressing it opens the item.
class HealthItemRow : public PressableRow {
    Q_OBJECT
public:
    // `warning`: the row of the breach warning, whose text follows the
    // language; else `subtitle` is the item's list subtitle.
    HealthItemRow(AppScope &scope, QString id, QString name, ItemType type, QString subtitle, bool warning,
                  QWidget *parent = nullptr);
    const QString &id() const { return id_; }
    QString subtitle() const;
    QSize sizeHint() const override { return {320, 60}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppScope &scope_;
    QString id_;
    ItemType type_;
    QString subtitle_;
    bool warning_;
};

// The health tab: four tiles (compromised, reused, weak, old; 4 columns from
// 500 wide, else 2), "No issue found." when all is well, the breach check on
// demand, and for each tile with a count the list of its items, each
// opening the item's page. The offline analysis runs again only when the
// live items changed, not on every refresh.
class HealthScreen : public Screen {
    Q_OBJECT
public:
    static constexpr int kFourColumnsWidth = 500;

    explicit HealthScreen(AppScope &scope, QWidget *parent = nullptr);

    // The range service asked when the sync service's proxy fails (tests
    // point it at their own).
    void setPublicRangeUrl(QUrl url) { publicRange_ = std::move(url); }

    // Counts in tile order: compromised, reused, weak, old.
    QList<int> counts() const;
    int columns() const { return columns_; }
    bool allGoodShown() const;
    QString message() const;
    Button *checkButton() const { return check_; }
    // The rows of one set ("compromised", "reused", "weak", "old").
    QList<HealthItemRow *> rows(const QString &set) const;
    // How many times the analysis ran (it must not run on every refresh).
    int analyses() const { return analyses_; }

protected:
    void refresh() override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static QCoro::Task<> checkBreaches(QPointer<HealthScreen> self);
    OrderedMap<QString, ItemData> liveItems() const;
    void analyzeIfChanged();
    void rebuildLists();
    void styleHeadings();
    void placeTiles();

    struct Tile {
        QFrame *frame;
        QLabel *count;
        QLabel *label;
    };
    QList<Tile> tiles_;
    QList<std::pair<QPointer<QLabel>, int>> headings_; // list headings and their tile
    QGridLayout *grid_;
    QWidget *allGood_;
    QLabel *allGoodIcon_;
    QLabel *allGoodText_;
    Button *check_;
    QLabel *message_;
    QVBoxLayout *lists_;
    QWidget *listsBox_;
    int columns_ = 0;
    int analyses_ = 0;
    bool stale_ = false; // changes came while hidden: refresh when shown

    HealthReport report_;
    std::optional<OrderedSet<QString>> breached_;
    QByteArray itemsSignature_;
    QSet<QString> liveIds_;
    bool checking_ = false;
    std::optional<QString> messageText_;
    QUrl publicRange_;
};

} // namespace tavlik
