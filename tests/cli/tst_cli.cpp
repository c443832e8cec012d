// End-to-end tests of the tavlik-cli executable on temporary vaults.
#include "core/app_model/app_model_harness.h"
#include "core/json.h"
#include "core/vault/vault_lock.h"
#include "support/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace tavlik;

namespace {

// Master password for every vault the tests create and the default answer to each prompt; the
// `create` and `passwd` cases show it passes the strength check that "too weak" and "weak" fail.
const QByteArray kMaster = "Correct-Horse-Battery-Staple-42";
// Second master password, used for the vault that receives an import and as the new password in
// the change and recovery cases.
const QByteArray kOtherMaster = "Purple-Elephant-Kettle-Drum-97";

// Result of one CLI run: exit code, raw standard output, and standard error with the prompt lines
// removed by `cli`.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Parses CLI output as JSON and stops the whole test run through qFatal when it isn't JSON,
// printing the text so a stray message on stdout shows at once.
Json parsed(const QByteArray &text)
{
    auto json = parseJson(text);
    if (!json)
        qFatal("not JSON: %s", text.constData());
    return *json;
}

} // namespace

// Every test function, and every data row, gets a fresh vault from `init`, while all vaults share
// one temporary HOME that lives as long as the test object.
class TestCli : public QObject {
    Q_OBJECT

    QTemporaryDir home_;
    // Path of the current test's vault, reset by `init`; `cli` and `ok` use it when no other vault
    // is given.
    QString vault_;
    // Counts the vaults made so far, so each `init` and the per-test paths built from it (full-N,
    // kit-N, tty-N, hostile-N) never collide.
    int vaults_ = 0;

    // Runs the CLI on `vault` (the test's own by default); `secrets`, when
    // given, are the lines of --password-stdin.
    Run cli(const QStringList &args, const std::optional<QByteArray> &secrets = std::nullopt, const QString &vault = {})
    {
        // HOME, the XDG folders and the locale all point into the temporary tree or a fixed value,
        // so the CLI never reads the user's real files and prints untranslated messages that can
        // be compared byte for byte.
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home_.path());
        env.insert("XDG_CONFIG_HOME", home_.path() + "/config");
        env.insert("XDG_DATA_HOME", home_.path() + "/data");
        env.insert("LANG", "C.UTF-8");
        env.remove("LANGUAGE");
        process.setProcessEnvironment(env);
        // `--vault` always comes first; an empty `vault` argument selects the test's own vault.
        QStringList full{"--vault", vault.isEmpty() ? vault_ : vault};
        if (secrets)
            full << "--password-stdin";
        // TAVLIK_CLI is the path of the executable under test, set at build time; the global
        // options come before the subcommand and its arguments.
        process.start(QStringLiteral(TAVLIK_CLI), full + args);
        // Every answer is written before the channel is closed, so a command that asks for one
        // more line than it was given sees end of input instead of hanging.
        if (secrets)
            process.write(*secrets);
        process.closeWriteChannel();
        // A run that takes over 60 seconds aborts the whole test binary rather than failing one
        // case.
        if (!process.waitForFinished(60000))
            qFatal("tavlik-cli did not finish");
        // With secrets on a descriptor each prompt is a line of stderr of its
        // own ("Master password:"); the checks here are about what follows.
        static const QRegularExpression prompt(QStringLiteral("^[A-Z][^\n]*:\n"), QRegularExpression::MultilineOption);
        QString err = QString::fromUtf8(process.readAllStandardError());
        // Removes prompt lines only: a line that starts with a capital letter and ends in a colon,
        // e.g. "Master password:\ntavlik-cli: wrong master password\n" keeps just the second line,
        // because error lines start with the lowercase program name.
        err.remove(prompt);
        return {process.exitCode(), process.readAllStandardOutput(), err.toUtf8()};
    }

    // Same as `cli` but any non-zero exit aborts with the command and its stderr; by default the
    // only secret sent is the master password.
    Run ok(const QStringList &args, const std::optional<QByteArray> &secrets = kMaster + "\n",
           const QString &vault = {})
    {
        // Callers pass only the vault when it differs from the test's own; an empty path falls
        // back to `vault_` inside `cli`.
        Run run = cli(args, secrets, vault);
        if (run.exitCode != 0)
            qFatal("tavlik-cli %s failed (%d): %s", qPrintable(args.join(' ')), run.exitCode, run.err.constData());
        return run;
    }

    // A vault at `path` with the small test KDF (the CLI reads the parameters
    // from the file), made in-process like the app would.
    static void makeVault(const QString &path, const QByteArray &master)
    {
        // The vault is built in-process by the test harness and then copied to `path`; the
        // QVERIFYs return from this void helper early on failure, leaving the test to fail at its
        // next step.
        test::Harness harness;
        harness.startWithVault(QString::fromUtf8(master));
        // The target folder may not exist yet, e.g. vault-N or second/, so it is created first.
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QVERIFY(QFile::copy(harness.vaultPath(), path));
    }

    // Adds a website item with a generated password and returns what `add` prints, the new item's
    // id; later checks compare it with the trash listing's `id`.
    QString addBank()
    {
        return QString::fromUtf8(ok({"add", "website", "--name", "Bank", "--field", "url=https://bank.example",
                                     "--field", "username=alice", "--generate", "password"})
                                     .out.trimmed());
    }

