// The sync engine against a scripted service: what a well-behaved service
// never does, the status it leaves, the session's tokens in the keychain,
// and the merge rules of _applyRemote.

#include "../app_model/app_model_harness.h"
#include "core/api/api_client.h"
#include "core/detached_task.h"
#include "core/sync/sync_engine.h"
#include "core/vault/item_codec.h"
#include "support/fake_http_server.h"

using namespace tavlik;
using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::Harness;
using test::HttpRequest;
using test::HttpResponse;

namespace {

// The keychain key that holds the session pair; tests seed and inspect the harness's
// keychainEntries map under it.
const QString kTokensKey = QString::fromLatin1(keychainKeys::apiTokens);

// The HttpResponse fields are, in order, status, content type and body.
HttpResponse json(int status, const QByteArray &body) { return {status, "application/json", body}; }

// A vault linked to "alice@example.org" with the session in the keychain,
// talking to `server`; unlocked unless told otherwise.
void startLinked(Harness &h, FakeHttpServer &server, bool unlock = true,
                 const QString &tokens = QStringLiteral(R"({"a":"A1","r":"R1"})"))
{
    // A first start creates the vault file so that the steps below can load it, edit it and save
    // it.
    h.startWithVault();
    // The running model is dropped before the file is rewritten, and the start below builds a new
    // one that reads the linked email.
    h.model.reset();
    LocalStore store(h.vaultPath());
    VaultDocument doc = *test::run(store.load());
    doc.accountEmail = QStringLiteral("alice@example.org");
    test::run(store.save(doc));
    // The pair is put in the keychain before the start below, so it is there when the model
    // starts; theSessionComesBackAtStart checks signedIn without any unlock.
    h.keychainEntries.insert(kTokensKey, tokens);
    h.start();
    // The base URL is set only after the start, because the model that owns the API client is
    // created there.
    h.model->api().setBaseUrl(server.url().toString());
    if (unlock) {
        test::run(h.model->unlock(QStringLiteral("correct horse")));
        // After this wait the engine is idle, and server.requests() already holds the unlock
        // sync's requests; aQuietSyncPullsOnceAndSaves counts on exactly one.
        QTRY_VERIFY(!h.model->syncing()); // the sync every unlock starts
    }
}

// Builds the body of a pull answer. For example, pullPage(1) gives
// {"data":{"items":[],"revision":1}}, and pullPage(0, {}, true) ends with
// "revision":0,"has_more":true}}. When hasMore is not given, there is no has_more key at all.
QByteArray pullPage(qint64 revision, const QList<QByteArray> &items = {}, std::optional<bool> hasMore = {})
{
    QByteArray text = R"({"data":{"items":[)" + items.join(',') + R"(],"revision":)" + QByteArray::number(revision);
    if (hasMore)
        text += *hasMore ? R"(,"has_more":true)" : R"(,"has_more":false)";
    return text + "}}";
}

// Reads the number after "since=" in the request target. For "/v1/vault/items?since=0&limit=500",
// `at` points at "since=", the +6 skips those six characters, and the length runs up to the next
// '&', which gives "0".
qint64 sinceOf(const HttpRequest &request)
{
    const QByteArray target = request.target;
    const qsizetype at = target.indexOf("since=");
    return target.mid(at + 6, target.indexOf('&', at) - at - 6).toLongLong();
}

} // namespace

