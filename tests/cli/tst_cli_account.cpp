// tavlik-cli's account and sync commands end to end: two computers (two
// HOMEs, neither with a Secret Service) and one sync service running in this
// test on 127.0.0.1. The CLI reads its secrets from stdin; the test answers
// each prompt it writes to stderr, as a script would.
#include "core/api/api_client.h"
#include "core/app_model/app_model_harness.h"
#include "core/crypto/key_derivation.h"
#include "core/json.h"
#include "core/totp/totp.h"
#include "server_client.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace tavlik;
using server::test::Service;

namespace {

const QByteArray kMaster = "Correct-Horse-Battery-Staple-42";
const QString kEmail = QStringLiteral("alice@example.org");
// Costs the service takes for an account, and a vault may take.
const KdfParams kAccountKdf{QStringLiteral("argon2id"), 19456, 2, 1};

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QStringList prompts; // in the order asked
};

Json parsed(const QByteArray &text)
{
    auto json = parseJson(text);
    if (!json)
        qFatal("not JSON: %s", text.constData());
    return *json;
}

// One computer: its own HOME, configuration and data folders, no session bus.
struct Computer {
    QTemporaryDir home;

    QString vaultPath() const { return home.path() + QStringLiteral("/data/Tavlik/vault.json"); }
    QString sessionPath() const { return vaultPath() + QStringLiteral(".session"); }

    // A vault with these items, made in-process as the app would.
    void makeVault(const QStringList &items)
    {
        test::Harness h;
        h.start();
        h.model->setDefaultKdf(kAccountKdf);
        test::run(h.model->createVault(QString::fromUtf8(kMaster)));
        for (const QString &name : items)
            test::run(h.model->saveItem(std::nullopt, h.website(name)));
        QVERIFY(QDir().mkpath(QFileInfo(vaultPath()).absolutePath()));
        QVERIFY(QFile::copy(h.vaultPath(), vaultPath()));
    }

    // Runs the CLI with --password-stdin; `answer` gives the line for each
    // prompt. The event loop turns meanwhile, so the service answers.
    Run cli(const QStringList &args, const std::function<QByteArray(const QString &)> &answer = {})
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path() + "/no-bus");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("LANG", "C.UTF-8");
        process.setProcessEnvironment(env);
        Run run;
        QByteArray pending;
        QObject::connect(&process, &QProcess::readyReadStandardError, [&] {
            const QByteArray more = process.readAllStandardError();
            run.err += more;
            pending += more;
            for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
                const QString line = QString::fromUtf8(pending.left(end));
                pending.remove(0, end + 1);
                if (!line.endsWith(u':'))
                    continue;
                run.prompts << line;
                process.write((answer ? answer(line) : kMaster) + "\n");
            }
        });
        process.start(QStringLiteral(TAVLIK_CLI), QStringList{"--password-stdin"} + args);
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 120000))
            qFatal("tavlik-cli %s did not finish", qPrintable(args.join(' ')));
        run.err += process.readAllStandardError();
        run.out = process.readAllStandardOutput();
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return run;
    }

    Run ok(const QStringList &args, const std::function<QByteArray(const QString &)> &answer = {})
    {
        Run run = cli(args, answer);
        if (run.exitCode != 0)
            qFatal("tavlik-cli %s failed (%d): %s", qPrintable(args.join(' ')), run.exitCode, run.err.constData());
        return run;
    }

    QStringList names()
    {
        QStringList out;
        for (const Json &item : parsed(ok({"list", "--json"}).out))
            out << fromStd(item["name"].get<std::string>());
        out.sort();
        return out;
    }

    Json status() { return parsed(ok({"account", "status", "--json"}).out); }
};

// A member as compact JSON text, for comparisons that show both sides.
QString jsonText(const Json &json) { return fromStd(dumpJson(json)); }

} // namespace

class TestCliAccount : public QObject {
    Q_OBJECT

    std::unique_ptr<Service> service_;

    QString server() const { return QStringLiteral("http://127.0.0.1:%1").arg(service_->server->port()); }

    // The master password, then the code the service just mailed.
    std::function<QByteArray(const QString &)> withMailedCode(const QByteArray &password = kMaster)
    {
        return [this, password](const QString &prompt) {
            if (prompt == u"E-mail code:")
                return service_->codes.value(kEmail).toUtf8();
            return password;
        };
    }