private slots:
    void init()
    {
        // ++vaults_ runs before the path is built, so the first test uses vault-1/vault.json, the
        // next vault-2, and so on.
        vault_ = home_.path() + QStringLiteral("/vault-%1/vault.json").arg(++vaults_);
        makeVault(vault_, kMaster);
    }

    void createPrintsTheRecoveryKeyOnce()
    {
        const QString path = home_.path() + "/created/vault.json";
        // A weak password must fail before anything is written, which the following check
        // confirms.
        QCOMPARE(cli({"create"}, "too weak\n", path).exitCode, 1);
        QVERIFY(!QFile::exists(path));
        const Run created = ok({"create"}, kMaster + "\n", path);
        // Twelve "XXXX-" groups plus a final group make 13 groups of four, and the anchors demand
        // the key be the only line on stdout.
        QVERIFY(
            QRegularExpression("^([0-9A-Z]{4}-){12}[0-9A-Z]{4}\n$").match(QString::fromUtf8(created.out)).hasMatch());
        QCOMPARE(parsed(ok({"list", "--json"}, kMaster + "\n", path).out).size(), size_t(0));
        // A second `create` on an existing vault exits 1 and names the path in its message.
        const Run again = cli({"create"}, kMaster + "\n", path);
        QCOMPARE(again.exitCode, 1);
        QVERIFY(again.err.startsWith("tavlik-cli: a vault already exists at "));
    }

    void itemsRoundTripThroughAddListShowGetAndTheTrash()
    {
        const QString bank = addBank();
        // `--ask password` reads the line after the master password, so the two stdin lines are
        // the master password then the value.
        ok({"add", "ssh_server", "--name", "Prod", "--field", "host=db.internal", "--field", "port=2222", "--field",
            "username=root", "--ask", "password"},
           kMaster + "\nhunter2-secret\n");

        const Json list = parsed(ok({"list", "--json"}).out);
        QCOMPARE(list.size(), size_t(2));
        QCOMPARE(test::text(list[0]["name"]), QStringLiteral("Bank"));
        // The website subtitle joins the username and the URL's host with a middle dot.
        QCOMPARE(test::text(list[0]["subtitle"]), QStringLiteral("alice · bank.example"));
        QCOMPARE(test::text(list[1]["subtitle"]), QStringLiteral("root@db.internal:2222"));
        // Plain `list` must never print a secret value.
        QVERIFY(!ok({"list"}).out.contains("hunter2"));
        QCOMPARE(parsed(ok({"list", "--json", "--type", "ssh_server"}).out).size(), size_t(1));
        // Search is case-insensitive: "DB.INT" matches the host db.internal.
        QCOMPARE(parsed(ok({"list", "--json", "--search", "DB.INT"}).out).size(), size_t(1));

        const Json masked = parsed(ok({"show", "Prod", "--json"}).out);
        // Without --reveal the JSON leaves out hidden values and only names them in hidden_fields.
        QVERIFY(!masked["fields"].contains("password"));
        QCOMPARE(test::text(masked["hidden_fields"][0]), QStringLiteral("password"));
        // The text view shows 12 bullets although the password here has 14 characters, so the mask
        // length does not follow the value.
        QVERIFY(ok({"show", "Prod"}).out.contains("password: " + QString(12, QChar(0x2022)).toUtf8()));
        const Json revealed = parsed(ok({"show", "Prod", "--reveal", "--json"}).out);
        QCOMPARE(test::text(revealed["fields"]["password"]), QStringLiteral("hunter2-secret"));
        QCOMPARE(ok({"get", "Prod", "password"}).out, QByteArray("hunter2-secret\n"));
        // A generated password with no length option comes out 20 characters long.
        QCOMPARE(ok({"get", bank, "password"}).out.trimmed().size(), 20); // generated, default length

        // "port=" with an empty value clears the field, so the subtitle loses ":2222"; the rename
        // is why later lookups use "Production".
        ok({"edit", "Prod", "--field", "port=", "--name", "Production"});
        QCOMPARE(test::text(parsed(ok({"show", "Production", "--json"}).out)["subtitle"]),
                 QStringLiteral("root@db.internal"));

        // `rm` moves an item to the trash rather than deleting it: the live list drops to one and
        // the trash lists it under the id from `addBank`.
        ok({"rm", "Bank"});
        QCOMPARE(parsed(ok({"list", "--json"}).out).size(), size_t(1));
        QCOMPARE(test::text(parsed(ok({"list", "--trash", "--json"}).out)[0]["id"]), bank);
        ok({"restore", bank});
        QCOMPARE(parsed(ok({"list", "--json"}).out).size(), size_t(2));
        // After the second `rm`, `purge` finds the item by name in the trash; once purged it is
        // gone entirely, so `show` by id exits 1.
        ok({"rm", bank});
        ok({"purge", "Bank"});
        QCOMPARE(parsed(ok({"list", "--trash", "--json"}).out).size(), size_t(0));
        QCOMPARE(cli({"show", bank}, kMaster + "\n").exitCode, 1);
    }

    void failures_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        // Each row pairs a command with the exact single-line error it must print after exiting 1.
        QTest::newRow("unknown item") << QStringList{"show", "Nope"} << "tavlik-cli: no item \"Nope\"\n";
        QTest::newRow("missing field") << QStringList{"get", "Bank", "token"}
                                       << "tavlik-cli: \"Bank\" has no field \"token\"\n";
        QTest::newRow("restore a live item")
            << QStringList{"restore", "Bank"} << "tavlik-cli: \"Bank\" is not in the trash\n";
        QTest::newRow("no totp") << QStringList{"totp", "Bank"} << "tavlik-cli: \"Bank\" has no authenticator key\n";
    }
    void failures()
    {
        QFETCH(QStringList, args);
        // Every row runs against a live "Bank" that has no "token" field, is not in the trash and
        // has no authenticator key.
        addBank();
        const Run run = cli(args, kMaster + "\n");
        QCOMPARE(run.exitCode, 1);
        QTEST(QString::fromUtf8(run.err), "error");
    }

    void sameNameNeedsTheId()
    {
        // Two items with one name make a name lookup ambiguous; the message gives the count and
        // then the ids to choose from.
        addBank();
        addBank();
        const Run run = cli({"get", "Bank", "username"}, kMaster + "\n");
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.err.startsWith("tavlik-cli: 2 items are named \"Bank\"; give the id ("));
    }

    void wrongMasterPassword()
    {
        addBank();
        // The wrong password must yield exit 1, exactly one error line and nothing on stdout.
        const Run run = cli({"list"}, "not the password\n");
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, QByteArray("tavlik-cli: wrong master password\n"));
        QVERIFY(run.out.isEmpty());
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        // Each row is a misuse of the command line, which must exit 2 rather than the 1 used for
        // failures at run time.
        QTest::newRow("no command") << QStringList{};
        QTest::newRow("unknown command") << QStringList{"frobnicate"};
        QTest::newRow("unknown option") << QStringList{"list", "--bogus"};
        QTest::newRow("missing argument") << QStringList{"show"};
        QTest::newRow("extra argument") << QStringList{"rm", "a", "b"};
        QTest::newRow("unknown type") << QStringList{"add", "car", "--name", "x"};
        QTest::newRow("add without name") << QStringList{"add", "website"};
        QTest::newRow("bad length") << QStringList{"generate", "--length", "7"};
        QTest::newRow("bad mode") << QStringList{"generate", "--mode", "words"};
        QTest::newRow("unknown field") << QStringList{"add", "website", "--name", "x", "--field", "colour=red"};
        QTest::newRow("option without value") << QStringList{"list", "--type"};
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        const Run run = cli(args, kMaster + "\n");
        QCOMPARE(run.exitCode, 2);
        QVERIFY(run.err.startsWith("tavlik-cli: ") || run.err.startsWith("Usage:"));
        // A usage error is either one "tavlik-cli: " line or a block starting with "Usage:", which
        // may span several lines.
        QCOMPARE(run.err.count('\n') == 1 || run.err.startsWith("Usage:"), true);
    }

    void passwordFromAnotherDescriptor()
    {
        const QString passwordFile = home_.path() + "/secret.txt";
        QFile file(passwordFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kMaster + "\n");
        file.close();
        addBank();
        QProcess shell;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home_.path());
        shell.setProcessEnvironment(env);
        // The shell opens the password file on descriptor 3 and execs the CLI, which inherits it;
        // $0, $1 and $2 are the three arguments after the script text.
        shell.start("/bin/sh", {"-c", "exec \"$0\" --vault \"$1\" --password-fd 3 get Bank username 3<\"$2\"",
                                QStringLiteral(TAVLIK_CLI), vault_, passwordFile});
        QVERIFY(shell.waitForFinished(60000));
        QCOMPARE(shell.exitCode(), 0);
        QCOMPARE(shell.readAllStandardOutput(), QByteArray("alice\n"));
    }

    void writesRefuseWhileAnotherProgramHoldsTheVault_data()
    {
        QTest::addColumn<int>("holder");
        QTest::addColumn<QByteArray>("message");
        // The holder is stored as an int for the data column and cast back to VaultLock::Holder
        // when the lock is taken.
        QTest::newRow("the app") << int(VaultLock::Holder::app)
                                 << QByteArray("tavlik-cli: the vault is open in Tavlik; close it first\n");
        QTest::newRow("another command")
            << int(VaultLock::Holder::cli)
            << QByteArray("tavlik-cli: another tavlik-cli command is changing the vault; try again when it is done\n");
    }
    void writesRefuseWhileAnotherProgramHoldsTheVault()
    {
        QFETCH(int, holder);
        QFETCH(QByteArray, message);
        addBank();
        {
            // The test process itself takes the lock in the given role and holds it to the end of
            // this block.
            std::optional<VaultLock> other = VaultLock::tryAcquire(vault_, VaultLock::Holder(holder));
            QVERIFY(other);
            const Run refused = cli({"rm", "Bank"}, kMaster + "\n");
            // The refusal message depends on who holds the lock, so the user knows whether to
            // close the app or wait.
            QCOMPARE(refused.exitCode, 1);
            QCOMPARE(refused.err, message);
            // Reading goes on beside the other writer.
            QCOMPARE(parsed(ok({"list", "--json"}).out).size(), size_t(1));
            // The CLI holds the lock only while it runs.
        }
        // Once the block ends the test's lock is gone and `rm` succeeds; the lock is free again
        // after the CLI exits.
        ok({"rm", "Bank"});
        QVERIFY(VaultLock::tryAcquire(vault_, VaultLock::Holder::app));
    }

    // A writer waiting on a person at its prompt must not keep others out,
    // and must not write over what another program saved meanwhile.
    void theLockIsTakenOnlyOnceThePasswordIsIn()
    {
        addBank();
        QProcess waiting;
        // Started with no stdin input, so the command blocks at its master password prompt.
        waiting.start(QStringLiteral(TAVLIK_CLI), {"--vault", vault_, "--password-stdin", "add", "website", "--name",
                                                   "Late", "--field", "username=late"});
        QVERIFY(waiting.waitForStarted());
        QTest::qWait(700); // the command is up and waiting for its password
        QVERIFY(waiting.state() == QProcess::Running);
        {
            // If the test can take the writer lock while the command waits, the command has not
            // taken it yet.
            std::optional<VaultLock> lock = VaultLock::tryAcquire(vault_, VaultLock::Holder::cli);
            QVERIFY2(lock, "the waiting command holds the vault lock");
        }
        // This write lands between the waiting command's start and its password.
        ok({"add", "website", "--name", "Meanwhile"}); // another writer goes first
        waiting.write(kMaster + "\n");
        waiting.closeWriteChannel();
        QVERIFY(waiting.waitForFinished(60000));
        QCOMPARE(waiting.exitCode(), 0);
        QStringList names;
        for (const Json &entry : parsed(ok({"list", "--json"}).out))
            names << test::text(entry["name"]);
        // "Meanwhile" surviving beside "Late" shows the waiting command's save kept what the other
        // writer saved.
        QCOMPARE(names, (QStringList{"Bank", "Late", "Meanwhile"}));
    }

    // Output lost on the way (a full disk, a closed pipe) is a failure; the
    // one-time recovery key must never be lost silently.
    void lostStandardOutputFails_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("freshVault");
        // For `create` the run targets a path with no vault yet; the other rows use the test's
        // vault with "Bank" in it.
        QTest::newRow("create") << QStringList{"create"} << true;
        QTest::newRow("get") << QStringList{"get", "Bank", "password"} << false;
        QTest::newRow("list --json") << QStringList{"list", "--json"} << false;
    }
    void lostStandardOutputFails()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, freshVault);
        addBank();
        // vaults_ is not incremented here; `init` already made it unique for this row.
        const QString vault = freshVault ? home_.path() + QStringLiteral("/full-%1/vault.json").arg(vaults_) : vault_;
        QProcess process;
        // Every write to /dev/full fails with a full-disk error, so stdout output can never be
        // delivered.
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
        process.start(QStringLiteral(TAVLIK_CLI), QStringList{"--vault", vault, "--password-stdin"} + args);
        process.write(kMaster + "\n");
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 1);
        QVERIFY(process.readAllStandardError().contains("standard output"));
        if (freshVault)
            QVERIFY(!QFile::exists(vault)); // no vault whose key nobody saw
    }

    // The old kit works until the new one is safely written; a new kit that
    // cannot be saved in the vault leaves no PDF that would open nothing.
    void kitIsCommittedOnlyOnceItsPdfIsWritten()
    {
        test::Harness harness;
        // `startWithVault` returns the vault's first recovery key, which is used to recover at the
        // end.
        const QString oldKit = harness.startWithVault(QString::fromUtf8(kMaster));
        const QString vault = home_.path() + QStringLiteral("/kit-%1/vault.json").arg(vaults_);
        QVERIFY(QDir().mkpath(QFileInfo(vault).absolutePath()));
        QVERIFY(QFile::copy(harness.vaultPath(), vault));

        // Both PDF targets lie in a folder that does not exist, so writing the PDF fails and each
        // command must exit 1.
        for (const QStringList &args : {QStringList{"kit", home_.path() + "/missing/kit.pdf"},
                                        QStringList{"paper", home_.path() + "/missing/paper.pdf", "--with-kit"}}) {
            const Run failed = cli(args, kMaster + "\n", vault);
            QCOMPARE(failed.exitCode, 1);
        }
        const QString pdf = home_.path() + "/void-kit.pdf";
        QVERIFY(QDir().mkdir(vault + ".tmp")); // every save of the vault fails
        const Run uncommitted = cli({"kit", pdf}, kMaster + "\n", vault);
        QVERIFY(QDir().rmdir(vault + ".tmp"));
        QCOMPARE(uncommitted.exitCode, 1);
        QVERIFY2(uncommitted.err.contains("the new kit is void"), uncommitted.err.constData());
        // The failed save must not leave a PDF with a key the vault does not know.
        QVERIFY(!QFile::exists(pdf));
        // The first kit still opens the vault.
        ok({"recover"}, oldKit.toUtf8() + "\n" + kOtherMaster + "\n", vault);
        ok({"list"}, kOtherMaster + "\n", vault);
    }

    void importFailuresSaveNothingAndFail()
    {
        const QString empty = home_.path() + "/empty.csv";
        QFile file(empty);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("name,url,username,password\n");
        file.close();
        // A CSV with only a header imports nothing, and that counts as a failure in both output
        // modes.
        for (const bool json : {false, true}) {
            const Run run =
                cli(json ? QStringList{"import", empty, "--json"} : QStringList{"import", empty}, kMaster + "\n");
            QCOMPARE(run.exitCode, 1);
            if (json)
                QCOMPARE(parsed(run.out)["imported"].get<int>(), 0); // the report is still printed
        }

        const QString csv = home_.path() + "/many.csv";
        file.setFileName(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("name,url,username,password\n");
        // Fifty rows, Site 0 to Site 49, each with its own URL and password.
        for (int i = 0; i < 50; ++i)
            file.write(QStringLiteral("Site %1,https://s%1.example,u,pw%1\n").arg(i).toUtf8());
        file.close();
        // With saving blocked the import must keep none of the 50 rows, not just some of them.
        QVERIFY(QDir().mkdir(vault_ + ".tmp"));
        QCOMPARE(cli({"import", csv}, kMaster + "\n").exitCode, 1);
        QVERIFY(QDir().rmdir(vault_ + ".tmp"));
        QCOMPARE(parsed(ok({"list", "--json"}).out).size(), size_t(0)); // none of the rows, not some
        // The same file imports in full once saving works, showing the earlier failure came from
        // the save alone.
        QCOMPARE(parsed(ok({"import", csv, "--json"}).out)["imported"].get<int>(), 50);
        QCOMPARE(parsed(ok({"list", "--json"}).out).size(), size_t(50));
    }

    // A hostile export cannot make the import spin for years or take 16 GiB.
    void hostileKeyDerivationCostsAreRefusedAtOnce_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<qint64>("value");
        // Each row raises one member of the export's kdf object, named by the row, to a costly
        // value.
        QTest::newRow("passes") << "t" << qint64(2147483647);
        QTest::newRow("memory") << "m" << qint64(16777216);
        QTest::newRow("lanes") << "p" << qint64(255);
    }
    void hostileKeyDerivationCostsAreRefusedAtOnce()
    {
        QFETCH(QString, member);
        QFETCH(qint64, value);
        addBank();
        const QString exported = home_.path() + QStringLiteral("/hostile-%1.tvk").arg(vaults_);
        // `export` asks for the master password and then the export passphrase.
        ok({"export", exported}, kMaster + "\nexport-passphrase\n");
        QFile file(exported);
        QVERIFY(file.open(QIODevice::ReadOnly));
        Json json = parsed(file.readAll());
        file.close();
        // Only the chosen member changes; the file is written back as indented JSON.
        json["kdf"][member.toStdString()] = value;
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(json.dump(2)));
        file.close();

        QElapsedTimer timer;
        timer.start();
        const Run run = cli({"import", exported, "--dry-run"}, kMaster + "\nexport-passphrase\n");
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.startsWith("tavlik-cli: unreadable file"), run.err.constData());
        // Finishing in under 20 seconds shows the file was refused before any key derivation
        // began.
        QVERIFY2(timer.elapsed() < 20000, "the derivation was started");
    }

    // An imported name can carry terminal escapes (e.g. OSC 52, which writes
    // the clipboard); a terminal gets them escaped, a pipe gets the bytes.
    void controlCharactersAreEscapedOnATerminal()
    {
        test::Harness harness;
        harness.startWithVault(QString::fromUtf8(kMaster));
        // The name holds ESC, BEL and a two-byte UTF-8 control character, any of which a terminal
        // may act on.
        ItemData hostile = harness.website(QString::fromUtf8("evil\x1b]52;c;aGk=\x07\xc2\x9bname"));
        // The item is saved without an id in the in-process vault, which is then copied for the
        // CLI.
        test::run(harness.model->saveItem(std::nullopt, hostile));
        const QString vault = home_.path() + QStringLiteral("/tty-%1/vault.json").arg(vaults_);
        QVERIFY(QDir().mkpath(QFileInfo(vault).absolutePath()));
        QVERIFY(QFile::copy(harness.vaultPath(), vault));

        // Through a pipe the name passes unchanged: its one ESC byte is still there.
        QCOMPARE(ok({"list"}, kMaster + "\n", vault).out.count('\x1b'), 1); // a pipe: unchanged

        const QString passwordFile = home_.path() + "/tty-password";
        QFile file(passwordFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kMaster + "\n");
        file.close();
        for (const char *format : {"text", "json"}) {
            const QString command = QStringLiteral("'%1' --vault '%2' --password-fd 3 list %3 3<'%4'")
                                        .arg(QStringLiteral(TAVLIK_CLI), vault,
                                             format == std::string_view("json") ? "--json" : "", passwordFile);
            QProcess terminal; // `script` runs the command on a pseudo-terminal
            // `script` runs the command on a pseudo-terminal so the CLI sees a terminal on stdout;
            // -e passes the command's exit code on and /dev/null discards the typescript file.
            terminal.start("script", {"-q", "-e", "-c", command, "/dev/null"});
            QVERIFY(terminal.waitForFinished(60000));
            const QByteArray shown = terminal.readAllStandardOutput();
            QCOMPARE(terminal.exitCode(), 0);
            QVERIFY2(!shown.contains('\x1b') && !shown.contains('\x07') && !shown.contains("\xc2\x9b"),
                     shown.constData());
            QVERIFY2(shown.contains(format == std::string_view("json") ? "\\u001b]52" : "\\x1b]52"), shown.constData());
        }
    }

    void exportThenImportIntoAnotherVaultGivesTheSameItems()
    {
        addBank();
        // Two stdin lines: the master password, then the token value for --ask.
        ok({"add", "api_token", "--name", "GitHub", "--field", "service=github.com", "--ask", "token"},
           kMaster + "\nghp_secret\n");
        ok({"add", "secure_note", "--name", "Trashed note", "--ask", "body"}, kMaster + "\nline\n");
        ok({"rm", "Trashed note"});
        const QString exportFile = home_.path() + "/backup.tvk";
        // A passphrase of five characters is refused.
        QCOMPARE(cli({"export", exportFile}, kMaster + "\nshort\n").exitCode, 1); // passphrase under 8
        ok({"export", exportFile}, kMaster + "\nexport-passphrase\n");
        // An existing export file is never overwritten.
        QCOMPARE(cli({"export", exportFile}, kMaster + "\nexport-passphrase\n").exitCode, 1); // exists
        // The export must not be readable by group or others.
        QCOMPARE(QFile::permissions(exportFile) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

        const QString second = home_.path() + "/second/vault.json";
        makeVault(second, kOtherMaster);
        // The receiving vault has its own master password; a wrong export passphrase gets one
        // message that also covers a damaged file.
        const Run wrong = cli({"import", exportFile}, kOtherMaster + "\nnot-the-passphrase\n", second);
        QCOMPARE(wrong.exitCode, 1);
        QCOMPARE(wrong.err, QByteArray("tavlik-cli: wrong export passphrase, or a damaged file\n"));

        const Json dry = parsed(
            ok({"import", exportFile, "--dry-run", "--json"}, kOtherMaster + "\nexport-passphrase\n", second).out);
        // A dry run reports zero imported and leaves the target vault empty.
        QCOMPARE(dry["imported"].get<int>(), 0);
        QCOMPARE(parsed(ok({"list", "--json"}, kOtherMaster + "\n", second).out).size(), size_t(0));

        // `--as secure_note=api_token` retypes the note while importing; the three items include
        // the trashed note.
        const Json report = parsed(ok({"import", exportFile, "--json", "--as", "secure_note=api_token"},
                                      kOtherMaster + "\nexport-passphrase\n", second)
                                       .out);
        QCOMPARE(report["format"].get<std::string>(), std::string("Tavlik (.tvk)"));
        QCOMPARE(report["imported"].get<int>(), 3);

        // Lists each live item as name|type|subtitle so two vaults compare as sorted string lists.
        const auto summary = [&](const QString &vault, const QByteArray &master) {
            QStringList lines;
            for (const Json &entry : parsed(ok({"list", "--json"}, master + "\n", vault).out)) {
                const QString name = test::text(entry["name"]);
                lines << name + "|" + test::text(entry["type"]) + "|" + test::text(entry["subtitle"]);
            }
            return lines;
        };
        QStringList expected = summary(vault_, kMaster);
        // The trashed note shows up in the second vault's live list with its new type and an empty
        // subtitle.
        expected << "Trashed note|api_token|"; // trashed items travel too, here retyped
        expected.sort();
        QStringList imported = summary(second, kOtherMaster);
        imported.sort();
        QCOMPARE(imported, expected);
        QCOMPARE(ok({"get", "GitHub", "token"}, kOtherMaster + "\n", second).out, QByteArray("ghp_secret\n"));
        // The generated Bank password must be byte-identical in both vaults.
        QCOMPARE(ok({"get", "Bank", "password"}, kOtherMaster + "\n", second).out, ok({"get", "Bank", "password"}).out);
    }

    void importsDelimitedText()
    {
        const QString csv = home_.path() + "/chrome.csv";
        QFile file(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The second row has an empty password, which the import skips; the first row imports with
        // its password intact.
        file.write("name,url,username,password\nMail,https://mail.example,bob,pw1\nEmpty,https://x.example,carol,\n");
        file.close();
        const Json report = parsed(ok({"import", csv, "--json"}).out);
        QCOMPARE(report["skipped"].get<int>(), 1);
        QCOMPARE(report["imported"].get<int>(), 1);
        QCOMPARE(ok({"get", "Mail", "password"}).out, QByteArray("pw1\n"));
    }

    void totpCode()
    {
        // The field is given as an otpauth URI; `get` at the end prints only its secret.
        ok({"add", "website", "--name", "Site", "--field", "totp=otpauth://totp/x?secret=JBFHX9CSUMMI2IFV"});
        const Json code = parsed(ok({"totp", "Site", "--json"}).out);
        QVERIFY(QRegularExpression("^[0-9]{6}$").match(test::text(code["code"])).hasMatch());
        // `remaining` stays within one 30-second step.
        QVERIFY(code["remaining"].get<int>() >= 1 && code["remaining"].get<int>() <= 30);
        QCOMPARE(ok({"get", "Site", "totp"}).out, QByteArray("JBFHX9CSUMMI2IFV\n"));
    }

    void healthReport()
    {
        // Two items with the same three-character password must be flagged both weak and reused.
        ok({"add", "website", "--name", "A", "--ask", "password"}, kMaster + "\nabc\n");
        ok({"add", "website", "--name", "B", "--ask", "password"}, kMaster + "\nabc\n");
        const Json report = parsed(ok({"health", "--json"}).out);
        QCOMPARE(report["weak"].size(), size_t(2));
        QCOMPARE(report["reused"].size(), size_t(2));
        QCOMPARE(report["old"].size(), size_t(0));
        // `compromised` is null because the breach check was not requested.
        QVERIFY(report["compromised"].is_null()); // not asked
    }

    void changeAndRecoverTheMasterPassword()
    {
        addBank();
        // A password below 60 bits is refused and the old one stays valid until the next step.
        QCOMPARE(cli({"passwd"}, kMaster + "\nweak\n").exitCode, 1); // below 60 bits
        ok({"passwd"}, kMaster + "\n" + kOtherMaster + "\n");
        QCOMPARE(cli({"list"}, kMaster + "\n").exitCode, 1);
        ok({"list"}, kOtherMaster + "\n");

        const QString kitFile = home_.path() + "/kit.pdf";
        // A new kit made after the change opens the vault that now uses kOtherMaster.
        ok({"kit", kitFile}, kOtherMaster + "\n");
        QFile pdf(kitFile);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QVERIFY(pdf.readAll().startsWith("%PDF-"));
        // The kit's key is only in the PDF; read it back with pdftotext.
        QProcess text;
        text.start("pdftotext", {kitFile, "-"});
        QVERIFY(text.waitForFinished());
        // Printed as two lines of groups of four.
        const auto printed = QRegularExpression("([0-9A-Z]{4}\\s+){12}[0-9A-Z]{4}")
                                 .match(QString::fromUtf8(text.readAllStandardOutput()));
        QVERIFY(printed.hasMatch());
        // The groups printed across two lines are joined with dashes into the same form `create`
        // prints.
        const QString key = printed.captured(0).split(QRegularExpression("\\s+")).join('-');

        // A malformed key fails; the real key then sets kMaster as the master password again, and
        // the data survives.
        QCOMPARE(cli({"recover"}, "AAAA-BBBB\n" + kMaster + "\n").exitCode, 1);
        ok({"recover"}, key.toUtf8() + "\n" + kMaster + "\n");
        QCOMPARE(ok({"get", "Bank", "username"}).out, QByteArray("alice\n"));
    }

    void paperVault()
    {
        addBank();
        const QString paper = home_.path() + "/paper.pdf";
        // `--lang en` fixes the PDF's language so its English title can be checked.
        ok({"paper", paper, "--lang", "en"});
        QProcess text;
        text.start("pdftotext", {paper, "-"});
        QVERIFY(text.waitForFinished());
        const QByteArray content = text.readAllStandardOutput();
        QVERIFY(content.contains("Paper vault (PDF)"));
        QVERIFY(content.contains("Bank"));
        // An existing PDF is kept unless --force is given, as the last command does with another
        // language.
        QCOMPARE(cli({"paper", paper}, kMaster + "\n").exitCode, 1); // exists
        ok({"paper", paper, "--force", "--lang", "fr"});
    }

    void generateNeedsNoVault()
    {
        // The vault path does not exist and no secrets are sent, so `generate` must run without
        // opening a vault.
        const Run pin =
            ok({"generate", "--mode", "pin", "--length", "8"}, std::nullopt, home_.path() + "/none/vault.json");
        QVERIFY(QRegularExpression("^[0-9]{8}\n$").match(QString::fromUtf8(pin.out)).hasMatch());
        const Run plain = ok({"generate", "--length", "30", "--no-symbols"}, std::nullopt);
        // Digits are limited to 2 through 9 here, while every ASCII letter may appear.
        QVERIFY(QRegularExpression("^[A-Za-z2-9]{30}\n$").match(QString::fromUtf8(plain.out)).hasMatch());
    }
};

// Runs the test class with a console-only application object, with no GUI.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
