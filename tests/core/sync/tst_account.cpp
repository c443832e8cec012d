// Account operations against a real sync service: register, verify, the
// first login that uploads the vault key, a merging login, adoption by a new
// installation, sign-out; and the faults a naive version has (stale
// duplicates after signing in again, a stale biometric key, e-mail case).

#include "core/totp/totp.h"
#include "sync_harness.h"

#include <QDir>

using namespace tavlik;
using test::Harness;
using test::kPassword;
using test::Service;

namespace {

// Costs the service accepts and a vault may take (the floor for vaults).
const KdfParams kAccountKdf{QStringLiteral("argon2id"), 19456, 2, 1};
const QString kEmail = QStringLiteral("alice@example.org");

void createVault(Harness &h, const QString &password = kPassword)
{
    h.start();
    h.model->setDefaultKdf(kAccountKdf);
    test::run(h.model->createVault(password));
}

void useService(Harness &h, Service &service)
{
    h.model->setDefaultKdf(kAccountKdf); // what new passwords get
    h.model->setServerUrl(QStringLiteral("http://127.0.0.1:%1/").arg(service.server->port()));
}

QStringList names(const AppModel &model)
{
    QStringList out;
    for (const auto &[id, item] : model.visibleItems())
        out << item.name;
    out.sort();
    return out;
}

// Signs in, answering the new-device e-mail when the service asks.
void login(Harness &h, Service &service, const QString &email = kEmail, const QString &password = kPassword)
{
    try {
        test::run(h.model->loginAccount(email, password, std::nullopt, std::nullopt));
        return;
    } catch (const ApiException &error) {
        if (error.code() != QLatin1StringView("email_code_required"))
            throw;
    }
    test::run(h.model->loginAccount(email, password, service.codes.value(normalizeEmail(email)), std::nullopt));
}

void adopt(Harness &h, Service &service, const QString &password = kPassword)
{
    try {
        test::run(h.model->adoptAccount(kEmail, password, std::nullopt, std::nullopt));
        return;
    } catch (const ApiException &error) {
        if (error.code() != QLatin1StringView("email_code_required"))
            throw;
    }
    test::run(h.model->adoptAccount(kEmail, password, service.codes.value(kEmail), std::nullopt));
}

// A vault with items, registered, verified and linked; returns its kit.
QString linkedVault(Harness &h, Service &service, const QStringList &items)
{
    h.start();
    h.model->setDefaultKdf(kAccountKdf);
    const QString kit = test::run(h.model->createVault(kPassword));
    useService(h, service);
    for (const QString &name : items)
        test::run(h.model->saveItem(std::nullopt, h.website(name)));
    test::run(h.model->registerAccount(QStringLiteral("  Alice@Example.org "), kPassword));
    test::run(h.model->verifyEmail(kEmail, service.codes.value(kEmail)));
    login(h, service, QStringLiteral("ALICE@example.org"));
    return kit;
}

// Forwards to the network, except that calls to one path find no service;
// records what was sent.
class FailingPath : public HttpTransport {
public:
    explicit FailingPath(QString path) : path_(std::move(path)) {}
    QList<std::pair<QString, QByteArray>> sent; // "METHOD path", body
    QCoro::Task<HttpAnswer> send(HttpCall call) override
    {
        sent.append({QString::fromLatin1(call.method) + u' ' + call.url.path(), call.body});
        if (call.url.path() == path_)
            throw TransportError(QStringLiteral("cut"));
        QCoro::Task<HttpAnswer> sending = real_.send(std::move(call));
        co_return co_await sending;
    }

private:
    QString path_;
    QtHttpTransport real_;
};

} // namespace

class TestAccount : public QObject {
    Q_OBJECT
private slots:
    void theFirstLoginUploadsTheVault()
    {
        Service service;
        Harness a;
        linkedVault(a, service, {QStringLiteral("Forge"), QStringLiteral("Mail")});
        QCOMPARE(a.model->doc()->accountEmail, std::optional(kEmail));
        QVERIFY(a.model->doc()->deviceId);
        QCOMPARE(a.model->syncStatus(), SyncStatus::synced);
        QVERIFY(a.model->doc()->dirty.isEmpty());
        QVERIFY(a.keychainEntries.contains(QString::fromLatin1(keychainKeys::apiTokens)));
        const Json device = a.model->_deviceInfo();
        QCOMPARE(device["platform"].get<std::string>(), std::string("linux"));
        QCOMPARE(fromStd(device["client_id"].get<std::string>()), *a.model->doc()->deviceId);

        // A new installation adopts it and gets every item.
        Harness c;
        c.start();
        useService(c, service);
        QCOMPARE(c.model->state(), VaultState::noVault);
        adopt(c, service);
        QCOMPARE(c.model->state(), VaultState::unlocked);
        QTRY_VERIFY(!c.model->syncing());
        QCOMPARE(names(*c.model), QStringList({QStringLiteral("Forge"), QStringLiteral("Mail")}));
        QVERIFY(c.model->doc()->deviceId != a.model->doc()->deviceId);
        // And it opens with the account's password after a restart.
        c.start();
        useService(c, service);
        test::run(c.model->unlock(kPassword));
        QCOMPARE(names(*c.model), QStringList({QStringLiteral("Forge"), QStringLiteral("Mail")}));
    }

