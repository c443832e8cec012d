#pragma once

#include "core/api/api_client.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace tavlik {

class AppModel;
class OneShotEvent;

// Keeps a linked vault in step with the sync service: pulls every page of
// remote changes, merges them through the app model, pushes the local
// changes in batches, and sets the sync status. One run at a time; a run
// asked for meanwhile becomes one follow-up run. A run that outlives the
// state it started in (a lock, an unlock, a link or unlink, a new document)
// is abandoned at its next step without applying or saving anything.
class SyncEngine {
public:
    static constexpr int kPushBatch = 1000;
    static constexpr int kMaxStaleAnswers = 3;
    static constexpr int kMaxPages = 4000; // 2 million changes at 500 a page

    SyncEngine(AppModel &model, ApiClient &api);

    bool running() const { return running_; }
    // How many pages one run reads at most (tests make it small).
    void setMaxPages(int pages) { maxPages_ = pages; }
    // Completes when a whole run that started after the call has ended;
    // never fails. Asked while a run goes, that run is followed by one more
    // (however many ask meanwhile).
    QCoro::Task<> syncNow();

private:
    struct Abandoned {};
    QCoro::Task<> runOnce();
    QCoro::Task<> pullAll();
    QCoro::Task<> pushAll();
    QCoro::Task<> startAgainFromZero();
    // Remote items, our own pushes coming back left out of the merge.
    QCoro::Task<> merge(QList<RemoteItem> items);
    void requireSameEpoch() const;

    AppModel &model_;
    ApiClient &api_;
    int maxPages_ = kMaxPages;
    bool running_ = false;
    bool again_ = false;
    std::shared_ptr<OneShotEvent> runsEnded_; // fired when running_ ends
    quint64 epoch_ = 0;
    std::optional<quint64> restoreTried_; // the epoch whose missing session was looked for
    bool restored_ = false;               // this run already started again from zero
    // What we pushed and have no answer for yet, per id (none: a deletion):
    // when it comes back in a pull, it is our own change, not a conflict.
    QHash<QString, std::optional<QString>> unanswered_;
};

} // namespace tavlik
