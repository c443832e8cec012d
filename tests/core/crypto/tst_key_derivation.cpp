/*
 * Checks the argon2id and HKDF-SHA256 derivations against vectors loaded from JSON data files,
 * along with the checks that guard them. argon2id returns a task that test::run waits on. An
 * unknown algorithm or an out-of-bounds cost makes the task ready at once with a KdfException,
 * before any worker starts, while accepted costs run without blocking the event loop.
 * prepareKdfMemory sets aside a block that the next derivation takes if its size matches;
 * kdfMemoryBlocksTaken counts these takes, and either outcome leaves nothing prepared.
 * deriveMasterKeys yields separate 32-byte auth and wrap keys, which dispose zeroes in place.
 */
#include "core/crypto/key_derivation.h"
#include "core/json.h"
#include "support/test_support.h"

#include <QTimer>

using namespace tavlik;
using test::hex;

namespace {

// The algorithm is always argon2id, so a vector row supplies only m, t and p.
KdfParams kdf(const Json &row)
{
    return KdfParams{QStringLiteral("argon2id"), row["m"].get<int>(), row["t"].get<int>(), row["p"].get<int>()};
}

const Json &argon2Vectors()
{
    // A function-local static: the file is parsed once on first use and then shared, read-only, by
    // the data functions and the tests.
    static const Json vectors = test::loadData(QStringLiteral("vectors/argon2id.json"));
    return vectors;
}

const Json &hkdfVectors()
{
    static const Json vectors = test::loadData(QStringLiteral("vectors/hkdf.json"));
    return vectors;
}

} // namespace

class TestKeyDerivation : public QObject {
    Q_OBJECT
private slots:
    void argon2idMatchesRfc9106WithSecretAndData()
    {
        const Json &v = argon2Vectors()["rfc9106"];
        SecretBytes tag;
        // The blocking entry point runs on the calling thread and is the only call in this file
        // that passes a secret and associated data; the vector expects status 0.
        const int status = detail::argon2idBlocking(hex(v["password_hex"]), hex(v["salt_hex"]), v["m"], v["t"], v["p"],
                                                    tag, hex(v["secret_hex"]), hex(v["ad_hex"]));
        QCOMPARE(status, 0);
        // toHex gives lowercase hex, so the vector strings are expected in lowercase too.
        QCOMPARE(tag.view().toByteArray().toHex(), QByteArray::fromStdString(v["tag_hex"]));
    }

    void argon2idMatchesReferenceVectors_data()
    {
        QTest::addColumn<int>("index");
        const Json &rows = argon2Vectors()["no_secret_no_ad"];
        // Each vector gets a row named by its costs plus its index, so vectors with equal costs
        // still get distinct names.
        for (size_t i = 0; i < rows.size(); ++i)
            QTest::addRow("m=%d t=%d p=%d #%d", rows[i]["m"].get<int>(), rows[i]["t"].get<int>(),
                          rows[i]["p"].get<int>(), int(i))
                << int(i);
    }
    void argon2idMatchesReferenceVectors()
    {
        QFETCH(int, index);
        const Json &row = argon2Vectors()["no_secret_no_ad"][size_t(index)];
        const SecretBytes tag = test::run(argon2id(kdf(row), hex(row["password_hex"]), hex(row["salt_hex"])));
        QCOMPARE(tag.view().toByteArray().toHex(), QByteArray::fromStdString(row["tag_hex"]));
    }