    void registrationFailures()
    {
        Service service;
        Harness a;
        createVault(a);
        useService(a, service);
        QVERIFY(test::thrown<SealException>(
            [&] { test::run(a.model->registerAccount(kEmail, QStringLiteral("not the password"))); }));
        test::run(a.model->registerAccount(kEmail, kPassword));
        const auto taken = test::thrown<ApiException>([&] { test::run(a.model->registerAccount(kEmail, kPassword)); });
        QVERIFY(taken);
        QCOMPARE(taken->code(), QStringLiteral("email_taken"));
        QVERIFY(!a.model->accountLinked());
    }

    // An account registered from one vault cannot take another's items.
    void anotherVaultIsAMismatch()
    {
        Service service;
        Harness a;
        createVault(a);
        useService(a, service);
        test::run(a.model->registerAccount(kEmail, kPassword));
        Harness b;
        createVault(b);
        useService(b, service);
        try {
            login(b, service);
            QFAIL("a vault of another salt was linked");
        } catch (const ApiException &error) {
            QCOMPARE(error.code(), QStringLiteral("vault_mismatch"));
        }
        QVERIFY(!b.model->accountLinked());
        // No session is left behind for a vault that was not linked.
        QVERIFY(!b.model->api().signedIn());
        QVERIFY(!b.keychainEntries.contains(QString::fromLatin1(keychainKeys::apiTokens)));
    }

    // A vault with items of its own signs in to an account that has a
    // vault: it takes the account's key and password, both sets of items end
    // in the account, and the biometric unlock opens the new key.
    void aMergingLogin()
    {
        Service service;
        Harness a;
        linkedVault(a, service, {QStringLiteral("From A")});
        Harness b;
        createVault(b, QStringLiteral("b's own password"));
        useService(b, service);
        test::run(b.model->setBiometricsEnabled(true));
        test::run(b.model->saveItem(std::nullopt, b.website(QStringLiteral("From B"))));
        const QString trashed = test::run(b.model->saveItem(std::nullopt, b.website(QStringLiteral("Trashed B"))));
        test::run(b.model->deleteItem(trashed));
        login(b, service);
        QCOMPARE(names(*b.model), QStringList({QStringLiteral("From A"), QStringLiteral("From B")}));
        QVERIFY(!b.model->doc()->vaultKeyRecovery);
        QVERIFY(b.model->kitUnconfirmed());
        test::run(a.model->syncNow());
        QCOMPARE(names(*a.model), QStringList({QStringLiteral("From A"), QStringLiteral("From B")}));

        b.model->lock();
        QVERIFY(test::run(b.model->unlockWithBiometrics(QStringLiteral("test"))));
        QCOMPARE(names(*b.model), QStringList({QStringLiteral("From A"), QStringLiteral("From B")}));
        QCOMPARE(b.model->trashedItems().size(), 1); // still restorable
        b.start();
        useService(b, service);
        QVERIFY(test::thrown<SealException>([&] { test::run(b.model->unlock(QStringLiteral("b's own password"))); }));
        test::run(b.model->unlock(kPassword));
        QCOMPARE(b.model->trashedItems().size(), 1);
    }

    // Signing out and in again does not push stale copies over edits made
    // elsewhere meanwhile.
    void signingInAgainPushesOnlyWhatChangedHere()
    {
        Service service;
        Harness a;
        linkedVault(a, service, {QStringLiteral("Forge")});
        const QString id = a.model->items().keys().first();
        Harness c;
        c.start();
        useService(c, service);
        adopt(c, service);
        QTRY_VERIFY(!c.model->syncing());
        test::run(a.model->logoutAccount());
        QVERIFY(!a.model->accountLinked());
        QCOMPARE(a.model->doc()->revision, 0);
        QCOMPARE(a.model->syncStatus(), SyncStatus::localOnly);
        QVERIFY(!a.keychainEntries.contains(QString::fromLatin1(keychainKeys::apiTokens)));
        ItemData edited = c.website(QStringLiteral("Forge, edited on C"));
        test::run(c.model->saveItem(id, edited));
        test::run(c.model->syncNow());
        // Meanwhile, signed out, A adds an item: that one goes out.
        test::run(a.model->saveItem(std::nullopt, a.website(QStringLiteral("Added on A"))));
        login(a, service);
        QCOMPARE(names(*a.model), QStringList({QStringLiteral("Added on A"), QStringLiteral("Forge, edited on C")}));
        test::run(c.model->syncNow());
        QCOMPARE(names(*c.model), QStringList({QStringLiteral("Added on A"), QStringLiteral("Forge, edited on C")}));
    }