    // A: a vault with `items`, registered, verified and linked.
    void linkFirstComputer(Computer &a, const QStringList &items)
    {
        a.makeVault(items);
        a.ok({"account", "register", kEmail, "--server", server()});
        a.ok({"account", "verify", kEmail}, withMailedCode());
        a.ok({"account", "login", kEmail});
    }

private slots:
    void init() { service_ = std::make_unique<Service>(); }
    void cleanup() { service_.reset(); }

    // register → verify → login uploads every item; a second computer
    // adopts and gets them; edits go both ways; a conflict keeps both.
    void twoComputersShareTheVault()
    {
        Computer a;
        a.makeVault({"Bank", "Mail"});
        const Run registered = a.ok({"account", "register", "  Alice@Example.org", "--server", server()});
        QCOMPARE(registered.prompts, QStringList{"Master password:"});
        const Run verified = a.ok({"account", "verify", kEmail}, withMailedCode());
        QCOMPARE(verified.prompts, (QStringList{"Master password:", "E-mail code:"}));
        const Run linked = a.ok({"account", "login", kEmail}); // the registering device is known
        QCOMPARE(linked.prompts, QStringList{"Master password:"});

        // The session lives sealed in a private file beside the vault.
        QVERIFY(QFileInfo::exists(a.sessionPath()));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(a.sessionPath()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);
        QFile session(a.sessionPath());
        QVERIFY(session.open(QIODevice::ReadOnly));
        const QByteArray sealed = session.readAll();
        QVERIFY2(!sealed.contains("\"a\"") && !sealed.contains("\"r\""), sealed.constData());

        const Json status = a.status();
        QCOMPARE(jsonText(status["linked"]), jsonText(Json(true)));
        QCOMPARE(jsonText(status["email"]), jsonText(Json(toStd(kEmail))));
        QCOMPARE(jsonText(status["server"]), jsonText(Json(toStd(server()))));
        QCOMPARE(jsonText(status["status"]), jsonText(Json("synced")));
        QVERIFY(status["error"].is_null());
        QVERIFY(status["revision"].get<qint64>() >= 1);
        QVERIFY(parseTimestamp(fromStd(status["last_sync"].get<std::string>())));

        // A new computer: the account's password, then the new-device code.
        Computer b;
        const Run adopted = b.ok({"account", "adopt", kEmail, "--server", server()}, withMailedCode());
        QCOMPARE(adopted.prompts, (QStringList{"Account password:", "E-mail code:"}));
        QCOMPARE(b.names(), (QStringList{"Bank", "Mail"}));
        QVERIFY(QFileInfo::exists(b.sessionPath()));

        // Edits both ways.
        b.ok({"add", "website", "--name", "Shop"});
        const Run bSync = b.ok({"sync", "--json"});
        QCOMPARE(jsonText(parsed(bSync.out)["status"]), jsonText(Json("synced")));
        a.ok({"sync"});
        QCOMPARE(a.names(), (QStringList{"Bank", "Mail", "Shop"}));

        // Both change one item before either syncs: the later push keeps
        // the other's version and its own as a conflict copy.
        a.ok({"edit", "Bank", "--field", "username=from-a"});
        b.ok({"edit", "Bank", "--field", "username=from-b"});
        a.ok({"sync"});
        b.ok({"sync"});
        a.ok({"sync"});
        QCOMPARE(a.names(), (QStringList{"Bank", "Bank (conflit)", "Mail", "Shop"}));
        QCOMPARE(b.names(), a.names());
    }

