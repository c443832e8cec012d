// Load on a real tavlik-server process over loopback: 50 accounts of 1,000
// items, then for a bounded time concurrent pulls of a full page (the app's
// 500 items) and pushes of 10 new items (one pusher per account, so none is
// stale). Reports pulls and pushes per second with p50/p99 latencies, the
// failed requests, and the items lost (every account pulled whole at the
// end must hold its 1,000 items and 10 per accepted push).
//
// SQLite by default; with TAVLIK_TEST_DATABASE_URL set (run it through
// tests/server/with_postgres.sh) also PostgreSQL.

#include "core/json.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

#include <benchmark/benchmark.h>

using namespace tavlik;
using Clock = std::chrono::steady_clock;

namespace {

// The pusher loop below divides this by the pusher count: with 2 pushers each one owns 25
// accounts.
constexpr int kAccounts = 50;
constexpr int kItemsPerAccount = 1000;
// With 1 000 items per account, a pull of 500 from revision 0 must report has_more true, which the
// pullers check.
constexpr int kPageSize = 500;
constexpr int kPushSize = 10;
// A Content-Length above this 64 MiB cap, or below zero, is rejected with an exception instead of
// being buffered.
constexpr qint64 kMaxBody = 64ll * 1024 * 1024;

struct Response {
    int status = 0;
    std::string body;
};

// One keep-alive HTTP/1.1 connection to 127.0.0.1, blocking, bounded.
class Connection {
public:
    // TCP_NODELAY sends small requests without delay; SO_RCVTIMEO makes a recv that waits more
    // than 30 s fail, which fill turns into an exception instead of a hung thread. A failed
    // connect throws.
    explicit Connection(quint16 port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        timeval timeout{30, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        if (::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect to the service");
    }
    ~Connection() { ::close(fd_); }
    // Copying is deleted so that each descriptor is closed once, by its one owner.
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Sends one request and reads exactly one response from the same connection; bytes past that
    // response stay in buffer_ for the next call. A response without Content-Length is taken to
    // have an empty body.
    Response request(const char *method, const std::string &path, const std::string &body = {},
                     const std::string &token = {})
    {
        // Every request carries Content-Type and Content-Length, even a GET whose body is empty
        // (length 0).
        std::string text = std::string(method) + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (!token.empty())
            text += "Authorization: Bearer " + token + "\r\n";
        text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        text += body;
        // send may accept only part of the text, so it loops until all of it is sent. MSG_NOSIGNAL
        // makes a closed peer return an error instead of raising SIGPIPE, which would end the
        // whole process.
        for (size_t sent = 0; sent < text.size();) {
            const ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                throw std::runtime_error("the service closed the connection");
            sent += size_t(n);
        }
        size_t headEnd;
        while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos)
            fill();
        Response response;
        // The status is the number after the first space: "HTTP/1.1 200 OK" gives 200.
        response.status = std::atoi(buffer_.c_str() + buffer_.find(' ') + 1);
        std::string head = buffer_.substr(0, headEnd);
        // Header names are case-insensitive, so the head is lower-cased before the search; the 15
        // characters of "content-length:" are then skipped to reach the number.
        std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
        const size_t lengthAt = head.find("content-length:");
        const qint64 length = lengthAt == std::string::npos ? 0 : std::atoll(head.c_str() + lengthAt + 15);
        if (length < 0 || length > kMaxBody)
            throw std::runtime_error("an answer of no sensible length");
        // Drops the head and its 4-byte blank-line terminator, leaving the body at the front of
        // the buffer.
        buffer_.erase(0, headEnd + 4);
        while (qint64(buffer_.size()) < length)
            fill();
        response.body = buffer_.substr(0, size_t(length));
        buffer_.erase(0, size_t(length));
        return response;
    }

private:
    // One recv of up to 64 KiB appended to buffer_; 0 (peer closed) or -1 (error or the 30 s
    // timeout) throws.
    void fill()
    {
        char chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0)
            throw std::runtime_error("the service closed the connection");
        buffer_.append(chunk, size_t(n));
    }

