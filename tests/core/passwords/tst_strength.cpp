/*
 * Checks estimateEntropy against a table of passwords, each with expected bits matched to within
 * 0.01 and the strength level it maps to, then checks strengthForBits at its level boundaries.
 * Several expected values are a per-character figure times the length: 37.60 is 8 × 4.70, 78.84 is
 * 12 × 6.57 and 131.40 is 20 × 6.57.
 */
#include "core/passwords/strength.h"
#include "support/test_support.h"

using namespace tavlik;

Q_DECLARE_METATYPE(Strength)

class TestStrength : public QObject {
    Q_OBJECT
private slots:
    void estimates_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<double>("bits");
        QTest::addColumn<Strength>("strength");
        QTest::newRow("empty") << "" << 0.0 << Strength::veryWeak;
        QTest::newRow("eight spaced letters") << "acegikmo" << 37.60 << Strength::weak;
        QTest::newRow("twelve of four classes") << "aC3!eG5#iK7%" << 78.84 << Strength::good;
        QTest::newRow("twenty of four classes") << "aC3!eG5#iK7%mP9&rT2*" << 131.40 << Strength::excellent;
        // 25.85 is 5.5 × 4.70: as in the run rows below, the first character counts fully and each
        // of the nine repeats counts half.
        QTest::newRow("ten identical") << "aaaaaaaaaa" << 25.85 << Strength::veryWeak;
        // 6 × 3.32 bits per digit gives 19.93; twelve digits give 39.86, which is still weak
        // because it is under 40.
        QTest::newRow("six-digit PIN") << "135792" << 19.93 << Strength::veryWeak;
        QTest::newRow("twelve-digit PIN") << "135792468024" << 39.86 << Strength::weak;
        QTest::newRow("ascending run") << "abcdef" << (1 + 5 * 0.5) * 4.700439718141092 << Strength::veryWeak;
        QTest::newRow("descending run") << "fedcba" << (1 + 5 * 0.5) * 4.700439718141092 << Strength::veryWeak;
        // A non-ASCII character and a blank both fall in the other class, worth 5.04 bits alone;
        // mixed with lowercase, as in "a b", each character costs 5.88 bits.
        QTest::newRow("non-ASCII counts as other") << "é" << 5.044394119358453 << Strength::veryWeak;
        QTest::newRow("blank counts as other") << "a b" << 3 * 5.882643960980423 << Strength::veryWeak;
        // An emoji is two UTF-16 code units, far apart: length 2.
        QTest::newRow("emoji") << "🔐" << 2 * 5.044394119358453 << Strength::veryWeak;
    }
    void estimates()
    {
        QFETCH(QString, password);
        QFETCH(double, bits);
        QFETCH(Strength, strength);
        const EntropyEstimate estimate = estimateEntropy(password);
        QVERIFY2(std::abs(estimate.bits - bits) < 0.01, qPrintable(QString::number(estimate.bits, 'f', 4)));
        QCOMPARE(estimate.strength, strength);
    }

    // Each threshold (28, 40, 60, 80 and 100) belongs to the level above it, while 27.99 and 99.99
    // stay in the level below.
    void boundsBelongToTheHigherLevel_data()
    {
        QTest::addColumn<double>("bits");
        QTest::addColumn<Strength>("strength");
        QTest::newRow("27.99") << 27.99 << Strength::veryWeak;
        QTest::newRow("28") << 28.0 << Strength::weak;
        QTest::newRow("39.9") << 39.9 << Strength::weak;
        QTest::newRow("40") << 40.0 << Strength::medium;
        QTest::newRow("60") << 60.0 << Strength::good;
        QTest::newRow("80") << 80.0 << Strength::strong;
        QTest::newRow("99.99") << 99.99 << Strength::strong;
        QTest::newRow("100") << 100.0 << Strength::excellent;
    }
    void boundsBelongToTheHigherLevel()
    {
        QFETCH(double, bits);
        QFETCH(Strength, strength);
        QCOMPARE(strengthForBits(bits), strength);
    }
};

QTEST_GUILESS_MAIN(TestStrength)
#include "tst_strength.moc"
