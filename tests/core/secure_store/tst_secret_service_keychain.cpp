// A real round trip through the Secret Service. Run by with_test_keyring.sh
// inside a private D-Bus session with a throw-away keyring; skipped without one.

#include "core/secure_store/secret_service_keychain.h"
#include "core/secure_store/secure_store.h"
#include "support/test_support.h"

#include <QUuid>

using namespace tavlik;
using namespace std::chrono_literals;

class TestSecretServiceKeychain : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The tests run only when the wrapper script sets this variable to 1; any other value, or
        // none, skips them.
        if (qEnvironmentVariable("TAVLIK_TEST_KEYRING") != u"1")
            QSKIP("no throw-away keyring (gnome-keyring is not installed)");
    }

    void valuesSurviveARestartAndCanBeDeleted()
    {
        // A fresh random suffix keeps this run's entry apart from leftovers of earlier runs in the
        // same keyring.
        const QString key = QStringLiteral("tavlik.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            // Each block builds and destroys its own store, so the later read can only succeed
            // through the keyring itself.
            SecureStore store(std::make_unique<SecretServiceKeychain>(), 10s);
            test::run(store.write(key, QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=")));
        }
        {
            SecureStore restarted(std::make_unique<SecretServiceKeychain>(), 10s);
            QCOMPARE(test::run(restarted.read(key)),
                     std::optional<QString>(QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=")));
            test::run(restarted.remove(key));
        }
        // A third store confirms that the removal reached the keyring and not only the previous
        // store's memory.
        SecureStore again(std::make_unique<SecretServiceKeychain>(), 10s);
        QVERIFY(!test::run(again.read(key)));
    }
};

QTEST_GUILESS_MAIN(TestSecretServiceKeychain)
#include "tst_secret_service_keychain.moc"