    // Both challenges, in the order the service asks for them, each on
    // its own stdin line after its own prompt.
    void challengesComeInTheServiceOrder()
    {
        Computer a;
        linkFirstComputer(a, {"Bank"});
        // The authenticator, set up through the service's own calls.
        ApiClient api([](std::optional<TokenPair>) -> QCoro::Task<> { co_return; });
        api.setBaseUrl(server());
        Json device = Json::object();
        device["name"] = "setup";
        device["platform"] = "linux";
        device["client_id"] = "totp-setup";
        const QString authKey = [&] {
            const PreloginResult pre = test::run(api.prelogin(kEmail));
            const MasterKeys keys =
                test::run(deriveMasterKeys(*decodeBase64(pre.kdfSalt), QString::fromUtf8(kMaster), pre.kdf));
            return encodeBase64(keys.authKey);
        }();
        try {
            test::run(api.login(kEmail, authKey, device, std::nullopt, std::nullopt));
        } catch (const ApiException &) {
        }
        api.setTokens(
            test::run(api.login(kEmail, authKey, device, std::nullopt, service_->codes.value(kEmail))).tokens.copy());
        service_->startOfTotpStep();
        const QString secret = fromStd(test::run(api.totpSetup())["secret"].get<std::string>());
        const auto codeAt = [&](int stepsAhead) {
            return _hotp(base32Decode(secret), quint64(service_->server->service().now() / 30 + stepsAhead));
        };
        test::run(api.totpEnable(codeAt(-1)));

        Computer b;
        const Run adopted = b.ok({"account", "adopt", kEmail, "--server", server()}, [&](const QString &prompt) {
            if (prompt == u"E-mail code:")
                return service_->codes.value(kEmail).toUtf8();
            if (prompt == u"Authenticator code:")
                return codeAt(0).toUtf8();
            return kMaster;
        });
        QCOMPARE(adopted.prompts, (QStringList{"Account password:", "E-mail code:", "Authenticator code:"}));
        QCOMPARE(b.names(), QStringList{"Bank"});

        // A wrong authenticator code fails the command and links nothing.
        Computer c;
        const Run refused = c.cli({"account", "adopt", kEmail, "--server", server()}, [&](const QString &prompt) {
            if (prompt == u"E-mail code:")
                return service_->codes.value(kEmail).toUtf8();
            if (prompt == u"Authenticator code:")
                return QByteArray("000000");
            return kMaster;
        });
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains("wrong or expired code (invalid_code)"), refused.err.constData());
    }

    // Signing out always works here and forgets the session; signing in
    // again sends only what the service lacks (no stale duplicates).
    void signOutThenSignInAgain()
    {
        Computer a;
        linkFirstComputer(a, {"Bank", "Mail"});
        Computer b;
        b.ok({"account", "adopt", kEmail, "--server", server()}, withMailedCode());
        a.ok({"account", "logout"});
        QVERIFY(!QFileInfo::exists(a.sessionPath()));
        QCOMPARE(jsonText(a.status()["linked"]), jsonText(Json(false)));
        QVERIFY(a.status()["last_sync"].is_null());
        const Run unlinked = a.cli({"sync"});
        QCOMPARE(unlinked.exitCode, 1);
        QVERIFY2(unlinked.err.contains("not linked"), unlinked.err.constData());

        b.ok({"edit", "Mail", "--field", "username=edited-on-b"});
        b.ok({"sync"});
        a.ok({"account", "login", kEmail}, withMailedCode());
        a.ok({"sync"});
        QCOMPARE(a.names(), (QStringList{"Bank", "Mail"}));
        const Json mail = parsed(a.ok({"show", "Mail", "--json"}).out);
        QCOMPARE(jsonText(mail["fields"]["username"]), jsonText(Json("edited-on-b")));
    }

    void failuresAndExitCodes()
    {
        Computer a;
        linkFirstComputer(a, {"Bank"});

        // The service cannot be reached: sync says so and exits 1.
        const QString address = server();
        service_.reset();
        const Run offline = a.cli({"sync", "--json"});
        QCOMPARE(offline.exitCode, 1);
        QCOMPARE(jsonText(parsed(offline.out)["status"]), jsonText(Json("pending"))); // tried again later
        QCOMPARE(jsonText(parsed(offline.out)["error"]), jsonText(Json("offline")));
        QVERIFY2(offline.err.contains("cannot be reached"), offline.err.constData());

        // Plain http to another computer is refused before anything is sent;
        // a linked vault keeps its service until it signs out.
        Computer b;
        b.makeVault({});
        const Run insecure = b.cli({"account", "register", kEmail, "--server", "http://sync.example.org"});
        QCOMPARE(insecure.exitCode, 2);
        const Run moved = a.cli({"account", "login", kEmail, "--server", "https://other.example.org"});
        QCOMPARE(moved.exitCode, 1);
        QVERIFY2(moved.err.contains("sign out first"), moved.err.constData());
        QCOMPARE(jsonText(a.status()["server"]), jsonText(Json(toStd(address))));

        // Adopting where a vault exists is refused; so is a wrong password.
        service_ = std::make_unique<Service>();
        const Run exists = b.cli({"account", "adopt", kEmail, "--server", server()});
        QCOMPARE(exists.exitCode, 1);
        QVERIFY2(exists.err.contains("a vault already exists"), exists.err.constData());
        b.ok({"account", "register", kEmail, "--server", server()});
        Computer c;
        const Run wrong = c.cli({"account", "adopt", kEmail, "--server", server()},
                                [](const QString &) { return QByteArray("not the password"); });
        QCOMPARE(wrong.exitCode, 1);
        QVERIFY2(wrong.err.contains("wrong e-mail address or password"), wrong.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestCliAccount)
#include "tst_cli_account.moc"