    void adoptionNeedsANewInstallationAndAVault()
    {
        Service service;
        Harness a;
        createVault(a);
        useService(a, service);
        test::run(a.model->registerAccount(kEmail, kPassword));
        test::run(a.model->verifyEmail(kEmail, service.codes.value(kEmail)));
        const auto refused = test::thrown<StateError>(
            [&] { test::run(a.model->adoptAccount(kEmail, kPassword, std::nullopt, std::nullopt)); });
        QVERIFY(refused);
        QCOMPARE(refused->code(), StateCode::vaultExists);

        Harness c;
        c.start();
        useService(c, service);
        try {
            adopt(c, service);
            QFAIL("adopted an account without a vault");
        } catch (const ApiException &error) {
            QCOMPARE(error.code(), QStringLiteral("vault_missing"));
        }
        QCOMPARE(c.model->state(), VaultState::noVault);
        QVERIFY(!QFile::exists(c.vaultPath()));
    }

    void signingOutWorksOffline()
    {
        auto service = std::make_unique<Service>();
        Harness a;
        linkedVault(a, *service, {QStringLiteral("Forge")});
        service.reset();
        test::run(a.model->logoutAccount());
        QVERIFY(!a.model->accountLinked());
        QVERIFY(!a.model->api().signedIn());
        QCOMPARE(a.model->syncStatus(), SyncStatus::localOnly);
        a.start();
        QVERIFY(!a.model->accountLinked());
    }

    // A session is sent only to the service it was made with: another
    // address (typed, or stored before the start) drops it here, and going
    // back finds it again. Addresses are https, or http to this computer.
    void aSessionBelongsToItsService()
    {
        Service service;
        Harness a;
        linkedVault(a, service, {QStringLiteral("Forge")});
        const QString home = a.model->serverUrl();
        QVERIFY(!home.endsWith(u'/'));
        QVERIFY(a.model->lastSyncAt().has_value());
        const QString stored = a.keychainEntries.value(QString::fromLatin1(keychainKeys::apiTokens));
        QVERIFY(stored.contains(home));

        a.model->setServerUrl(QStringLiteral("https://other.example.org"));
        QVERIFY(!a.model->api().signedIn());
        QCOMPARE(a.keychainEntries.value(QString::fromLatin1(keychainKeys::apiTokens)), stored);
        a.start(); // the other address is the preference now
        QCOMPARE(a.model->serverUrl(), QStringLiteral("https://other.example.org"));
        QVERIFY(!a.model->api().signedIn());

        a.model->setServerUrl(home);
        a.start();
        QVERIFY(a.model->api().signedIn());
        QVERIFY(a.model->lastSyncAt().has_value());

        for (const char *refused : {"http://sync.example.org", "ftp://127.0.0.1", "https://user@sync.example.org",
                                    "https://sync.example.org/?x=1", "not an address"})
            QVERIFY_THROWS_EXCEPTION(InvalidArgument, a.model->setServerUrl(QString::fromLatin1(refused)));
        QCOMPARE(a.model->serverUrl(), home);
        test::run(a.model->logoutAccount());
        QVERIFY(!a.model->lastSyncAt().has_value());
        a.model->setServerUrl(QString()); // back to the build's address
        QCOMPARE(a.model->serverUrl(), api::defaultServiceAddress());
        QVERIFY(!a.model->api().signedIn());

        // A pair stored before pairs named their service is the build's,
        // and only the build's.
        a.keychainEntries.insert(QString::fromLatin1(keychainKeys::apiTokens),
                                 QStringLiteral(R"({"a":"old-access","r":"old-refresh"})"));
        VaultDocument doc = *test::run(a.store->load());
        doc.accountEmail = kEmail;
        test::run(a.store->save(doc));
        a.start();
        QVERIFY(a.model->api().signedIn());
        a.model->setServerUrl(home);
        a.start();
        QVERIFY(!a.model->api().signedIn());
    }