    // A block prepared ahead is the one a derivation of the same cost takes
    // (the size libargon2 asks for, rounding included); another size drops it.
    // Either way the tag is the one derived without.
    void preparedMemoryServesTheSameCostOnly_data()
    {
        QTest::addColumn<int>("preparedM");
        QTest::addColumn<int>("preparedP");
        QTest::addColumn<int>("m");
        QTest::addColumn<int>("p");
        QTest::addColumn<bool>("taken");
        QTest::newRow("same cost") << 1024 << 2 << 1024 << 2 << true;
        // libargon2 rounds m down to a multiple of 4·p blocks: 1000 with p=3 gives 83·12 = 996, so
        // the prepared block matches.
        QTest::newRow("rounded down to whole segments") << 1000 << 3 << 1000 << 3 << true;
        // 998 with p=3 also rounds down to 996, so a different m can still take the same block.
        QTest::newRow("same size from other costs") << 1000 << 3 << 998 << 3 << true;
        // With p=2, m is rounded to a multiple of 8, so 19 becomes 16 and matches the prepared 16.
        QTest::newRow("two lanes, rounded down") << 16 << 2 << 19 << 2 << true;
        QTest::newRow("more memory") << 1024 << 2 << 2048 << 2 << false;
        // With p=4, 1000 rounds down to 992 instead of 996, so the sizes differ and the block is
        // dropped.
        QTest::newRow("other lanes, other size") << 1000 << 4 << 1000 << 3 << false;
    }
    void preparedMemoryServesTheSameCostOnly()
    {
        QFETCH(int, preparedM);
        QFETCH(int, preparedP);
        QFETCH(int, m);
        QFETCH(int, p);
        QFETCH(bool, taken);
        const KdfParams params{QStringLiteral("argon2id"), m, 1, p};
        // The expected tag is derived before anything is prepared, so the final comparison shows
        // that a prepared block does not change the result.
        const SecretBytes expected = test::run(argon2id(params, "password", "somesaltsomesalt"));
        // The counter adds up across tests, so only the change during this row is checked.
        const int takenBefore = detail::kdfMemoryBlocksTaken();
        prepareKdfMemory(KdfParams{QStringLiteral("argon2id"), preparedM, 1, preparedP});
        // A block is prepared for every row here, including rows where the derivation will drop
        // it.
        QVERIFY(detail::kdfMemoryPrepared());
        const SecretBytes tag = test::run(argon2id(params, "password", "somesaltsomesalt"));
        QVERIFY(!detail::kdfMemoryPrepared()); // taken, or dropped for another size
        QCOMPARE(detail::kdfMemoryBlocksTaken() - takenBefore, taken ? 1 : 0);
        QVERIFY(tag == expected);
    }

    void preparingIgnoresWhatNoDerivationWouldTake()
    {
        // Neither request leaves a block: scrypt is never derived by argon2id, and 1<<30 KiB is
        // far beyond the largest accepted m of 1<<20 KiB.
        prepareKdfMemory(KdfParams{QStringLiteral("scrypt"), 1024, 1, 1});
        prepareKdfMemory(KdfParams{QStringLiteral("argon2id"), 1 << 30, 1, 1});
        QVERIFY(!detail::kdfMemoryPrepared());
    }

    void argon2idRefusesOtherAlgorithmsBeforeAnyWork_data()
    {
        QTest::addColumn<QString>("algo");
        QTest::newRow("scrypt") << "scrypt";
        // Names are compared case-sensitively, so "Argon2id" is refused.
        QTest::newRow("upper case") << "Argon2id";
        QTest::newRow("argon2i") << "argon2i";
        // The name is appended as given, so the empty name gives a message that ends in a trailing
        // space.
        QTest::newRow("empty") << "";
    }
    void argon2idRefusesOtherAlgorithmsBeforeAnyWork()
    {
        QFETCH(QString, algo);
        auto task = argon2id(KdfParams{algo, 8, 1, 1}, "password", "somesalt");
        // Failed synchronously: no worker was started and nothing awaited.
        QVERIFY(task.isReady());
        const auto error = test::thrown<KdfException>([&] { test::run(std::move(task)); });
        QVERIFY(error);
        QCOMPARE(error->message(), QStringLiteral("unsupported kdf ") + algo);
        QCOMPARE(error->toString(), QStringLiteral("KdfException(unsupported kdf %1)").arg(algo));
    }

    void argon2idReportsParametersThePrimitiveRejects()
    {
        // Within our bounds but refused by libargon2 itself.
        const auto error = test::thrown<KdfException>([&] {
            // These costs pass our bounds; the 4-byte salt is what libargon2 refuses, so the
            // message carries the "argon2id failed: " prefix.
            test::run(argon2id(KdfParams{QStringLiteral("argon2id"), 64, 1, 1}, "password", "salt"));
        });
        QVERIFY(error);
        QVERIFY2(error->message().startsWith(QStringLiteral("argon2id failed: ")), qPrintable(error->message()));
    }

