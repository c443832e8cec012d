/*
 * Tests the free functions that turn an ItemData into the texts the item list and its actions
 * show: a one-line subtitle per type, the search test, the account and secret texts to copy, and
 * an ssh command line. Each function is driven by a data table and built with the local item
 * helper, which sets only the type, name and given fields. The ssh rows pin how host, port and
 * user are quoted, so that no stored value can reach the shell or ssh as syntax or an option.
 */
#include "core/vault/item_listing.h"
#include "support/test_support.h"

#include <QTest>

using namespace tavlik;

namespace {

// Builds an item from plain text pairs; favourite and timestamps keep their defaults.
ItemData item(ItemType type, QString name, std::initializer_list<std::pair<QString, QString>> fields)
{
    ItemData data;
    data.type = type;
    data.name = std::move(name);
    for (const auto &[key, value] : fields)
        data.fields.insert(key, value);
    return data;
}

} // namespace

class TestItemListing : public QObject {
    Q_OBJECT
private slots:
    void subtitle_data()
    {
        QTest::addColumn<ItemData>("item");
        QTest::addColumn<QString>("expected");
        const auto ssh = ItemType::sshServer;
        // Server subtitles read user@host:port, and each missing part is dropped together with its
        // separator.
        QTest::newRow("ssh full") << item(ssh, "a", {{"host", "h"}, {"port", "2222"}, {"username", "u"}}) << "u@h:2222";
        // Only the exact text "22" hides the port; " 22" is not trimmed and stays visible.
        QTest::newRow("ssh port 22 hidden")
            << item(ssh, "a", {{"host", "h"}, {"port", "22"}, {"username", "u"}}) << "u@h";
        QTest::newRow("ssh port ' 22' shown") << item(ssh, "a", {{"host", "h"}, {"port", " 22"}}) << "h: 22";
        QTest::newRow("ssh no username") << item(ssh, "a", {{"host", "h"}, {"port", "2200"}}) << "h:2200";
        QTest::newRow("ssh no host") << item(ssh, "a", {{"port", "2200"}, {"username", "u"}}) << "u";
        QTest::newRow("mail") << item(ItemType::emailAccount, "m", {{"email", "a@b.c"}}) << "a@b.c";
        // For websites the username joins the url with a middle dot, and a lower-case http or
        // https scheme is stripped.
        QTest::newRow("web") << item(ItemType::website, "w", {{"url", "https://x.org/p"}, {"username", "u"}})
                             << "u · x.org/p";
        // Scheme removal is case-sensitive, so an upper-case scheme stays.
        QTest::newRow("web upper-case scheme kept")
            << item(ItemType::website, "w", {{"url", "HTTPS://x.org"}}) << "HTTPS://x.org";
        QTest::newRow("web http") << item(ItemType::website, "w", {{"url", "http://x.org"}}) << "x.org";
        // An ssh key shows only the first word of its public key.
        QTest::newRow("ssh key") << item(ItemType::sshKey, "k", {{"public_key", "ssh-ed25519 AAAA me@host"}})
                                 << "ssh-ed25519";
        QTest::newRow("ssh key none") << item(ItemType::sshKey, "k", {}) << "";
        QTest::newRow("token") << item(ItemType::apiToken, "t", {{"service", "GitHub"}, {"token", "s3cret"}})
                               << "GitHub";
        // A wallet shows the network, then the address cut to its first 12 characters, here
        // bc1qxyz01234, followed by an ellipsis.
        QTest::newRow("wallet long") << item(ItemType::cryptoWallet, "c",
                                             {{"network", "BTC"}, {"address", "bc1qxyz0123456789"}})
                                     << "BTC · bc1qxyz01234…";
        // The ellipsis is added even when the address is shorter than the cut.
        QTest::newRow("wallet short still ellipsis")
            << item(ItemType::cryptoWallet, "c", {{"address", "abc"}}) << "abc…";
        QTest::newRow("wallet no address") << item(ItemType::cryptoWallet, "c", {{"network", "ETH"}}) << "ETH";
        // A note has an empty subtitle, so its body does not appear here.
        QTest::newRow("note") << item(ItemType::secureNote, "n", {{"body", "secret"}}) << "";
    }
    void subtitle()
    {
        QFETCH(ItemData, item);
        QTEST(itemSubtitle(item), "expected");
    }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("matches");
        QTest::newRow("empty") << "  " << true;
        // The query is trimmed and compared, ignoring case, against the name, host and username.
        QTest::newRow("name, any case, trimmed") << "  PROD " << true;
        QTest::newRow("host") << "db.inter" << true;
        QTest::newRow("username") << "root" << true;
        // Neither the password nor the port is searched.
        QTest::newRow("secret never searched") << "hunter2" << false;
        QTest::newRow("port not searched") << "2222" << false;
    }
    void search()
    {
        QFETCH(QString, query);
        const ItemData server =
            item(ItemType::sshServer, "Prod DB",
                 {{"host", "db.internal"}, {"port", "2222"}, {"username", "Root"}, {"password", "hunter2"}});
        QTEST(itemMatchesQuery(server, query), "matches");
    }

    void copiedTexts_data()
    {
        QTest::addColumn<ItemData>("item");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("secret");
        // The username wins whenever the field exists, even if it is empty; the email is used only
        // when there is no username field at all.
        QTest::newRow("present but empty username hides the email")
            << item(ItemType::emailAccount, "m", {{"username", ""}, {"email", "me@x"}, {"password", "p"}}) << ""
            << "p";
        QTest::newRow("email when no username") << item(ItemType::emailAccount, "m", {{"email", "me@x"}}) << "me@x"
                                                << "";
        // The secret is the password, the token for an api token, or the pin for a wallet; a
        // wallet's seed phrase is not used.
        QTest::newRow("token as password") << item(ItemType::apiToken, "t", {{"token", "tok"}}) << ""
                                           << "tok";
        QTest::newRow("wallet pin") << item(ItemType::cryptoWallet, "w", {{"pin", "1234"}, {"seed_phrase", "a b"}})
                                    << ""
                                    << "1234";
        // For an ssh key neither text is offered.
        QTest::newRow("ssh key: neither")
            << item(ItemType::sshKey, "k", {{"private_key", "x"}, {"passphrase", "y"}}) << ""
            << "";
    }
    void copiedTexts()
    {
        QFETCH(ItemData, item);
        QTEST(accountText(item), "account");
        QTEST(secretText(item), "secret");
    }

    void sshCommandText_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("expected");
        QTest::newRow("full") << "build.example"
                              << "2222"
                              << "deploy"
                              << "ssh -p 2222 deploy@build.example";
        // -p is written only when the port is not exactly "22".
        QTest::newRow("port 22 left out") << "build.example"
                                          << "22"
                                          << "deploy"
                                          << "ssh deploy@build.example";
        // The port is taken as written, so " 22" keeps its blank, is quoted and is passed with -p.
        QTest::newRow("port with a blank is not 22") << "h"
                                                     << " 22"
                                                     << ""
                                                     << "ssh -p ' 22' h";
        QTest::newRow("host alone") << "10.0.0.7"
                                    << ""
                                    << ""
                                    << "ssh 10.0.0.7";
        // The colons of an IPv6 address need no quoting.
        QTest::newRow("ipv6 host") << "fe80::1"
                                   << ""
                                   << "u"
                                   << "ssh u@fe80::1";
        // Without a host no command is built, whatever else is set.
        QTest::newRow("no host: no command") << ""
                                             << "2222"
                                             << "deploy"
                                             << "";
        // Values from an imported file never become shell syntax or options.
        QTest::newRow("command separator") << "x; rm -rf ~"
                                           << ""
                                           << ""
                                           << "ssh 'x; rm -rf ~'";
        QTest::newRow("option as host") << "-oProxyCommand=touch /tmp/p"
                                        << ""
                                        << ""
                                        << "ssh -- '-oProxyCommand=touch /tmp/p'";
        // When the destination would start with a dash, "--" goes before it so ssh reads it as the
        // destination.
        QTest::newRow("option as user") << "h"
                                        << ""
                                        << "-v"
                                        << "ssh -- -v@h";
        // With the user in front, the destination no longer starts with a dash, so no "--" is
        // added, though it is still quoted.
        QTest::newRow("option as host after a user") << "-oX=y"
                                                     << ""
                                                     << "u"
                                                     << "ssh 'u@-oX=y'";
        QTest::newRow("substitution") << "$(id).example"
                                      << ""
                                      << ""
                                      << "ssh '$(id).example'";
        // A single quote inside a value ends the quoting, adds an escaped quote and reopens it.
        QTest::newRow("quote inside") << "h"
                                      << ""
                                      << "o'brien"
                                      << "ssh 'o'\\''brien@h'";
        // A port holding extra words stays one quoted argument to -p.
        QTest::newRow("port injection") << "h"
                                        << "22 -oProxyCommand=x"
                                        << ""
                                        << "ssh -p '22 -oProxyCommand=x' h";
    }
    void sshCommandText()
    {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, user);
        const ItemData server = item(ItemType::sshServer, "s", {{"host", host}, {"port", port}, {"username", user}});
        QTEST(sshCommand(server), "expected");
    }
};

QTEST_GUILESS_MAIN(TestItemListing)
#include "tst_item_listing.moc"