    // A new master password reaches the account: another installation
    // adopts with it; a change the service refuses leaves the old one working.
    void changingTheMasterPassword()
    {
        Service service;
        Harness a;
        linkedVault(a, service, {QStringLiteral("Forge")});
        auto failing = std::make_unique<FailingPath>(QStringLiteral("/v1/account/password"));
        const FailingPath *calls = failing.get();
        a.model->api().setTransport(std::move(failing));
        const QString envelopeBefore = a.model->doc()->vaultKeySealed;
        const auto cut = test::thrown<ApiException>(
            [&] { test::run(a.model->changeMasterPassword(kPassword, QStringLiteral("new password"))); });
        QVERIFY(cut);
        QVERIFY2(cut->isOffline(), qPrintable(cut->code()));
        // The new envelope went first; the old one was put back.
        QList<QString> paths;
        for (const auto &[path, body] : calls->sent)
            paths << path;
        QCOMPARE(paths,
                 QList<QString>({QStringLiteral("POST /v1/auth/prelogin"), QStringLiteral("PUT /v1/vault/key"),
                                 QStringLiteral("POST /v1/account/password"), QStringLiteral("POST /v1/auth/prelogin"),
                                 QStringLiteral("PUT /v1/vault/key")}));
        QVERIFY(!calls->sent.at(1).second.contains(envelopeBefore.toUtf8()));
        QVERIFY(calls->sent.at(4).second.contains(envelopeBefore.toUtf8()));
        QCOMPARE(a.model->doc()->vaultKeySealed, envelopeBefore);
        a.model->lock();
        test::run(a.model->unlock(kPassword));
        a.model->api().setTransport(std::make_unique<QtHttpTransport>());
        {
            Harness c;
            c.start();
            useService(c, service);
            adopt(c, service); // the old password still opens the account's key
            QTRY_VERIFY(!c.model->syncing());
            QCOMPARE(names(*c.model), QStringList{QStringLiteral("Forge")});
        }

        test::run(a.model->changeMasterPassword(kPassword, QStringLiteral("new password")));
        Harness d;
        d.start();
        useService(d, service);
        const auto old = test::thrown<ApiException>([&] { adopt(d, service); });
        QVERIFY(old);
        QCOMPARE(old->code(), QStringLiteral("invalid_credentials"));
        adopt(d, service, QStringLiteral("new password"));
        QTRY_VERIFY(!d.model->syncing());
        QCOMPARE(names(*d.model), QStringList{QStringLiteral("Forge")});
    }

    // A kit for a linked vault reaches the account; once the password was
    // changed on another device, this vault's envelope is stale and the kit
    // is refused until it signs in again.
    void aNewKitWithAnAccount()
    {
        Service service;
        Harness a;
        linkedVault(a, service, {QStringLiteral("Forge")});
        const std::optional<QString> firstCopy = a.model->doc()->vaultKeyRecovery;
        const QString key = test::run(a.model->regenerateRecoveryKit(kPassword));
        QVERIFY(!key.isEmpty());
        QVERIFY(a.model->doc()->vaultKeyRecovery != firstCopy);
        const VaultDocument before = *a.model->doc();

        Harness c;
        c.start();
        useService(c, service);
        adopt(c, service);
        QTRY_VERIFY(!c.model->syncing());
        test::run(c.model->changeMasterPassword(kPassword, QStringLiteral("changed on c")));
        const auto stale = test::thrown<ApiException>([&] { test::run(a.model->regenerateRecoveryKit(kPassword)); });
        QVERIFY(stale);
        QCOMPARE(stale->code(), QStringLiteral("password_changed"));
        QVERIFY(*a.model->doc() == before);
        const auto alsoStale = test::thrown<ApiException>(
            [&] { test::run(a.model->changeMasterPassword(kPassword, QStringLiteral("another"))); });
        QVERIFY(alsoStale);
        QCOMPARE(alsoStale->code(), QStringLiteral("password_changed"));
    }