    // A hostile file must not make us spend years or gigabytes, and the
    // refusal comes before a worker (which cannot be cancelled) is taken.
    void argon2idRefusesCostsOutOfBoundsBeforeWork_data()
    {
        QTest::addColumn<int>("m");
        QTest::addColumn<int>("t");
        QTest::addColumn<int>("p");
        QTest::newRow("no passes") << 64 << 0 << 1;
        QTest::newRow("no lanes") << 64 << 1 << 0;
        QTest::newRow("negative memory") << -5 << 1 << 1;
        QTest::newRow("years of passes") << 64 << 2147483647 << 1;
        // The accepted range for t is 1 to 10, so 11 is the first value refused above it.
        QTest::newRow("11 passes") << 64 << 11 << 1;
        QTest::newRow("16 GiB") << 16777216 << 1 << 1;
        // One KiB over the largest accepted m of 1<<20 KiB, which is 1 GiB.
        QTest::newRow("just over 1 GiB") << (1 << 20) + 1 << 1 << 1;
        // m = 17·8 gives each lane the minimum 8 KiB, so only the lane count is out of range.
        QTest::newRow("17 lanes") << 17 * 8 << 1 << 17;
        // With 4 lanes, m must be at least 32 KiB; 31 falls short by one.
        QTest::newRow("less than 8 KiB a lane") << 31 << 1 << 4;
    }
    void argon2idRefusesCostsOutOfBoundsBeforeWork()
    {
        QFETCH(int, m);
        QFETCH(int, t);
        QFETCH(int, p);
        auto task = argon2id(KdfParams{QStringLiteral("argon2id"), m, t, p}, "password", "somesaltsomesalt");
        QVERIFY(task.isReady()); // refused at once, nothing handed to a worker
        const auto error = test::thrown<KdfException>([&] { test::run(std::move(task)); });
        QVERIFY(error);
        QVERIFY2(error->message().startsWith(QStringLiteral("kdf parameters out of range")),
                 qPrintable(error->message()));
    }

    void boundsKeepWhatWeWrite_data()
    {
        QTest::addColumn<int>("m");
        QTest::addColumn<int>("t");
        QTest::addColumn<int>("p");
        // The bounds must accept the default and the extremes, so that files written with these
        // costs stay readable.
        QTest::newRow("default") << defaultKdf.m << defaultKdf.t << defaultKdf.p;
        QTest::newRow("smallest") << 8 << 1 << 1;
        QTest::newRow("largest") << (1 << 20) << 10 << 16;
        // 128 KiB across 16 lanes is exactly 8 KiB a lane, the smallest share allowed.
        QTest::newRow("8 KiB a lane") << 128 << 1 << 16;
    }
    void boundsKeepWhatWeWrite()
    {
        QFETCH(int, m);
        QFETCH(int, t);
        QFETCH(int, p);
        // requireWithinBounds reports failure by throwing, which would fail this slot; there is no
        // value to check.
        KdfParams{QStringLiteral("argon2id"), m, t, p}.requireWithinBounds(); // does not throw
    }

    void argon2idLeavesTheEventLoopFree()
    {
        int ticks = 0;
        QTimer timer;
        // A 1 ms timer counts event-loop turns while test::run waits; if the derivation blocked
        // the thread, ticks would stay near zero.
        timer.setInterval(1);
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start();
        auto task = argon2id(KdfParams{QStringLiteral("argon2id"), 65536, 2, 1}, "password", "somesalt");
        // Accepted costs give a pending task, unlike the refusals above, which are ready at once.
        QVERIFY(!task.isReady());
        const SecretBytes tag = test::run(std::move(task));
        QCOMPARE(tag.size(), 32);
        QVERIFY2(ticks > 3, qPrintable(QString::number(ticks)));
    }

    void concurrentDerivationsStayApart()
    {
        const KdfParams params{QStringLiteral("argon2id"), 256, 2, 2};
        // Both tasks start before either is awaited, so the derivations can overlap; the fixed tag
        // for the first shows the second did not disturb it.
        auto first = argon2id(params, "password", "somesalt");
        auto second = argon2id(params, "another", "somesalt");
        const SecretBytes a = test::run(std::move(first));
        const SecretBytes b = test::run(std::move(second));
        QCOMPARE(a.view().toByteArray().toHex(),
                 QByteArray("6d093c501fd5999645e0ea3bf620d7b8be7fd2db59c20d9fff9539da2bf57037"));
        QVERIFY(!(a == b));
    }

    void hkdfMatchesRfc5869CaseThree()
    {
        const Json &v = hkdfVectors()["rfc5869_case3"];
        // A null label is checked against the first 32 bytes of that case's output, the value
        // stored under its own key in the vector file.
        const SecretBytes okm = test::run(hkdfSha256(hex(v["ikm_hex"]), QString()));
        QCOMPARE(okm.view().toByteArray().toHex(),
                 QByteArray::fromStdString(hkdfVectors()["hkdfSha256_first32_of_case3"]));
    }

