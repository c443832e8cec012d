/*
 * Tests generatePassword in its three modes (password, PIN and pronounceable), with options given
 * as {mode, length, digits, symbols, uppercase}, and the bounded random helper _randomBelow.
 * Structural tests check length clamping, which character classes appear, and the consonant–vowel
 * pattern. Statistical tests count draws and compare them with a uniform expectation using
 * Pearson's chi-square against a deliberately loose bound, so a fair source almost never fails
 * them.
 */
#include "core/passwords/generator.h"
#include "support/test_support.h"

#include <QSet>

#include <cmath>

using namespace tavlik;

namespace {

// strchr also matches the terminating NUL, which toLatin1 returns for characters outside Latin-1;
// the unicode() < 128 test keeps those from counting as members of set.
bool containsAnyOf(const QString &text, const char *set)
{
    for (const QChar c : text)
        if (std::strchr(set, c.toLatin1()) && c.unicode() < 128)
            return true;
    return false;
}

// Returns true for empty text; otherwise each character must occur somewhere in alphabet.
bool onlyFrom(const QString &text, const QString &alphabet)
{
    for (const QChar c : text)
        if (!alphabet.contains(c))
            return false;
    return true;
}

// Pearson's chi-square of observed counts against a uniform expectation.
double chiSquare(const QList<int> &counts, double expected)
{
    // Sums (count − expected)² / expected over all buckets, so every bucket must share the same
    // expected count.
    double sum = 0;
    for (int count : counts)
        sum += (count - expected) * (count - expected) / expected;
    return sum;
}

// A bound that a fair source exceeds with probability far below 1e-9 (the
// chi-square quantile approximated by Wilson–Hilferty with z = 6.5).
double generousBound(int degrees)
{
    // Computes k·(1 − 2/(9k) + z·√(2/(9k)))³. For k = 1, that is n = 2, it gives 1 − 0.222 +
    // 6.5·0.471 ≈ 3.84, which cubed is about 56.7.
    const double k = degrees;
    const double z = 6.5;
    return k * std::pow(1 - 2 / (9 * k) + z * std::sqrt(2 / (9 * k)), 3);
}

} // namespace

Q_DECLARE_METATYPE(GeneratorMode)

class TestGenerator : public QObject {
    Q_OBJECT
private slots:
    // Password lengths clamp to 8..128 and PIN lengths to 4..12; pronounceable lengths pass
    // through unchanged, even 3 and 100.
    void lengthsAreClampedPerMode_data()
    {
        QTest::addColumn<GeneratorMode>("mode");
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("length");
        QTest::newRow("password 4") << GeneratorMode::password << 4 << 8;
        QTest::newRow("password 200") << GeneratorMode::password << 200 << 128;
        QTest::newRow("password 20") << GeneratorMode::password << 20 << 20;
        QTest::newRow("pin 20") << GeneratorMode::pin << 20 << 12;
        QTest::newRow("pin 2") << GeneratorMode::pin << 2 << 4;
        QTest::newRow("pin 6") << GeneratorMode::pin << 6 << 6;
        QTest::newRow("pronounceable 7") << GeneratorMode::pronounceable << 7 << 7;
        QTest::newRow("pronounceable 100 not clamped") << GeneratorMode::pronounceable << 100 << 100;
        QTest::newRow("pronounceable 3") << GeneratorMode::pronounceable << 3 << 3;
    }
    void lengthsAreClampedPerMode()
    {
        QFETCH(GeneratorMode, mode);
        QFETCH(int, requested);
        QFETCH(int, length);
        // All three flags are true here, so only the mode decides the clamp.
        QCOMPARE(generatePassword({mode, requested, true, true, true}).size(), length);
    }

    void everyChosenClassIsPresentAtEveryLength()
    {
        // The three low bits of options choose uppercase, digits and symbols, covering all eight
        // combinations; lowercase is always in the alphabet.
        for (int options = 0; options < 8; ++options) {
            const bool upper = options & 1, digits = options & 2, symbols = options & 4;
            QString alphabet = QString::fromLatin1(generatorSets::lower);
            if (upper)
                alphabet += QString::fromLatin1(generatorSets::upper);
            if (digits)
                alphabet += QString::fromLatin1(generatorSets::digits);
            if (symbols)
                alphabet += QString::fromLatin1(generatorSets::symbols);
            // Every length from 8 to 128, including the shortest, must still hold at least one
            // character of each chosen class.
            for (int length = 8; length <= 128; ++length) {
                const QString pw = generatePassword({GeneratorMode::password, length, digits, symbols, upper});
                QCOMPARE(pw.size(), length);
                QVERIFY2(onlyFrom(pw, alphabet), qPrintable(pw));
                QVERIFY(containsAnyOf(pw, generatorSets::lower));
                // Each optional class appears exactly when chosen, so an unchosen class must not
                // leak in.
                QCOMPARE(containsAnyOf(pw, generatorSets::upper), upper);
                QCOMPARE(containsAnyOf(pw, generatorSets::digits), digits);
                QCOMPARE(containsAnyOf(pw, generatorSets::symbols), symbols);
                // Whatever the options, none of these five characters may appear.
                for (const char forbidden : {'l', 'I', 'O', '0', '1'})
                    QVERIFY(!pw.contains(QLatin1Char(forbidden)));
            }
        }
    }

