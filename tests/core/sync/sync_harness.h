#pragma once

// Devices (app models over fakes, each with its own vault file) linked to one
// account of a real sync service running in this process on 127.0.0.1.
// Accounts are made with raw calls of the client; the devices share one
// vault key because they start from copies of one vault file.

#include "../app_model/app_model_harness.h"
#include "core/api/api_client.h"
#include "core/crypto/seal.h"
#include "core/detached_task.h"
#include "core/sync/sync_engine.h"
#include "core/vault/item_codec.h"
#include "server_client.h"

#include <QFile>

namespace tavlik::test {

using server::test::Service;

inline const QString kPassword = QStringLiteral("correct horse");

inline Json deviceObject(const QString &clientId)
{
    Json device = Json::object();
    device["name"] = "test";
    device["platform"] = "linux";
    device["client_id"] = toStd(clientId);
    return device;
}

// An account on `service` and the token pair of each device that signs in.
class Account {
public:
    Account(Service &service, QString email) : service_(service), email_(std::move(email)) {}

    const QString &email() const { return email_; }

    // Registers (from the first device) and verifies the address.
    void create(const QString &clientId)
    {
        const auto api = client();
        run(api->registerAccount(email_, authKey_, KdfParams{QStringLiteral("argon2id"), 8192, 1, 1},
                                 QStringLiteral("c2FsdHNhbHRzYWx0c2FsdA=="), deviceObject(clientId)));
        run(api->verifyEmail(email_, service_.codes.value(email_)));
    }

    // Signs a device in (answering the new-device mail) and gives its pair.
    TokenPair signIn(const QString &clientId)
    {
        const auto api = client();
        try {
            return run(api->login(email_, authKey_, deviceObject(clientId), std::nullopt, std::nullopt)).tokens.copy();
        } catch (const ApiException &error) {
            if (error.code() != QLatin1StringView("email_code_required"))
                throw;
        }
        return run(api->login(email_, authKey_, deviceObject(clientId), std::nullopt, service_.codes.value(email_)))
            .tokens.copy();
    }

    std::unique_ptr<ApiClient> client() const
    {
        auto api = std::make_unique<ApiClient>([](std::optional<TokenPair>) -> QCoro::Task<> { co_return; });
        api->setBaseUrl(baseUrl());
        return api;
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(service_.server->port()); }

private:
    Service &service_;
    QString email_;
    QString authKey_ = encodeBase64(QByteArray(32, 'k'));
};

// One computer: an app model over its own vault file and keychain.
struct Device {
    Harness h;
    QString clientId = QUuid::createUuid().toString(QUuid::WithoutBraces);

    AppModel &model() { return *h.model; }

    // A new vault here, or a copy of `original`'s file (same vault key).
    void createVault() { h.startWithVault(kPassword); }
    void copyVaultOf(Device &original)
    {
        QVERIFY(QFile::copy(original.h.vaultPath(), h.vaultPath()));
        h.start();
    }

    // Links the vault as the account operations will: the address in the
    // file, the pair in the keychain; restarted and unlocked.
    void link(Account &account)
    {
        const TokenPair tokens = account.signIn(clientId);
        h.model.reset();
        LocalStore store(h.vaultPath());
        VaultDocument doc = *run(store.load());
        doc.accountEmail = account.email();
        doc.deviceId = clientId;
        run(store.save(doc));
        Json entry = Json::object();
        entry["a"] = toStd(tokens.accessText());
        entry["r"] = toStd(tokens.refreshText());
        h.keychainEntries.insert(QString::fromLatin1(keychainKeys::apiTokens), fromStd(dumpJson(entry)));
        h.start();
        model().api().setBaseUrl(account.baseUrl());
        QVERIFY(model().api().signedIn());
        unlock();
    }

    void unlock()
    {
        run(model().unlock(kPassword));
        sync(); // waits for the sync the unlock started
    }
    void sync() { run(model().syncNow()); }

    QString save(const QString &name, const QString &password = QStringLiteral("pw"),
                 std::optional<QString> id = std::nullopt)
    {
        return run(model().saveItem(std::move(id), h.website(name, password)));
    }
    // Live item names, sorted.
    QStringList names() const
    {
        QStringList out;
        for (const auto &[id, item] : h.model->visibleItems())
            out << item.name;
        out.sort();
        return out;
    }
    QStringList trashedNames() const
    {
        QStringList out;
        for (const auto &[id, item] : h.model->trashedItems())
            out << item.name;
        out.sort();
        return out;
    }
    const ItemData *item(const QString &id) const { return h.model->items().find(id); }
};

// Two devices on one fresh account.
struct TwoDevices {
    Service service;
    Account account{service, QStringLiteral("alice@example.org")};
    Device a;
    Device b;

    TwoDevices()
    {
        a.createVault();
        b.copyVaultOf(a);
        account.create(a.clientId);
        a.link(account);
        b.link(account);
    }
};

} // namespace tavlik::test