    // A vault that was linked to one account and signs in to a new one
    // (made from it) uploads every item, not only those never pushed.
    void aNewAccountGetsEverything()
    {
        Service service;
        Harness a;
        linkedVault(a, service, {QStringLiteral("Forge"), QStringLiteral("Mail")});
        test::run(a.model->logoutAccount());
        const QString bob = QStringLiteral("bob@example.org");
        test::run(a.model->registerAccount(bob, kPassword));
        test::run(a.model->verifyEmail(bob, service.codes.value(bob)));
        login(a, service, bob);
        QCOMPARE(a.model->syncStatus(), SyncStatus::synced);
        Harness c;
        c.start();
        useService(c, service);
        try {
            test::run(c.model->adoptAccount(QStringLiteral("Bob@Example.org"), kPassword, std::nullopt, std::nullopt));
        } catch (const ApiException &error) {
            QCOMPARE(error.code(), QStringLiteral("email_code_required"));
            test::run(c.model->adoptAccount(bob, kPassword, service.codes.value(bob), std::nullopt));
        }
        QTRY_VERIFY(!c.model->syncing());
        QCOMPARE(names(*c.model), QStringList({QStringLiteral("Forge"), QStringLiteral("Mail")}));
    }

    // A kit recovers the account on a new installation, and on a computer
    // whose own vault is kept aside rather than replaced; an account with an
    // authenticator asks for its code too.
    void recoveringThroughTheAccount_data()
    {
        QTest::addColumn<bool>("otherVaultHere");
        QTest::addColumn<bool>("authenticator");
        QTest::newRow("new installation") << false << false;
        QTest::newRow("another vault here") << true << false;
        QTest::newRow("with an authenticator") << false << true;
    }
    void recoveringThroughTheAccount()
    {
        QFETCH(bool, otherVaultHere);
        QFETCH(bool, authenticator);
        Service service;
        Harness a;
        const QString kit = linkedVault(a, service, {QStringLiteral("Forge")});
        std::optional<QString> totp;
        if (authenticator) {
            service.startOfTotpStep();
            const QString secret = fromStd(test::run(a.model->api().totpSetup())["secret"].get<std::string>());
            const auto codeAt = [&](int stepsAhead) {
                return _hotp(base32Decode(secret), quint64(service.server->service().now() / 30 + stepsAhead));
            };
            test::run(a.model->api().totpEnable(codeAt(-1)));
            totp = codeAt(0);
        }
        Harness c;
        if (otherVaultHere) {
            createVault(c, QStringLiteral("unrelated"));
            test::run(c.model->saveItem(std::nullopt, c.website(QStringLiteral("Mine"))));
            c.start();
        } else {
            c.start();
        }
        useService(c, service);
        const auto wrongKit = test::thrown<std::exception>([&] {
            test::run(
                c.model->recoverWithKit(kEmail, QStringLiteral("brand new"), QStringLiteral("nonsense"), std::nullopt));
        });
        QVERIFY(wrongKit);
        if (authenticator) {
            const auto asked = test::thrown<ApiException>(
                [&] { test::run(c.model->recoverWithKit(kEmail, QStringLiteral("brand new"), kit, std::nullopt)); });
            QVERIFY(asked);
            QCOMPARE(asked->code(), QStringLiteral("totp_required"));
            QCOMPARE(c.model->state(), VaultState::noVault);
        }
        test::run(
            c.model->recoverWithKit(QStringLiteral(" Alice@example.org"), QStringLiteral("brand new"), kit, totp));
        QCOMPARE(c.model->state(), VaultState::unlocked);
        QCOMPARE(c.model->doc()->accountEmail, std::optional(kEmail));
        QTRY_VERIFY(!c.model->syncing());
        QCOMPARE(names(*c.model), QStringList{QStringLiteral("Forge")});
        const QStringList aside = QDir(c.dir.path()).entryList({QStringLiteral("vault.json.replaced-*")}, QDir::Files);
        QCOMPARE(aside.size(), otherVaultHere ? 1 : 0);
        if (authenticator)
            return; // each code works once: the adoption below is covered without one
        // The new password is the account's now.
        Harness d;
        d.start();
        useService(d, service);
        adopt(d, service, QStringLiteral("brand new"));
        QTRY_VERIFY(!d.model->syncing());
        QCOMPARE(names(*d.model), QStringList{QStringLiteral("Forge")});
    }

    // The auto-lock while a code was typed: a merge needs the open items.
    void aLockedVaultDoesNotMerge()
    {
        Service service;
        Harness a;
        linkedVault(a, service, {QStringLiteral("From A")});
        Harness b;
        createVault(b);
        useService(b, service);
        test::run(b.model->saveItem(std::nullopt, b.website(QStringLiteral("From B"))));
        b.model->lock();
        const auto locked = test::thrown<StateError>([&] { login(b, service); });
        QVERIFY(locked);
        QCOMPARE(locked->code(), StateCode::locked);
        QVERIFY(!b.model->accountLinked());
        test::run(b.model->unlock(kPassword));
        QCOMPARE(names(*b.model), QStringList{QStringLiteral("From B")});
    }
};

QTEST_MAIN(TestAccount)
#include "tst_account.moc"