    void hkdfMatchesLabelVectors_data()
    {
        QTest::addColumn<int>("index");
        const Json &rows = hkdfVectors()["labels"];
        for (size_t i = 0; i < rows.size(); ++i)
            QTest::addRow("%d %s", int(i), rows[i]["label"].get<std::string>().c_str()) << int(i);
    }
    void hkdfMatchesLabelVectors()
    {
        QFETCH(int, index);
        const Json &row = hkdfVectors()["labels"][size_t(index)];
        const QByteArray input = hex(row["ikm_hex"]);
        // The copy shares storage with input, and zeroing shared storage would change both, so
        // equality afterward shows the input was not wiped.
        const QByteArray untouched = input;
        const SecretBytes okm = test::run(hkdfSha256(input, test::text(row["label"])));
        QCOMPARE(okm.view().toByteArray().toHex(), QByteArray::fromStdString(row["okm_hex"]));
        QCOMPARE(input, untouched);
    }

    void normalizePasswordIsNfkcUtf8_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("utf8Hex");
        for (const Json &row : argon2Vectors()["master_keys"])
            QTest::newRow(row["note"].get<std::string>().c_str())
                << test::text(row["password"]) << QByteArray::fromStdString(row["normalized_utf8_hex"]);
        // Decomposed "e" plus a combining acute accent composes to a single é, which is c3 a9 in
        // UTF-8.
        QTest::newRow("NFD input") << QStringLiteral("cafe\u0301") << QByteArray("636166c3a9");
        // Normalization does not trim: leading and trailing spaces remain as 0x20 bytes.
        QTest::newRow("spaces kept") << QStringLiteral("  a  ") << QByteArray("2020612020");
    }
    void normalizePasswordIsNfkcUtf8()
    {
        QFETCH(QString, password);
        QFETCH(QByteArray, utf8Hex);
        QCOMPARE(normalizePassword(password).view().toByteArray().toHex(), utf8Hex);
    }

    void deriveMasterKeysMatchesVectors_data()
    {
        QTest::addColumn<int>("index");
        const Json &rows = argon2Vectors()["master_keys"];
        for (size_t i = 0; i < rows.size(); ++i)
            QTest::newRow(rows[i]["note"].get<std::string>().c_str()) << int(i);
    }
    void deriveMasterKeysMatchesVectors()
    {
        QFETCH(int, index);
        const Json &row = argon2Vectors()["master_keys"][size_t(index)];
        const QString password = test::text(row["password"]);
        const KdfParams params = KdfParams::fromJson(row["kdf"]);
        // The salt is decoded with Qt's lenient fromBase64, not the strict decodeBase64, since
        // vector data is known to be well formed.
        MasterKeys keys = test::run(
            deriveMasterKeys(QByteArray::fromBase64(row["salt_b64"].get<std::string>().c_str()), password, params));
        QCOMPARE(keys.authKey.view().toByteArray().toHex(), QByteArray::fromStdString(row["auth_key_hex"]));
        QCOMPARE(keys.wrapKey.view().toByteArray().toHex(), QByteArray::fromStdString(row["wrap_key_hex"]));
        // The two keys must differ even though both come from one derivation.
        QVERIFY(!(keys.authKey == keys.wrapKey));
    }

    void deriveMasterKeysRefusesOtherAlgorithms()
    {
        const auto error = test::thrown<KdfException>([] {
            test::run(deriveMasterKeys(QByteArray(16, 'x'), QStringLiteral("pw"),
                                       KdfParams{QStringLiteral("scrypt"), 8, 1, 1}));
        });
        QVERIFY(error);
        QCOMPARE(error->toString(), QStringLiteral("KdfException(unsupported kdf scrypt)"));
    }

    void masterKeysAreRedactedAndDisposable()
    {
        MasterKeys keys = test::run(deriveMasterKeys(QByteArray(16, 's'), QStringLiteral("pw"),
                                                     KdfParams{QStringLiteral("argon2id"), 64, 1, 1}));
        // toString never prints key bytes.
        QCOMPARE(keys.toString(), QStringLiteral("MasterKeys(redacted)"));
        // The keys start out non-zero, so the zero checks below can only pass because dispose
        // wrote over them.
        QVERIFY(keys.authKey.view() != QByteArrayView(QByteArray(32, '\0')));
        // dispose zeroes both keys in place and keeps their 32-byte length.
        keys.dispose();
        QCOMPARE(keys.authKey.view(), QByteArrayView(QByteArray(32, '\0')));
        QCOMPARE(keys.wrapKey.view(), QByteArrayView(QByteArray(32, '\0')));
    }
};

QTEST_GUILESS_MAIN(TestKeyDerivation)
#include "tst_key_derivation.moc"
