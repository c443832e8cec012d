/*
 * Exercises BreachChecker, which gets a breach count for a password by sending only the first five
 * hex digits of its SHA-1 hash and looking up the remaining digits in the range it receives back.
 * Each test stands up local HTTP servers in place of the proxy and the public service. The checker
 * asks the proxy first and turns to the public service when the proxy fails. It caches a range
 * only after a complete, well-formed answer. It raises RangeQueryError when both servers fail or
 * time out, and when the checker is closed. CutOffServer covers a case the fake server does not: a
 * body shorter than the length it declares.
 */
#include "core/passwords/breach_checker.h"
#include "support/fake_http_server.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <optional>

using namespace tavlik;
using namespace std::chrono_literals;

namespace {

// SHA-1 of "password": 5BAA6 1E4C9B93F3F0682250B6CF8331B7EE68FD8
const QString kPassword = QStringLiteral("password");
// Request paths end in this prefix; the suffix may appear only in answers.
const QByteArray kPrefix = "5BAA6";
const QByteArray kSuffix = "1E4C9B93F3F0682250B6CF8331B7EE68FD8";

// Runs the query to completion and lets its exception propagate, so tests can wrap countOf in
// test::thrown.
qint64 countOf(BreachChecker &checker, const QString &password) { return test::run(checker.breachCount(password)); }

// Records how a query ended: its count, or the text of its error.
QCoro::Task<> settle(QCoro::Task<qint64> query, std::shared_ptr<std::optional<QString>> outcome)
{
    // Only RangeQueryError is caught; any other exception leaves outcome empty, so the wait in
    // closingDuringAQueryEndsIt would time out.
    try {
        const qint64 count = co_await std::move(query);
        *outcome = QString::number(count);
    } catch (const RangeQueryError &error) {
        *outcome = QString::fromUtf8(error.what());
    }
}

// Answers every request with status 200 and a head promising `body`, sends
// only its first line and hangs up: an answer cut off mid-body. With
// `cutting` false it sends the whole body.
class CutOffServer : public QObject {
public:
    // Port 0 lets the system pick a free port; url() reads it back through serverPort.
    explicit CutOffServer(QByteArray body) : body_(std::move(body))
    {
        if (!server_.listen(QHostAddress::LocalHost, 0))
            qFatal("cut-off server cannot listen");
        // Each accepted socket is parented to this object so it is destroyed with it, and every
        // readyRead runs answer again on the bytes seen so far.
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            }
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort())); }

    int requests = 0;
    bool cutting = true;

private:
    void answer(QTcpSocket *socket)
    {
        // Request bytes may arrive across several readyRead signals, so they collect in a dynamic
        // property on the socket until the blank line that ends the head appears; any request body
        // is ignored.
        const QByteArray head = socket->property("head").toByteArray() + socket->readAll();
        socket->setProperty("head", head);
        if (!head.contains("\r\n\r\n"))
            return;
        ++requests;
        // When cutting, only the first line and its newline are sent. A body with no newline sends
        // nothing, since indexOf gives -1 and left(0) is empty. Content-Length always states the
        // full size, so the client sees the connection close before the promised body has arrived.
        const QByteArray sent = cutting ? body_.left(body_.indexOf('\n') + 1) : body_;
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                      QByteArray::number(body_.size()) + "\r\nConnection: close\r\n\r\n" + sent);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QByteArray body_;
};

} // namespace

