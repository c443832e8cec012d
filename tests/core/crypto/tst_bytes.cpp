#include "core/crypto/bytes.h"
#include "support/test_support.h"

#include <QFile>

#include <array>
#include <malloc.h>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

using namespace tavlik;

namespace {

// Memory this process has locked, as the kernel counts it (KiB).
qint64 lockedKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmLck:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Whether the memory-lock limit leaves room for `kib` more KiB.
bool mayLock(qint64 kib)
{
#ifdef __SANITIZE_ADDRESS__
    return false; // AddressSanitizer turns mlock into a no-op
#endif
    rlimit limit{};
    if (::geteuid() == 0 || ::getrlimit(RLIMIT_MEMLOCK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return true;
    return qint64(limit.rlim_cur / 1024) >= lockedKiB() + kib;
}

} // namespace

class TestBytes : public QObject {
    Q_OBJECT
private slots:
    void randomBytesHasTheAskedLength_data()
    {
        QTest::addColumn<int>("length");
        for (int length : {0, 1, 16, 24, 32, 1000})
            QTest::addRow("%d", length) << length;
    }
    void randomBytesHasTheAskedLength()
    {
        QFETCH(int, length);
        QCOMPARE(randomBytes(length).size(), length);
    }

    void randomBytesDiffersBetweenDraws() { QVERIFY(randomBytes(32) != randomBytes(32)); }

    void randomBytesCoversEveryByteValueEvenly()
    {
        // 256 000 draws: each value is expected 1000 times. A chi-square of
        // 400 on 255 degrees of freedom has a p-value far below 1e-8, so a
        // fair source never fails while a biased one (e.g. a stuck bit) does.
        const QByteArray sample = randomBytes(256000);
        std::array<int, 256> counts{};
        for (const char byte : sample)
            ++counts[quint8(byte)];
        double chiSquare = 0;
        for (int count : counts)
            chiSquare += (count - 1000.0) * (count - 1000.0) / 1000.0;
        QVERIFY2(chiSquare < 400, qPrintable(QString::number(chiSquare)));
    }

    void zeroBytesOfNothingDoesNothing()
    {
        zeroBytes(nullptr);
        QByteArray empty;
        zeroBytes(&empty);
        QVERIFY(empty.isEmpty());
    }

    void zeroBytesWipesInPlaceAndKeepsTheLength()
    {
        QByteArray buffer("secret!");
        zeroBytes(&buffer);
        QCOMPARE(buffer, QByteArray(7, '\0'));
    }

    void zeroBytesWipesStorageSharedWithCopies()
    {
        QByteArray original("hunter2");
        QByteArray copy = original; // implicitly shared
        zeroBytes(&copy);
        QCOMPARE(original, QByteArray(7, '\0'));
    }

    void zeroBytesLeavesRawDataItDoesNotOwn()
    {
        static const char literal[] = "literal";
        QByteArray raw = QByteArray::fromRawData(literal, 7);
        zeroBytes(&raw);
        QCOMPARE(raw, QByteArray(7, '\0'));
        QCOMPARE(QByteArray(literal), QByteArray("literal"));
    }

    void zeroStringWipesTextItAloneHolds()
    {
        QString text = QString::fromUtf8("pässword"); // heap storage, not a literal
        const QChar *storage = text.constData();
        zeroString(&text);
        QCOMPARE(text.size(), 8);
        QCOMPARE(text.constData(), storage);
        QCOMPARE(text, QString(8, QChar(0)));
    }

    void zeroStringLeavesOtherHoldersTheirText()
    {
        QString text = QString::fromUtf8("handed over");
        const QString kept = text; // e.g. a value a store keeps
        zeroString(&text);
        QVERIFY(text.isEmpty());
        QCOMPARE(kept, QStringLiteral("handed over"));
    }

    void concatBytesJoinsInOrder_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<QByteArray>("c");
        QTest::addColumn<QByteArray>("joined");
        QTest::newRow("with an empty part")
            << QByteArray("\x01", 1) << QByteArray() << QByteArray("\x02\x03", 2) << QByteArray("\x01\x02\x03", 3);
        QTest::newRow("all empty") << QByteArray() << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("zeros kept") << QByteArray(2, '\0') << QByteArray("x") << QByteArray(1, '\0')
                                    << QByteArray("\0\0x\0", 4);
    }
    void concatBytesJoinsInOrder()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(QByteArray, c);
        QFETCH(QByteArray, joined);
        QCOMPARE(concatBytes({a, b, c}), joined);
    }

