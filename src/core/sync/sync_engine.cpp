/*
 * Runs sync between the app model and the API. syncNow serialises runs and folds requests made
 * during a run into one more pass. runOnce pulls pages of remote changes, then pushes pending
 * local ones in batches. After each await the code checks that the model's sync epoch is
 * unchanged, so a change of vault state meanwhile abandons the run instead of applying stale
 * results. unanswered_ remembers blobs sent in unconfirmed pushes, so merge can recognise a pulled
 * item that echoes our own change. When the service's revision goes backwards, startAgainFromZero
 * re-pulls everything, at most once per run.
 */
#include "core/sync/sync_engine.h"

#include "core/app_model/app_model.h"
#include "core/detached_task.h"
#include "core/one_shot_event.h"

#include <QSet>

#include <cstdio>
#include <cxxabi.h>
#include <memory>

namespace tavlik {

namespace {

// "MalformedResponse" for tavlik::MalformedResponse: the error's type, as
// the status shows it ("local_" + name).
QString typeName(const std::exception &error)
{
    // __cxa_demangle returns a malloc'd string that the unique_ptr frees. If demangling fails, the
    // raw typeid name is used. Either way, only the part after the last "::" is kept.
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status), &std::free);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : typeid(error).name());
    const qsizetype colons = name.lastIndexOf(QLatin1StringView("::"));
    return colons < 0 ? name : name.mid(colons + 2);
}

bool isEchoOf(const RemoteItem &remote, const std::optional<QString> &pushed)
{
    // With no pushed blob, the echo is a remote item that is not live. With one, it is a live item
    // carrying the same blob.
    return pushed ? remote.isLive() && *remote.blob == *pushed : !remote.isLive();
}

} // namespace

SyncEngine::SyncEngine(AppModel &model, ApiClient &api) : model_(model), api_(api) {}

void SyncEngine::requireSameEpoch() const
{
    if (model_._syncEpoch() != epoch_)
        throw Abandoned{};
}

QCoro::Task<> SyncEngine::syncNow()
{
    if (running_) {
        // Merged into one more run after this one; done when that is.
        again_ = true;
        // A copy of the event is held because the running call resets runsEnded_ before firing it.
        const std::shared_ptr<OneShotEvent> done = runsEnded_;
        co_await done->wait();
        co_return;
    }
    running_ = true;
    const auto done = std::make_shared<OneShotEvent>();
    runsEnded_ = done;
    do {
        // Cleared before each pass, so any requests arriving during this pass start exactly one
        // more.
        again_ = false;
        if (!model_._maySync())
            break;
        if (!api_.signedIn() && restoreTried_ != model_._syncEpoch()) {
            // A session that could not be read at start (sealed under the
            // vault key in the CLI's session file; a keychain locked then):
            // read once more, once per unlock, never on every run.
            restoreTried_ = model_._syncEpoch();
            co_await model_.restoreSession();
            if (!model_._maySync())
                break;
        }
        if (!api_.signedIn()) {
            // Linked, but the service ended the session: say so until the
            // person signs in again.
            model_._syncFailed(SyncStatus::error, QStringLiteral("signed_out"));
            break;
        }
        co_await runOnce();
    } while (again_);
    // running_ is cleared before the event fires, so a woken caller can start a fresh run.
    running_ = false;
    runsEnded_.reset();
    model_._syncRunEnded();
    done->fire();
}

QCoro::Task<> SyncEngine::runOnce()
{
    epoch_ = model_._syncEpoch();
    restored_ = false;
    try {
        model_._syncRunStarted();
        co_await pullAll();
        co_await pushAll();
        model_._syncSucceeded();
        co_await model_._saveAfterSync();
    } catch (const Abandoned &) {
        std::fputs("tavlik: sync abandoned: the vault changed state meanwhile\n", stderr);
    } catch (const ApiException &error) {
        // A failure after the epoch changed belongs to a vault state that no longer holds, so it
        // is not reported.
        if (model_._syncEpoch() == epoch_) {
            std::fprintf(stderr, "tavlik: sync failed: %s\n", error.what());
            model_._syncFailed(error.isOffline() ? SyncStatus::pending : SyncStatus::error, error.code());
        }
    } catch (const std::exception &error) {
        if (model_._syncEpoch() == epoch_) {
            std::fprintf(stderr, "tavlik: sync failed locally: %s\n", qPrintable(describeError(error)));
            model_._syncFailed(SyncStatus::error, QStringLiteral("local_") + typeName(error));
        }
    } catch (...) {
        std::fputs("tavlik: sync failed locally: unknown error\n", stderr);
        model_._syncFailed(SyncStatus::error, QStringLiteral("local_unknown"));
    }
}