    void pronounceablePasswords_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("digits");
        QTest::addColumn<bool>("uppercase");
        // digitAt is the one position expected to hold a digit: 6 for lengths 20 and 7, none at
        // length 6, where no room is left, and none when digits are off.
        QTest::addColumn<int>("digitAt"); // -1: no digit
        QTest::newRow("20 with digit") << 20 << true << false << 6;
        QTest::newRow("6 no room for digit") << 6 << true << false << -1;
        QTest::newRow("7 digit last") << 7 << true << true << 6;
        QTest::newRow("20 without digits") << 20 << false << true << -1;
    }
    void pronounceablePasswords()
    {
        QFETCH(int, length);
        QFETCH(bool, digits);
        QFETCH(bool, uppercase);
        QFETCH(int, digitAt);
        const QString consonants = QString::fromLatin1(generatorSets::consonants);
        const QString vowels = QString::fromLatin1(generatorSets::vowels);
        // Fifty rounds per row, because a single random password could pass by chance.
        for (int round = 0; round < 50; ++round) {
            // Symbols are requested, yet the pattern check below admits no symbol, so this mode is
            // expected to ignore that flag.
            const QString pw = generatePassword({GeneratorMode::pronounceable, length, digits, true, uppercase});
            QCOMPARE(pw.size(), length);
            int letters = 0;
            for (int i = 0; i < pw.size(); ++i) {
                const QChar c = pw[i];
                if (i == digitAt) {
                    QVERIFY2(QString::fromLatin1(generatorSets::digits).contains(c), qPrintable(pw));
                    continue;
                }
                // Letters alternate consonant, vowel, consonant, counted over letters only so a
                // digit does not shift the pattern; when uppercase is on, the first character is
                // lowercased before its check.
                const QChar letter = i == 0 && uppercase ? c.toLower() : c;
                QVERIFY2((letters % 2 == 0 ? consonants : vowels).contains(letter), qPrintable(pw));
                ++letters;
            }
            // Only the first character may be uppercase, and only when uppercase is requested.
            QCOMPARE(pw[0].isUpper(), uppercase);
            for (int i = 1; i < pw.size(); ++i)
                QVERIFY(!pw[i].isUpper());
        }
    }

    void pinsUseAllTenDigits()
    {
        QSet<QChar> seen;
        // 200 PINs of 12 digits give 2400 digits, so a fair generator missing any of the ten is
        // vanishingly unlikely; unlike password mode, 0 and 1 are allowed here.
        for (int round = 0; round < 200; ++round) {
            const QString pin = generatePassword({GeneratorMode::pin, 12, false, false, false});
            QVERIFY(onlyFrom(pin, QStringLiteral("0123456789")));
            for (const QChar c : pin)
                seen.insert(c);
        }
        QCOMPARE(seen.size(), 10);
    }

    void randomBelowIsUniform_data()
    {
        QTest::addColumn<int>("n");
        // The sizes include 1, where the only value is 0 and no chi-square is computed, and 255
        // and 256 at the edge of a byte's range.
        for (int n : {1, 2, 3, 10, 14, 25, 69, 100, 255, 256})
            QTest::addRow("%d", n) << n;
    }
    void randomBelowIsUniform()
    {
        QFETCH(int, n);
        // 400 draws per possible value keep the expected count at 400 whatever n is.
        const int draws = n * 400;
        QList<int> counts(n, 0);
        for (int i = 0; i < draws; ++i) {
            const int value = _randomBelow(n);
            QVERIFY(value >= 0 && value < n);
            ++counts[value];
        }
        // With n = 1 there are zero degrees of freedom, so only the range check applies.
        if (n > 1) {
            const double chi = chiSquare(counts, 400);
            QVERIFY2(chi < generousBound(n - 1), qPrintable(QString::number(chi)));
        }
    }

    void passwordAlphabetIsUnbiased()
    {
        // Positions other than the forced class positions are uniform over
        // the 69-character alphabet: count every character of many passwords.
        const QString alphabet = QString::fromLatin1(generatorSets::lower) + QString::fromLatin1(generatorSets::upper) +
                                 QString::fromLatin1(generatorSets::digits) +
                                 QString::fromLatin1(generatorSets::symbols);
        QList<int> counts(alphabet.size(), 0);
        int total = 0;
        // 1500 passwords of 128 characters give 192000 characters, about 2782.6 per character of
        // the 69. The forced class positions add slight bias that the loose bound has to tolerate.
        for (int round = 0; round < 1500; ++round) {
            const QString pw = generatePassword({GeneratorMode::password, 128, true, true, true});
            for (const QChar c : pw) {
                ++counts[alphabet.indexOf(c)];
                ++total;
            }
        }
        const double chi = chiSquare(counts, double(total) / alphabet.size());
        QVERIFY2(chi < generousBound(int(alphabet.size()) - 1), qPrintable(QString::number(chi)));
    }

    void copyWithReplacesOnlyWhatIsGiven()
    {
        const GeneratorOptions base{GeneratorMode::password, 20, true, false, true};
        // With no arguments, copyWith returns an equal copy.
        QCOMPARE(base.copyWith(), base);
        // Arguments run mode, length, digits, symbols, uppercase, and std::nullopt keeps the
        // current value, so only mode and symbols change here.
        const GeneratorOptions changed = base.copyWith(GeneratorMode::pin, std::nullopt, std::nullopt, true);
        QCOMPARE(changed, (GeneratorOptions{GeneratorMode::pin, 20, true, true, true}));
        // {} for the mode also keeps it, so only the length changes.
        QCOMPARE(base.copyWith({}, 12).length, 12);
    }
};

QTEST_GUILESS_MAIN(TestGenerator)
#include "tst_generator.moc"