    void base64IsStrict_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("padded") << "AQ==" << true << QByteArray("\x01");
        QTest::newRow("no padding needed") << "AQID" << true << QByteArray("\x01\x02\x03");
        QTest::newRow("empty") << "" << true << QByteArray();
        QTest::newRow("padding missing") << "AQ" << false << QByteArray();
        QTest::newRow("padding in the middle") << "AQ==AQ==" << false << QByteArray();
        QTest::newRow("three padding signs") << "A===" << false << QByteArray();
        QTest::newRow("one padding sign") << "AQI=" << true << QByteArray("\x01\x02");
        QTest::newRow("all 64 symbols") << "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/" << true
                                        << QByteArray::fromBase64(
                                               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
        QTest::newRow("url-safe alphabet") << "-_-_" << false << QByteArray();
        QTest::newRow("line break") << "AQID\n" << false << QByteArray();
        QTest::newRow("blank inside") << "AQ ID" << false << QByteArray();
        QTest::newRow("non-ASCII") << "AQIé" << false << QByteArray();
    }
    void base64IsStrict()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QByteArray, bytes);
        const std::optional<QByteArray> decoded = decodeBase64(text);
        QCOMPARE(decoded.has_value(), valid);
        if (valid) {
            QCOMPARE(*decoded, bytes);
            QCOMPARE(encodeBase64(bytes), text);
        }
    }

    void secretBytesWipesItsStorageWhenDestroyed()
    {
        QByteArray observer("master key bytes");
        observer.detach();
        {
            SecretBytes secret{QByteArray(observer)}; // shares the observer's storage
            QCOMPARE(secret.size(), 16);
        }
        QCOMPARE(observer, QByteArray(16, '\0'));
    }

    void secretBytesWipesWhenOverwrittenOrWiped()
    {
        QByteArray observer("first secret");
        observer.detach();
        SecretBytes secret{QByteArray(observer)};
        secret = SecretBytes(randomBytes(4));
        QCOMPARE(observer, QByteArray(12, '\0'));

        secret.wipe();
        QCOMPARE(secret.size(), 4);
        QCOMPARE(secret.view(), QByteArrayView(QByteArray(4, '\0')));
    }

    // The observers below share the secrets' storage, so it stays mapped after
    // a secret lets go of it: only an unlock lowers the count.
    void secretBytesStaysLockedUntilReleased()
    {
        constexpr qint64 kKiB = 12;
        if (!mayLock(2 * kKiB))
            QSKIP("memory cannot be locked here (limit too low, or under AddressSanitizer)");
        const qint64 before = lockedKiB();
        QByteArray observer = randomBytes(kKiB * 1024);
        {
            SecretBytes unlocked{QByteArray(observer)};
            QCOMPARE(lockedKiB(), before); // short-lived secrets are not locked
            SecretBytes secret = std::move(unlocked);
            secret.lockInMemory();
            QVERIFY2(lockedKiB() >= before + kKiB, qPrintable(QString::number(lockedKiB() - before)));
        }
        QCOMPARE(lockedKiB(), before);
        QCOMPARE(observer, QByteArray(kKiB * 1024, '\0'));
    }

    // Each storage is unlocked once, by its last owner: a moved-from secret
    // leaves the lock to the new owner, and a copy has a lock of its own.
    void secretBytesLockFollowsMovesAndCopies()
    {
        constexpr qint64 kKiB = 256; // one mapping each, so no two secrets share a page
        if (!mayLock(3 * kKiB))
            QSKIP("memory cannot be locked here (limit too low, or under AddressSanitizer)");
        ::mallopt(M_MMAP_THRESHOLD, 128 * 1024); // fixed, so every buffer gets its own mapping
        const qint64 before = lockedKiB();
        const QByteArray bytes = randomBytes(kKiB * 1024);
        QByteArray observer = bytes;
        observer.detach();
        std::optional<SecretBytes> first(SecretBytes{QByteArray(observer)});
        first->lockInMemory();
        QVERIFY(lockedKiB() >= before + kKiB);

        SecretBytes moved(std::move(*first));
        first.reset();
        SecretBytes owner;
        owner = std::move(moved);
        QVERIFY(lockedKiB() >= before + kKiB);

        std::optional<SecretBytes> copy(owner.copy());
        QVERIFY(lockedKiB() >= before + 2 * kKiB);
        owner = SecretBytes(); // releases the first storage, not the copy's
        const qint64 copyOnly = lockedKiB() - before;
        QVERIFY2(copyOnly >= kKiB && copyOnly < 2 * kKiB, qPrintable(QString::number(copyOnly)));
        QCOMPARE(observer, QByteArray(kKiB * 1024, '\0'));
        QCOMPARE(copy->view(), QByteArrayView(bytes));

        copy.reset();
        QCOMPARE(lockedKiB(), before);
    }

    // Writing into storage shared with another holder copies it first; the
    // lock goes to the copy and the other holder's bytes are left alone.
    void secretBytesWritesIntoItsOwnStorage()
    {
        QByteArray other("shared secret");
        other.detach();
        SecretBytes secret{QByteArray(other)};
        secret.lockInMemory();
        secret.data()[0] = 'S';
        QCOMPARE(other, QByteArray("shared secret"));
        QCOMPARE(secret.view(), QByteArrayView("Shared secret"));
        secret = SecretBytes();
        QCOMPARE(other, QByteArray("shared secret"));
    }

    void secretBytesCopyIsIndependent()
    {
        SecretBytes original{QByteArray("abc")};
        SecretBytes copy = original.copy();
        original.wipe();
        QCOMPARE(copy.view(), QByteArrayView("abc"));
        QVERIFY(!(copy == original));
    }
};

QTEST_GUILESS_MAIN(TestBytes)
#include "tst_bytes.moc"