    int fd_;
    std::string buffer_;
};

// Reads the number after the last "revision": key, whose 11 characters are skipped;
// {"revision":42} gives 42, and a body without the key gives -1.
qint64 revisionOf(const std::string &body)
{
    const size_t at = body.rfind("\"revision\":");
    return at == std::string::npos ? -1 : std::atoll(body.c_str() + at + 11);
}

// random() % 64 lies in 0 to 63, so every one of the 400 characters comes from the 64-character
// alphabet.
std::string blobOf(std::mt19937_64 &random)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string blob(400, 'A');
    for (char &c : blob)
        c = alphabet[random() % 64];
    return blob;
}

// Ids run from prefix+first to prefix+(first+count-1): ("t7-3-", 0, 10) gives t7-3-0 to t7-3-9.
// The items ask for base revision `base`.
std::string pushBody(qint64 base, const std::string &prefix, int first, int count, std::mt19937_64 &random)
{
    Json items = Json::array();
    for (int i = first; i < first + count; ++i)
        items.push_back(Json{{"id", prefix + std::to_string(i)}, {"blob", blobOf(random)}});
    return dumpJson(Json{{"base_revision", base}, {"items", std::move(items)}});
}

// A tavlik-server process on a free loopback port, development settings
// (cheap hashing, codes in its log), stopped at the end.
class ServerProcess {
public:
    // The configuration goes into the object's own temporary directory together with the server's
    // data directory; a database line is written only when one is given.
    explicit ServerProcess(const QString &database)
    {
        const QString config = dir_.filePath(QStringLiteral("server.ini"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the configuration");
        QString text = QStringLiteral("[server]\ndata=%1\ndevelopment=true\nattempts_per_window=100000\n")
                           .arg(dir_.filePath(QStringLiteral("data")));
        if (!database.isEmpty())
            text += QStringLiteral("database=%1\n").arg(database);
        file.write(text.toUtf8());
        file.close();
        // Listening on port 0 makes the system pick a free loopback port, which is then released
        // and passed to the server through --listen.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port_ = probe.serverPort();
        probe.close();
        // The server's standard error goes to server.log, which the start-up wait and codeFor
        // read.
        process_.setStandardErrorFile(log());
        process_.start(QStringLiteral(TAVLIK_SERVER_BIN),
                       {QStringLiteral("--config"), config, QStringLiteral("--listen"),
                        QStringLiteral("127.0.0.1:%1").arg(port_)});
        // Polls the log every 50 ms for "listening on"; after 20 s, or once the process has
        // exited, it throws with the log text.
        for (int waited = 0; !readLog().contains("listening on"); waited += 50) {
            if (waited > 20000 || process_.state() == QProcess::NotRunning)
                throw std::runtime_error("tavlik-server did not start: " + readLog().toStdString());
            QThread::msleep(50);
        }
    }
    ~ServerProcess()
    {
        // Asks the server to stop, and kills it if it has not finished within 5 s.
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
    }
    quint16 port() const { return port_; }
    qint64 pid() const { return process_.processId(); }
    QString log() const { return dir_.filePath(QStringLiteral("server.log")); }
    QByteArray readLog() const
    {
        QFile file(log());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The last code the log shows for `email`.
    std::string codeFor(const std::string &email) const
    {
        // The address is escaped so its dots match only dots; the six digits after it are
        // captured.
        const QRegularExpression pattern(QStringLiteral("e-mail code for %1: (\\d{6})")
                                             .arg(QRegularExpression::escape(QString::fromStdString(email))));
        // Rescans the whole log every 20 ms for up to 10 s and keeps the last match, so the newest
        // code for the address wins.
        for (int waited = 0; waited < 10000; waited += 20) {
            QString found;
            for (auto match = pattern.globalMatch(QString::fromUtf8(readLog())); match.hasNext();)
                found = match.next().captured(1);
            if (!found.isEmpty())
                return found.toStdString();
            QThread::msleep(20);
        }
        throw std::runtime_error("no code for " + email);
    }

private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
};

struct Account {
    std::string token;
    // The last revision this account's pusher has seen; each push is based on it.
    qint64 head = 0;
    int pushed = 0; // accepted pushes of the run
};

// Registers, verifies and fills the accounts.
std::vector<Account> prepare(ServerProcess &server)
{
    Connection http(server.port());
    // A fixed seed, so the filled items are the same on every run.
    std::mt19937_64 random(7);
    std::vector<Account> accounts(kAccounts);
    const Json kdf{{"algo", "argon2id"}, {"m", 65536}, {"t", 3}, {"p", 4}};
    for (int i = 0; i < kAccounts; ++i) {
        const std::string email = "load" + std::to_string(i) + "@example.org";
        const Json device{{"name", "load"}, {"platform", "linux"}, {"client_id", "load-client"}};
        Json body{{"email", email},
                  {"auth_key", "a2V5a2V5a2V5a2V5"},
                  {"kdf", kdf},
                  {"kdf_salt", "c2FsdA=="},
                  {"device", device}};
        // Each step must answer 200, otherwise preparation throws and the run fails.
        if (http.request("POST", "/v1/auth/register", dumpJson(body)).status != 200)
            throw std::runtime_error("register failed");
        Json login{
            {"email", email}, {"auth_key", "a2V5a2V5a2V5a2V5"}, {"device", device}, {"code", server.codeFor(email)}};
        const Response signedIn = http.request("POST", "/v1/auth/login", dumpJson(login));
        const std::optional<Json> answer = parseJson(QByteArray::fromStdString(signedIn.body));
        if (signedIn.status != 200 || !answer)
            throw std::runtime_error("login failed");
        accounts[i].token = (*answer)["data"]["tokens"]["access_token"].get<std::string>();
        // Fills the account with item-0 to item-999 based on revision 0, and takes the revision in
        // the answer as the new head.
        const Response filled = http.request("POST", "/v1/vault/items",
                                             pushBody(0, "item-", 0, kItemsPerAccount, random), accounts[i].token);
        if (filled.status != 200)
            throw std::runtime_error("filling an account failed");
        accounts[i].head = revisionOf(filled.body);
    }
    return accounts;
}

// Sorts in place and takes the index fraction × size, capped at the last element: with 200 values,
// 0.99 gives index 198 and 0.50 gives index 100. Empty input gives 0.
double percentile(std::vector<double> &values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

// Items of an account pulled whole.
size_t countItems(Connection &http, const std::string &token)
{
    size_t count = 0;
    qint64 since = 0;
    // Pages of 1 000 are pulled from revision 0, each next page starting at the revision the
    // previous one returned, until has_more is false or missing.
    for (;;) {
        const Response page =
            http.request("GET", "/v1/vault/items?since=" + std::to_string(since) + "&limit=1000", {}, token);
        const std::optional<Json> parsed = parseJson(QByteArray::fromStdString(page.body));
        if (page.status != 200 || !parsed)
            throw std::runtime_error("a final pull failed");
        const Json &data = (*parsed)["data"];
        count += data["items"].size();
        since = data["revision"].get<qint64>();
        if (!data.value("has_more", false))
            return count;
    }
}

void runLoad(benchmark::State &state, const QString &database)
{
    // Shape from the benchmark arguments: pullers, pushers and the length of the load in seconds.
    const int pullers = int(state.range(0));
    const int pushers = int(state.range(1));
    const auto duration = std::chrono::seconds(state.range(2));
    for (auto _ : state) {
        // Server start and account preparation are not timed; the timed part is the load window
        // and the thread joins.
        state.PauseTiming();
        ServerProcess server(database);
        std::vector<Account> accounts = prepare(server);
        std::atomic<bool> stop{false};
        std::atomic<int> errors{0};
        std::mutex merging;
        std::vector<double> pullTimes;
        std::vector<double> pushTimes;
        std::vector<std::thread> threads;
        state.ResumeTiming();
        const auto started = Clock::now();
        // Threads 0 to pullers-1 pull and the rest push; each seeds its own generator with t + 1.
        for (int t = 0; t < pullers + pushers; ++t) {
            threads.emplace_back([&, t] {
                const bool pusher = t >= pullers;
                std::mt19937_64 random(quint64(t) + 1);
                std::vector<double> times;
                try {
                    Connection http(server.port());
                    int serial = 0;
                    // Each pass is one timed request; stop is read only between requests, so a
                    // thread finishes the one it is on.
                    while (!stop.load()) {
                        const auto begun = Clock::now();
                        if (!pusher) {
                            // Any account, first page: anything but 200 with has_more true counts
                            // as an error.
                            const Account &account = accounts[random() % kAccounts];
                            const Response page = http.request(
                                "GET", "/v1/vault/items?since=0&limit=" + std::to_string(kPageSize), {}, account.token);
                            if (page.status != 200 || page.body.find("\"has_more\":true") == std::string::npos)
                                ++errors;
                        } else {
                            // This pusher's accounts: those whose number
                            // leaves its remainder.
                            const int mine = (t - pullers) + pushers * int(random() % (kAccounts / pushers));
                            // With 6 pullers and 2 pushers, thread 7 picks 1 + 2k for k in 0 to
                            // 24, so it owns the odd accounts and thread 6 the even ones. Each
                            // account's head and pushed are written by one thread only.
                            Account &account = accounts[mine];
                            // Thread number and serial make every pushed id unique, for example
                            // "t7-3-0".
                            const std::string prefix = "t" + std::to_string(t) + "-" + std::to_string(serial++) + "-";
                            const Response pushed =
                                http.request("POST", "/v1/vault/items",
                                             pushBody(account.head, prefix, 0, kPushSize, random), account.token);
                            const qint64 revision = revisionOf(pushed.body);
                            // A push counts only with status 200, a revision exactly one above the
                            // head and no "stale" in the body; only then do head and pushed
                            // advance, and the final count relies on that.
                            if (pushed.status != 200 || revision != account.head + 1 ||
                                pushed.body.find("\"stale\"") != std::string::npos) {
                                ++errors;
                            } else {
                                account.head = revision;
                                ++account.pushed;
                            }
                        }
                        // Every request's time is recorded, failed ones included.
                        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
                    }
                } catch (const std::exception &) {
                    // A throw ends that thread's loop and counts as one error.
                    ++errors;
                }
                // Each thread merges its times once, under the mutex, when it ends.
                std::lock_guard lock(merging);
                (pusher ? pushTimes : pullTimes)
                    .insert((pusher ? pushTimes : pullTimes).end(), times.begin(), times.end());
            });
        }
        std::this_thread::sleep_for(duration);
        stop = true;
        for (std::thread &thread : threads)
            thread.join();
        // Rates divide by the time from the first thread's start to the last join.
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        state.PauseTiming();

        Connection http(server.port());
        qint64 lost = 0;
        for (const Account &account : accounts)
            lost += qint64(kItemsPerAccount + kPushSize * account.pushed) - qint64(countItems(http, account.token));
        state.counters["pulls_per_s"] = double(pullTimes.size()) / seconds;
        state.counters["pull_p50_ms"] = percentile(pullTimes, 0.50);
        state.counters["pull_p99_ms"] = percentile(pullTimes, 0.99);
        state.counters["pushes_per_s"] = double(pushTimes.size()) / seconds;
        state.counters["push_p50_ms"] = percentile(pushTimes, 0.50);
        state.counters["push_p99_ms"] = percentile(pushTimes, 0.99);
        state.counters["errors"] = errors.load();
        state.counters["lost_items"] = double(lost);
        // Any failed request or missing item marks the run as failed, after its counters are set.
        if (errors.load() != 0 || lost != 0)
            state.SkipWithError("requests failed or items were lost");
        state.ResumeTiming();
    }
}

// An empty database string writes no database line into the configuration.
void BM_ServerLoadSqlite(benchmark::State &state) { runLoad(state, {}); }

void BM_ServerLoadPostgresql(benchmark::State &state)
{
    const QString base = qEnvironmentVariable("TAVLIK_TEST_DATABASE_URL");
    // Without the URL the run is skipped rather than started.
    if (base.isEmpty()) {
        state.SkipWithError("run through tests/server/with_postgres.sh");
        for (auto _ : state) {
        }
        return;
    }
    runLoad(state, base); // the cluster's own database, fresh for each run
}

// pullers, pushers, seconds (bounded: at most 60).
void loadShapes(benchmark::internal::Benchmark *b)
{
    // One shape: 6 pullers, 2 pushers, 10 seconds, a single iteration reported in seconds.
    b->Args({6, 2, 10})->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
}

} // namespace

BENCHMARK(BM_ServerLoadSqlite)->Apply(loadShapes);
BENCHMARK(BM_ServerLoadPostgresql)->Apply(loadShapes);