QCoro::Task<> SyncEngine::pullAll()
{
    for (int page = 0; page < maxPages_; ++page) {
        const qint64 since = model_.doc()->revision;
        QCoro::Task<PullResult> pulling = api_.pull(since);
        PullResult result = co_await pulling;
        requireSameEpoch();
        if (result.revision < since) {
            // The service went back in time (restored from a backup).
            co_await startAgainFromZero();
            co_return;
        }
        const bool pageHadItems = !result.items.isEmpty();
        co_await merge(std::move(result.items));
        requireSameEpoch();
        model_._setSyncRevision(result.revision);
        // A page that moved nothing ends the pull, whatever "has_more" says.
        const bool more = result.revision > since && result.hasMore.value_or(pageHadItems);
        if (!more)
            co_return;
    }
    std::fprintf(stderr, "tavlik: sync pulled %d pages; the rest follows next time\n", maxPages_);
}

QCoro::Task<> SyncEngine::pushAll()
{
    int staleInARow = 0;
    int calls = 0;
    // The budget allows one call per full batch of pending changes, two per allowed stale answer
    // and two spare. A service that keeps answering differently therefore cannot keep the loop
    // going.
    const int maxCalls = int(model_._pendingChanges().size() / kPushBatch) + 2 * kMaxStaleAnswers + 2;
    while (staleInARow < kMaxStaleAnswers && calls++ < maxCalls) {
        const QList<PushChange> pending = model_._pendingChanges();
        if (pending.isEmpty())
            co_return;
        const QList<PushChange> batch = pending.mid(0, kPushBatch);
        // Blobs are recorded before the request. If the answer is lost, a later pull that returns
        // them is still recognised as our own echo.
        for (const PushChange &change : batch)
            unanswered_.insert(change.id, change.blob);
        PushResult result;
        bool serviceBehind = false;
        try {
            QCoro::Task<PushResult> pushing = api_.push(model_.doc()->revision, batch);
            result = co_await pushing;
        } catch (const ApiException &error) {
            // revision_ahead is handled only once per run. A second one, or any other error,
            // propagates and ends the run.
            if (error.code() != QLatin1StringView("revision_ahead") || restored_)
                throw;
            serviceBehind = true;
        }
        // The restart happens outside the catch handler because co_await is not allowed inside
        // one.
        if (serviceBehind) {
            requireSameEpoch();
            co_await startAgainFromZero();
            continue;
        }
        requireSameEpoch();
        // A stale answer brings newer items, which are merged first. The loop then retries with
        // the pending list read again.
        if (result.stale) {
            ++staleInARow;
            co_await merge(std::move(result.newerItems));
            requireSameEpoch();
            model_._setSyncRevision(result.revision);
            continue;
        }
        staleInARow = 0;
        for (const PushChange &change : batch)
            unanswered_.remove(change.id);
        model_._markPushed(batch, result.revision);
    }
}

QCoro::Task<> SyncEngine::startAgainFromZero()
{
    // A second backward step in one run throws instead of restarting again.
    if (restored_)
        throw ApiException(QStringLiteral("revision_ahead"));
    restored_ = true;
    std::fputs("tavlik: the sync service went back to an older state; comparing everything again\n", stderr);
    // Echo records are dropped, so items from the full re-pull are judged only by
    // _keepLocalAfterRestore.
    unanswered_.clear();
    model_._setSyncRevision(0);
    QSet<QString> seen;
    for (int page = 0; page < maxPages_; ++page) {
        const qint64 since = model_.doc()->revision;
        QCoro::Task<PullResult> pulling = api_.pull(since);
        PullResult result = co_await pulling;
        requireSameEpoch();
        QList<RemoteItem> unknown;
        for (RemoteItem &remote : result.items) {
            seen.insert(remote.id);
            // What we hold wins: the service lost it.
            if (!model_._keepLocalAfterRestore(remote))
                unknown.append(std::move(remote));
        }
        co_await model_._applyRemote(std::move(unknown));
        requireSameEpoch();
        model_._setSyncRevision(result.revision);
        // The same stop rule as pullAll. If maxPages_ runs out first, the marking below is
        // skipped.
        const bool more = result.revision > since && result.hasMore.value_or(!result.items.isEmpty());
        if (!more) {
            // Only a complete picture tells what the service lacks.
            model_._markUnknownToServiceDirty(seen);
            co_return;
        }
    }
}

QCoro::Task<> SyncEngine::merge(QList<RemoteItem> items)
{
    QList<RemoteItem> others;
    others.reserve(items.size());
    for (RemoteItem &remote : items) {
        const auto pushed = unanswered_.constFind(remote.id);
        if (pushed == unanswered_.cend()) {
            others.append(std::move(remote));
            continue;
        }
        const bool ownEcho = isEchoOf(remote, *pushed);
        if (ownEcho)
            model_._acceptOwnChange(remote, *pushed);
        // The entry is dropped either way, since the service has now answered for this id. Only a
        // non-echo is applied as a remote change.
        unanswered_.erase(pushed);
        if (!ownEcho)
            others.append(std::move(remote));
    }
    co_await model_._applyRemote(std::move(others));
}

} // namespace tavlik