class TestBreachChecker : public QObject {
    Q_OBJECT
private slots:
    void onlyTheHashPrefixLeavesAndTheSuffixIsFound()
    {
        test::FakeHttpServer proxy([](const test::HttpRequest &) {
            return test::HttpResponse{200, "text/plain",
                                      "0018A45C4D1DEF81644B54AB7F969B88D65:1\r\n" + kSuffix + ":3730471\r\n"};
        });
        // The second address, loopback port 9, serves as the public service and is not expected to
        // be contacted, because the proxy answers.
        BreachChecker checker(proxy.url("/v1/breach/range"), QUrl("http://127.0.0.1:9/range"));
        // The answer lists two suffixes and only the kSuffix line counts, giving 3730471;
        // isBreached is then true for that nonzero count.
        QCOMPARE(countOf(checker, kPassword), 3730471);
        QVERIFY(test::run(checker.isBreached(kPassword)));

        // isBreached reuses the range cached by the first call, so both calls together make a
        // single request.
        QCOMPARE(proxy.requests().size(), 1);
        const test::HttpRequest &request = proxy.requests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.target, QByteArray("/v1/breach/range/") + kPrefix);
        // The checker accepts either answer form and asks for padding, which is why zero-count
        // padding lines can appear in answers.
        QCOMPARE(request.headers.value("accept"), QByteArray("application/json, text/plain"));
        QCOMPARE(request.headers.value("add-padding"), QByteArray("true"));
        QVERIFY(request.body.isEmpty());
        // Nothing else about the password travels: not the suffix, not the text.
        for (const test::HttpRequest &sent : proxy.requests()) {
            const QByteArray everything = sent.target + sent.body + sent.headers.values().join(' ');
            // A six-character slice of the suffix is enough to catch it leaking into the path, the
            // body or any header value.
            QVERIFY(!everything.contains(kSuffix.left(6)));
            QVERIFY(!everything.contains("password"));
        }
    }

    // The proxy follows the sync service the person chose (its base address).
    void theProxyFollowsTheChosenService()
    {
        test::FakeHttpServer chosen([](const test::HttpRequest &) {
            return test::HttpResponse{200, "text/plain", kSuffix + ":7\r\n"};
        });
        test::FakeHttpServer publicService([](const test::HttpRequest &) { return test::HttpResponse{500}; });
        BreachChecker checker(QUrl("http://127.0.0.1:9/v1/breach/range"), publicService.url("/range"));
        // Setting a service address replaces the proxy base given to the constructor, and the
        // checker appends /v1/breach/range/<prefix> to it. So the request lands on chosen, and the
        // failing public service is never asked.
        checker.setServiceAddress(chosen.url("/").toString());
        QCOMPARE(countOf(checker, kPassword), 7);
        QCOMPARE(chosen.requests().size(), 1);
        QCOMPARE(chosen.requests().first().target, QByteArray("/v1/breach/range/") + kPrefix);
        QVERIFY(publicService.requests().isEmpty());
    }

    void rangeAnswerForms_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<qint64>("count");
        QTest::newRow("text with count") << QByteArray("text/plain") << QByteArray("ABC:10\n") << "ABC" << qint64(10);
        // A line without a colon counts once, and an unparsable count also falls back to 1.
        QTest::newRow("text without count") << QByteArray("text/plain") << QByteArray("ABC") << "ABC" << qint64(1);
        QTest::newRow("text bad count") << QByteArray("text/plain") << QByteArray("ABC:x") << "ABC" << qint64(1);
        // Suffix keys are uppercased, so lowercase hex still matches.
        QTest::newRow("text lower case") << QByteArray("text/plain") << QByteArray("abc:2") << "ABC" << qint64(2);
        // A line with an empty key is dropped rather than stored under the empty string; the row
        // looks up the empty suffix, expects 0, and the test also checks that the key is absent.
        QTest::newRow("empty key ignored") << QByteArray("text/plain") << QByteArray(":5\nABC:4") << "" << qint64(0);
        // A repeated suffix overwrites the earlier one, so the last count, 6, stands.
        QTest::newRow("later line wins") << QByteArray("text/plain") << QByteArray("ABC:4\r\nABC:6\r\n") << "ABC"
                                         << qint64(6);
        // A zero count is kept as an entry; the padding test below depends on telling it apart
        // from a breach.
        QTest::newRow("padding line") << QByteArray("text/plain") << QByteArray("ABC:0") << "ABC" << qint64(0);
        QTest::newRow("json") << QByteArray("application/json") << QByteArray(R"({"data": {"suffixes": {"abc": 3}}})")
                              << "ABC" << qint64(3);
        // JSON counts are truncated, so 3.9 becomes 3; JSON without data yields an empty range,
        // not an error.
        QTest::newRow("json float count") << QByteArray("application/json")
                                          << QByteArray(R"( {"data":{"suffixes":{"ABC":3.9}}})") << "ABC" << qint64(3);
        QTest::newRow("json without data")
            << QByteArray("application/json") << QByteArray(R"({"other":1})") << "ABC" << qint64(0);
    }
    void rangeAnswerForms()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, suffix);
        QFETCH(qint64, count);
        test::FakeHttpServer proxy([&](const test::HttpRequest &) {
            return test::HttpResponse{200, contentType, body};
        });
        BreachChecker checker(proxy.url(), QUrl("http://127.0.0.1:9"));
        // _range is called directly with the prefix and returns the parsed map from suffix to
        // count, without looking up any suffix.
        const BreachChecker::Range range = test::run(checker._range(QStringLiteral("5BAA6")));
        QCOMPARE(range.value(suffix, 0), count);
        if (suffix.isEmpty())
            QVERIFY(!range.contains(QString()));
    }

    void paddingLineForTheOwnSuffixIsNotABreach()
    {
        test::FakeHttpServer proxy([](const test::HttpRequest &) {
            return test::HttpResponse{200, "text/plain", kSuffix + ":0"};
        });
        BreachChecker checker(proxy.url(), QUrl("http://127.0.0.1:9"));
        // The padding line lists the password's own suffix with count 0, so isBreached requires a
        // positive count, not just a present suffix.
        QVERIFY(!test::run(checker.isBreached(kPassword)));
    }

    // Each row is a proxy failure: an error status, truncated JSON, or suffixes given as an array,
    // which counts as malformed rather than empty.
    void proxyFailureFallsBackToThePublicServiceAndIsCached_data()
    {
        QTest::addColumn<int>("proxyStatus");
        QTest::addColumn<QByteArray>("proxyBody");
        QTest::newRow("500") << 500 << QByteArray();
        QTest::newRow("404") << 404 << QByteArray();
        QTest::newRow("bad JSON") << 200 << QByteArray("{\"data\":");
        QTest::newRow("suffixes not an object") << 200 << QByteArray(R"({"data":{"suffixes":[1]}})");
    }
    void proxyFailureFallsBackToThePublicServiceAndIsCached()
    {
        QFETCH(int, proxyStatus);
        QFETCH(QByteArray, proxyBody);
        test::FakeHttpServer proxy([&](const test::HttpRequest &) {
            return test::HttpResponse{proxyStatus, "application/json", proxyBody};
        });
        test::FakeHttpServer publicService([](const test::HttpRequest &) {
            return test::HttpResponse{200, "text/plain", kSuffix + ":7"};
        });
        BreachChecker checker(proxy.url("/v1/breach/range"), publicService.url("/range"));
        QCOMPARE(countOf(checker, kPassword), 7);
        // The fallback uses its own path shape, /range/<prefix>, not the proxy's
        // /v1/breach/range/<prefix>.
        QCOMPARE(publicService.requests().first().target, QByteArray("/range/5BAA6"));
        // The second lookup is answered from the cache and neither server sees another request, so
        // an answer from the fallback is cached like one from the proxy.
        QCOMPARE(countOf(checker, kPassword), 7);
        QCOMPARE(proxy.requests().size(), 1);
        QCOMPARE(publicService.requests().size(), 1);
    }

    void bothFailingIsAnErrorAndNotCached()
    {
        int publicStatus = 503;
        test::FakeHttpServer proxy([](const test::HttpRequest &) { return test::HttpResponse{500}; });
        // The handler captures publicStatus by reference, so changing it below changes the next
        // answer.
        test::FakeHttpServer publicService([&](const test::HttpRequest &) {
            return test::HttpResponse{publicStatus, "text/plain", kSuffix + ":2"};
        });
        BreachChecker checker(proxy.url(), publicService.url());
        const auto error = test::thrown<RangeQueryError>([&] { countOf(checker, kPassword); });
        QVERIFY(error);
        // The message carries the public service's status, 503, not the proxy's 500.
        QCOMPARE(QString::fromUtf8(error->what()), QStringLiteral("range query failed (503)"));
        publicStatus = 200;
        QCOMPARE(countOf(checker, kPassword), 2);
        // The proxy is asked again on the second lookup, which shows the failed query left no
        // cached range.
        QCOMPARE(proxy.requests().size(), 2);
    }

    void answerCutOffMidBodyIsAFailure()
    {
        // Cut off after its first line, the answer ends before the password's suffix.
        const QByteArray answer = "0018A45C4D1DEF81644B54AB7F969B88D65:1\r\n" + kSuffix + ":3730471\r\n";
        // Both servers cut off, so the first query fails on each. A short body must count as an
        // error, because parsing it would find no kSuffix line and report 0.
        CutOffServer proxy(answer);
        CutOffServer publicService(answer);
        BreachChecker checker(proxy.url(), publicService.url());
        QVERIFY(test::thrown<RangeQueryError>([&] { countOf(checker, kPassword); }));
        QCOMPARE(proxy.requests, 1);
        QCOMPARE(publicService.requests, 1);
        // Nothing was cached: the next query asks again and reads a whole answer.
        publicService.cutting = false;
        // Only the public service now sends the whole body. The proxy still cuts off, is asked
        // again and fails, and the fallback supplies the count.
        QCOMPARE(countOf(checker, kPassword), 3730471);
        QCOMPARE(proxy.requests, 2);
        QCOMPARE(publicService.requests, 2);
    }

    void closingDuringAQueryEndsIt()
    {
        // The silent proxy never answers, and the 60 s limit is far beyond the wait below, so only
        // close can end the query.
        test::FakeHttpServer proxy([](const test::HttpRequest &) { return test::HttpResponse{.silent = true}; });
        test::FakeHttpServer publicService([](const test::HttpRequest &) {
            return test::HttpResponse{200, "text/plain", kSuffix + ":7"};
        });
        BreachChecker checker(proxy.url(), publicService.url(), 60s);
        const auto outcome = std::make_shared<std::optional<QString>>();
        // settle records how the query ends without blocking, so the test keeps control while the
        // query waits on the proxy.
        QCoro::Task<> settling = settle(checker.breachCount(kPassword), outcome);
        // Closing only after the request has reached the proxy makes close interrupt a query that
        // is in flight.
        QTRY_COMPARE(proxy.requests().size(), 1);
        checker.close();
        QTRY_VERIFY_WITH_TIMEOUT(outcome->has_value(), 5000);
        // The close error ends the query outright, and no fallback request is made.
        QCOMPARE(**outcome, QStringLiteral("breach checker is closed"));
        QVERIFY(publicService.requests().isEmpty());
    }

    void silentServerIsCutOffByTheTimeLimit()
    {
        test::FakeHttpServer proxy([](const test::HttpRequest &) { return test::HttpResponse{.silent = true}; });
        test::FakeHttpServer publicService(
            [](const test::HttpRequest &) { return test::HttpResponse{.silent = true}; });
        // The limit is 200 ms per server; the 3 s check below leaves room for both timeouts and
        // for scheduling delays.
        BreachChecker checker(proxy.url(), publicService.url(), 200ms);
        QElapsedTimer clock;
        clock.start();
        const auto error = test::thrown<RangeQueryError>([&] { countOf(checker, kPassword); });
        QVERIFY(error);
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        // A proxy timeout still triggers the fallback, which then times out as well.
        QCOMPARE(publicService.requests().size(), 1);
    }

    void unreachableServersFail()
    {
        // Both addresses are loopback port 9, where the test relies on the connection failing.
        BreachChecker checker(QUrl("http://127.0.0.1:9/a"), QUrl("http://127.0.0.1:9/b"));
        QVERIFY(test::thrown<RangeQueryError>([&] { countOf(checker, kPassword); }));
    }

    void checkAllAsksOneItemAfterAnother()
    {
        // "password" and "123456" (7C4A8) have different prefixes; two items
        // share "password"; the note has no password.
        test::FakeHttpServer proxy([](const test::HttpRequest &request) {
            // Answers the 5BAA6 prefix with a count of 5 for kSuffix, and every other prefix with
            // one zero-count line for an unrelated suffix.
            if (request.target.endsWith("5BAA6"))
                return test::HttpResponse{200, "text/plain", kSuffix + ":5"};
            return test::HttpResponse{200, "text/plain", "0000000000000000000000000000000000A:0"};
        });
        BreachChecker checker(proxy.url(), QUrl("http://127.0.0.1:9"));
        OrderedMap<QString, ItemData> items;
        auto withPassword = [](const char *pw) {
            ItemData item;
            item.fields.insert(QStringLiteral("password"), QString::fromLatin1(pw));
            return item;
        };
        items.insert("one", withPassword("password"));
        items.insert("two", withPassword("123456"));
        items.insert("note", ItemData{});
        items.insert("three", withPassword("password"));
        // Items are checked in insertion order. The note has no password field and is skipped, and
        // the second "password" item reuses the cached range, hence two requests for three
        // passwords. The result keeps insertion order: one, then three.
        const OrderedSet<QString> breached = test::run(checker.checkAll(items));
        QCOMPARE(breached.values(), (QList<QString>{"one", "three"}));
        QCOMPARE(proxy.requests().size(), 2);
    }

    void closedCheckerFails()
    {
        test::FakeHttpServer proxy([](const test::HttpRequest &) { return test::HttpResponse{200, "text/plain", ""}; });
        BreachChecker checker(proxy.url(), proxy.url());
        checker.close();
        // A closed checker fails before sending any request.
        QVERIFY(test::thrown<RangeQueryError>([&] { countOf(checker, kPassword); }));
        QVERIFY(proxy.requests().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBreachChecker)
#include "tst_breach_checker.moc"