// Each slot builds its own Harness and FakeHttpServer, so no state is carried from one slot to the
// next.
class TestSyncEngine : public QObject {
    Q_OBJECT
private slots:
    // The unlock's sync pulls from since=0 with a page limit of 500 and sends A1 from the keychain
    // pair as a bearer token. The page brings nothing at revision 0, so nothing is pushed and the
    // status ends as synced.
    void aQuietSyncPullsOnceAndSaves()
    {
        FakeHttpServer server([](const HttpRequest &) { return json(200, pullPage(0)); });
        Harness h;
        startLinked(h, server);
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().at(0).target, QByteArray("/v1/vault/items?since=0&limit=500"));
        QCOMPARE(server.requests().at(0).headers.value("authorization"), QByteArray("Bearer A1"));
        QCOMPARE(h.model->syncStatus(), SyncStatus::synced);
        QVERIFY(!h.model->syncError());
        QVERIFY(!h.model->syncing());
    }

    // Every push is answered "stale". The engine tries three pushes in one run, then leaves the
    // item dirty and the status pending, with no error.
    void threeStaleAnswersLeaveItPending()
    {
        int pushes = 0;
        // Pulls answer revision 1. The Nth push is answered stale with revision 1 + N, so the
        // answers are 2, 3 and 4.
        FakeHttpServer server([&](const HttpRequest &request) {
            if (request.method == "GET")
                return json(200, pullPage(1));
            ++pushes;
            return json(200, R"({"data":{"revision":)" + QByteArray::number(1 + pushes) +
                                 R"(,"stale":true,"newer_items":[]}})");
        });
        Harness h;
        startLinked(h, server);
        const QString id = test::run(h.model->saveItem(std::nullopt, h.website(QStringLiteral("Forge"))));
        // Resets the counter so that only the pushes made by the syncNow below are counted.
        pushes = 0;
        test::run(h.model->syncNow());
        QCOMPARE(pushes, 3);
        QCOMPARE(h.model->syncStatus(), SyncStatus::pending);
        QVERIFY(!h.model->syncError());
        QVERIFY(h.model->doc()->dirty.contains(id));
        // The third stale answer carried revision 1 + 3 = 4, and the document takes it even though
        // the item was never accepted.
        QCOMPARE(h.model->doc()->revision, 4); // the third answer's
    }

    // A service that never says "has_more": pages are read while they bring
    // something and the revision moves.
    void pagesWithoutHasMore()
    {
        // For since = s below 3, the answer is one deleted item "gone-s" at revision s + 1, with
        // the page also at s + 1. From since 3 on, the page is empty at revision 3, so the fourth
        // request brings nothing, the revision stays put and the pull stops.
        FakeHttpServer server([](const HttpRequest &request) {
            const qint64 since = sinceOf(request);
            if (since >= 3)
                return json(200, pullPage(3));
            const QByteArray item = R"({"id":"gone-)" + QByteArray::number(since) + R"(","revision":)" +
                                    QByteArray::number(since + 1) + R"(,"deleted":true})";
            return json(200, pullPage(since + 1, {item}));
        });
        Harness h;
        startLinked(h, server);
        QList<qint64> asked;
        for (const HttpRequest &request : server.requests())
            asked << sinceOf(request);
        QCOMPARE(asked, QList<qint64>({0, 1, 2, 3}));
        // The deleted items had no local entry, so only the revision remains;
        // remoteItemsWithoutALocalEntry shows that such items leave nothing behind.
        QCOMPARE(h.model->doc()->revision, 3);
        QCOMPARE(h.model->syncStatus(), SyncStatus::synced);
    }

    // "has_more" on a page that moves nothing ends the pull.
    void hasMoreWithoutProgress()
    {
        // The page claims more but brings no items and stays at revision 0, so a single request is
        // made.
        FakeHttpServer server([](const HttpRequest &) { return json(200, pullPage(0, {}, true)); });
        Harness h;
        startLinked(h, server);
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(h.model->syncStatus(), SyncStatus::synced);
    }

    // A push refused with "revision_ahead" (the service went back to a
    // backup): everything is compared again from revision 0 and pushed; a
    // second refusal in the same run is an error.
    void revisionAhead_data()
    {
        // The number of pushes to refuse with 409 revision_ahead before the service accepts one.
        QTest::addColumn<int>("refusals");
        QTest::newRow("once") << 1;
        QTest::newRow("twice") << 2;
    }
    void revisionAhead()
    {
        QFETCH(int, refusals);
        int refused = 0;
        QList<qint64> bases;
        QByteArray pushed;
        // A pull from since=0 answers revision 1 and any other pull answers 5. Pushes are refused
        // `refusals` times; after that, the body is recorded and the push is answered with
        // revision 2.
        FakeHttpServer server([&](const HttpRequest &request) {
            if (request.method == "GET")
                return json(200, pullPage(request.target.contains("since=0") ? 1 : 5));
            if (refused < refusals) {
                ++refused;
                return json(409, R"({"error":{"code":"revision_ahead"}})");
            }
            pushed = request.body;
            return json(200, R"({"data":{"revision":2}})");
        });
        Harness h;
        startLinked(h, server, false);
        test::run(h.model->unlock(QStringLiteral("correct horse")));
        QTRY_VERIFY(!h.model->syncing());
        const QString kept = test::run(h.model->saveItem(std::nullopt, h.website(QStringLiteral("Kept"))));
        // Pretend it was pushed long ago: the restored service lost it.
        const_cast<VaultDocument *>(h.model->doc())->dirty = {};
        const_cast<VaultDocument *>(h.model->doc())->revision = 5;
        const QString fresh = test::run(h.model->saveItem(std::nullopt, h.website(QStringLiteral("New"))));
        // The pull from 5 brings nothing and "Fresh" is pushed and refused. The engine then pulls
        // from since=0 and pushes everything. With one refusal, both ids are in the body and the
        // push answer sets revision 2; with two refusals, the run ends in error.
        test::run(h.model->syncNow());
        if (refusals == 1) {
            QCOMPARE(h.model->syncStatus(), SyncStatus::synced);
            QVERIFY(pushed.contains(kept.toUtf8()));
            QVERIFY(pushed.contains(fresh.toUtf8()));
            QCOMPARE(h.model->doc()->revision, 2);
        } else {
            QCOMPARE(h.model->syncStatus(), SyncStatus::error);
            QCOMPARE(h.model->syncError(), std::optional(QStringLiteral("revision_ahead")));
        }
    }

    // A service that says "has_more" for ever is read a bounded number of times.
    void endlessPagesAreBounded()
    {
        FakeHttpServer server(
            [](const HttpRequest &request) { return json(200, pullPage(sinceOf(request) + 1, {}, true)); });
        Harness h;
        // Started locked so that setMaxPages takes effect before the unlock's sync begins.
        startLinked(h, server, false);
        h.model->_syncEngine().setMaxPages(25);
        test::run(h.model->unlock(QStringLiteral("correct horse")));
        QTRY_VERIFY(!h.model->syncing());
        // Exactly the limit set above: 25 pages are read, then the pull stops.
        QCOMPARE(server.requests().size(), 25);
    }

    // Each row gives a kind of faulty answer, the status it must leave and the error code. The
    // silent case is pending with "offline"; the others are errors, either
    // local_MalformedResponse, the body's error code, or http_<status> for the redirect, which is
    // not followed.
    void failuresEndInTheStatus_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("offline") << "silent" << int(SyncStatus::pending) << "offline";
        QTest::newRow("html 200") << "html" << int(SyncStatus::error) << "local_MalformedResponse";
        QTest::newRow("service error") << "503" << int(SyncStatus::error) << "unavailable";
        QTest::newRow("redirect") << "302" << int(SyncStatus::error) << "http_302";
        QTest::newRow("data not an object") << "data" << int(SyncStatus::error) << "local_MalformedResponse";
    }
    void failuresEndInTheStatus()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QFETCH(QString, error);
        FakeHttpServer server([&](const HttpRequest &) {
            HttpResponse response = json(200, pullPage(0));
            if (kind == QLatin1StringView("silent"))
                response.silent = true;
            else if (kind == QLatin1StringView("html"))
                response = {200, "text/html", "<html>captive portal</html>"};
            else if (kind == QLatin1StringView("503"))
                response = json(503, R"({"error":{"code":"unavailable"}})");
            else if (kind == QLatin1StringView("302"))
                response = {302, "text/html", "", false, false, {{"Location", "http://elsewhere.example/"}}};
            else
                response = json(200, R"({"data":[1]})");
            return response;
        });
        Harness h;
        startLinked(h, server, false);
        // The transport is swapped in before the unlock, so every request in this test, the silent
        // one included, goes through a QtHttpTransport built with 300 ms and 1 s.
        h.model->api().setTransport(std::make_unique<QtHttpTransport>(300ms, 1s));
        test::run(h.model->unlock(QStringLiteral("correct horse")));
        // The saved item gives the sync something dirty to push.
        test::run(h.model->saveItem(std::nullopt, h.website(QStringLiteral("Forge"))));
        // The file's bytes before the sync. A failed sync must leave them unchanged, which shows
        // that nothing was saved.
        const QByteArray fileBefore = [&] {
            QFile file(h.vaultPath());
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        }();
        test::run(h.model->syncNow());
        QCOMPARE(int(h.model->syncStatus()), status);
        QCOMPARE(h.model->syncError(), std::optional(error));
        QVERIFY(!h.model->syncing());
        QFile file(h.vaultPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), fileBefore);
    }

    void onlyAnUnlockedLinkedVaultSyncs()
    {
        FakeHttpServer server([](const HttpRequest &) { return json(200, pullPage(0)); });
        Harness h;
        startLinked(h, server, false);
        // syncNow on a locked vault sends no request at all.
        test::run(h.model->syncNow()); // locked
        QVERIFY(server.requests().isEmpty());
        test::run(h.model->unlock(QStringLiteral("correct horse")));
        // The unlock above also starts a sync, so the requests may come from either one; the check
        // is only that some were sent.
        test::run(h.model->syncNow());
        QVERIFY(!server.requests().isEmpty());
    }

    void pushesAfterChangesAndPeriodically()
    {
        // The service's revision. Each push raises it by one, and pulls answer it.
        qint64 head = 0;
        FakeHttpServer server([&](const HttpRequest &request) {
            if (request.method == "GET")
                return json(200, pullPage(head));
            return json(200, R"({"data":{"revision":)" + QByteArray::number(++head) + "}}");
        });
        Harness h;
        startLinked(h, server);
        // Drops the unlock sync's pull, so only requests made from here on are counted.
        server.clearRequests();
        test::run(h.model->saveItem(std::nullopt, h.website(QStringLiteral("A"))));
        h.time.advance(1s);
        test::run(h.model->saveItem(std::nullopt, h.website(QStringLiteral("B"))));
        // The second save came 1 s after the first. At 2.9 s after the first save, only 1.9 s have
        // passed since the last change, so no push has started yet.
        h.time.advance(1900ms);
        QVERIFY(server.requests().isEmpty()); // 2 s after the last change only
        h.time.advance(100ms);
        // At 2 s after the last change, a sync runs: a pull and then the POST with both items, two
        // requests in all.
        QTRY_COMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().at(1).method, QByteArray("POST"));
        QTRY_VERIFY(!h.model->syncing());
        QCOMPARE(h.model->syncStatus(), SyncStatus::synced);
        server.clearRequests();
        // Nothing is dirty now, so the periodic sync after kSyncInterval makes one request.
        h.time.advance(AppModel::kSyncInterval);
        QTRY_COMPARE(server.requests().size(), 1);
        QTRY_VERIFY(!h.model->syncing());
        // Locked: no timer runs.
        h.model->lock();
        server.clearRequests();
        h.time.advance(AppModel::kSyncInterval * 2);
        // Lets any queued timer events run before checking that no sync happened while locked.
        QTest::qWait(50);
        QVERIFY(server.requests().isEmpty());
    }

    // ---- the session in the keychain

    void theSessionComesBackAtStart_data()
    {
        // Only a JSON object whose "a" and "r" are both texts brings the session back. A missing
        // "r", a number for "r", plain text and a list all leave the client signed out.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("pair") << R"({"a":"A1","r":"R1"})" << true;
        QTest::newRow("without r") << R"({"a":"A1"})" << false;
        QTest::newRow("r not a text") << R"({"a":"A1","r":5})" << false;
        QTest::newRow("not json") << "A1:R1" << false;
        QTest::newRow("a list") << R"(["A1","R1"])" << false;
    }
    void theSessionComesBackAtStart()
    {
        QFETCH(QString, entry);
        QFETCH(bool, signedIn);
        FakeHttpServer server;
        Harness h;
        startLinked(h, server, false, entry);
        QCOMPARE(h.model->api().signedIn(), signedIn);
        // The session is read at start, while the vault is still locked.
        QCOMPARE(h.model->state(), VaultState::locked);
        if (signedIn)
            QCOMPARE(h.model->api().tokens()->refreshText(), QStringLiteral("R1"));
    }

    void aRenewedPairIsStored()
    {
        // A refresh hands out A2/R2. Any other request without Bearer A2 gets 401 token_expired,
        // so the unlock's pull with A1 fails, triggers a refresh, and the retry with A2 succeeds.
        FakeHttpServer server([](const HttpRequest &request) {
            if (request.target == "/v1/auth/refresh")
                return json(200, R"({"data":{"access_token":"A2","refresh_token":"R2"}})");
            if (request.headers.value("authorization") != "Bearer A2")
                return json(401, R"({"error":{"code":"token_expired"}})");
            return json(200, pullPage(0));
        });
        Harness h;
        startLinked(h, server);
        QCOMPARE(h.model->syncStatus(), SyncStatus::synced);
        // The pair names the one service it may be sent to.
        QCOMPARE(h.keychainEntries.value(kTokensKey),
                 QStringLiteral(R"({"a":"A2","r":"R2","s":"%1"})").arg(h.model->serverUrl()));
    }

    // Pairs handed over faster than the keychain writes: the newest is the
    // one that stays.
    void theNewestPairIsTheOneStored()
    {
        FakeHttpServer server([](const HttpRequest &request) {
            // Static so that the count survives from one handler call to the next. Successive
            // refreshes hand out A1, A2, A3 and so on.
            static int pairs = 0;
            if (request.target == "/v1/auth/refresh") {
                ++pairs;
                return json(200,
                            R"({"data":{"access_token":"A)" + QByteArray::number(pairs) + R"(","refresh_token":"R"}})");
            }
            return json(401, R"({"error":{"code":"token_expired"}})");
        });
        Harness h;
        startLinked(h, server, false);
        ApiClient &api = h.model->api();
        // One refresh is awaited, then two are started before either is awaited, so their keychain
        // writes can overlap.
        const auto renewTwice = [](ApiClient &client) -> QCoro::Task<int> {
            co_await client.refresh();
            QCoro::Task<> second = client.refresh();
            QCoro::Task<> third = client.refresh();
            co_await second;
            co_await third;
            co_return 0;
        };
        test::run(renewTwice(api));
        // QTRY waits for the keychain write. The expected entry is built from whatever access
        // token the client holds after the last refresh.
        QTRY_COMPARE(h.keychainEntries.value(kTokensKey),
                     QStringLiteral(R"({"a":"%1","r":"R","s":"%2"})").arg(api.tokens()->accessText(), api.baseUrl()));
    }

    // ---- merge rules of _applyRemote without the service

    void aDirtyItemOfALockedVaultTakesTheRemoteVersion()
    {
        FakeHttpServer server([](const HttpRequest &) { return json(200, pullPage(0)); });
        Harness h;
        startLinked(h, server);
        const QString id = test::run(h.model->saveItem(std::nullopt, h.website(QStringLiteral("Local"))));
        h.model->lock();
        // The RemoteItem is built, as used here, from the id, revision 9, not deleted, and the
        // blob text.
        RemoteItem item{id, 9, false, QStringLiteral("sealed elsewhere")};
        QList<RemoteItem> items;
        items.append(item);
        // The item is dirty and the vault is locked, so the remote version replaces it: blob and
        // revision are taken and the dirty mark is dropped.
        test::run(h.model->_applyRemote(items));
        const VaultEntry &entry = *h.model->doc()->entries.find(id);
        QCOMPARE(entry.blob, QStringLiteral("sealed elsewhere"));
        QCOMPARE(entry.revision, 9);
        QVERIFY(!h.model->doc()->dirty.contains(id));
    }

    void remoteItemsWithoutALocalEntry()
    {
        FakeHttpServer server([](const HttpRequest &) { return json(200, pullPage(0)); });
        Harness h;
        startLinked(h, server);
        QList<RemoteItem> items;
        // A deletion of an unknown id, and a live item with no blob: neither may create an entry
        // or a visible item.
        items.append({QStringLiteral("deleted-elsewhere"), 3, true, std::nullopt});
        items.append({QStringLiteral("no-blob"), 4, false, std::nullopt});
        test::run(h.model->_applyRemote(items));
        QVERIFY(h.model->doc()->entries.isEmpty());
        QVERIFY(h.model->items().isEmpty());
    }
};

// QTEST_MAIN generates main. The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestSyncEngine)
#include "tst_sync_engine.moc"
