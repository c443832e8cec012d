/*
 * Builds passwords, pronounceable passwords and PINs from fixed character sets, taking every
 * character from randomByte() and drawing again on bytes that would favour some values.
 * generatePassword picks the builder by mode. passwordMode and pinMode draw through _randomBelow,
 * while pronounceableMode rejects bytes itself.
 */
#include "core/passwords/generator.h"

#include "core/crypto/bytes.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <string_view>

namespace tavlik {

namespace {

QString passwordMode(const GeneratorOptions &options)
{
    QList<std::string_view> classes{generatorSets::lower};
    if (options.uppercase)
        classes.append(generatorSets::upper);
    if (options.digits)
        classes.append(generatorSets::digits);
    if (options.symbols)
        classes.append(generatorSets::symbols);
    std::string alphabet;
    for (std::string_view set : classes)
        alphabet += set;

    // Lengths outside 8–128 are pulled in: 5 becomes 8 and 200 becomes 128.
    const int n = std::clamp(options.length, 8, 128);
    QString text(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        text[i] = QLatin1Char(alphabet[size_t(_randomBelow(int(alphabet.size())))]);

    // One distinct position per class, in the order the positions were drawn.
    QList<int> positions;
    // Distinct positions keep one class from overwriting another's guaranteed character, so every
    // chosen class is present.
    while (positions.size() < classes.size() && positions.size() < n) {
        const int position = _randomBelow(n);
        if (!positions.contains(position))
            positions.append(position);
    }
    // The k-th drawn position gets a character from the k-th class, lower case first. With upper
    // case and digits chosen, three positions are drawn.
    for (qsizetype k = 0; k < positions.size(); ++k) {
        const std::string_view set = classes[k];
        text[positions[k]] = QLatin1Char(set[size_t(_randomBelow(int(set.size())))]);
    }
    return text;
}

// A random byte below `bound`, drawn again while it is not.
quint8 byteBelow(int bound)
{
    quint8 byte = randomByte();
    while (byte >= bound)
        byte = randomByte();
    return byte;
}

QString pronounceableMode(const GeneratorOptions &options)
{
    const int n = options.length;
    QString text;
    while (text.size() < n) {
        // 252 is 14·18 and 255 is 5·51, so the bytes kept spread evenly over the set. The digit
        // index takes the low three bits of a byte, which suits the eight-character digit set.
        text += QLatin1Char(generatorSets::consonants[byteBelow(252) % 14]);
        text += QLatin1Char(generatorSets::vowels[byteBelow(255) % 5]);
        // After three pairs the text is six long, so the digit lands seventh. Every later size is
        // odd, so no second digit is added.
        if (options.digits && text.size() % 6 == 0)
            text += QLatin1Char(generatorSets::digits[randomByte() & 7]);
    }
    // Pairs can overshoot by one (length 5 builds 6 characters). A zero or negative length gives
    // an empty string.
    text.truncate(std::max(n, 0));
    if (options.uppercase && !text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

QString pinMode(const GeneratorOptions &options)
{
    const int n = std::clamp(options.length, 4, 12);
    QString text(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        text[i] = QLatin1Char(generatorSets::pinDigits[_randomBelow(10)]);
    return text;
}

} // namespace

GeneratorOptions GeneratorOptions::copyWith(std::optional<GeneratorMode> mode, std::optional<int> length,
                                            std::optional<bool> digits, std::optional<bool> symbols,
                                            std::optional<bool> uppercase) const
{
    return {mode.value_or(this->mode), length.value_or(this->length), digits.value_or(this->digits),
            symbols.value_or(this->symbols), uppercase.value_or(this->uppercase)};
}

int _randomBelow(int n)
{
    // For n = 10, 256 % 10 = 6, so bytes 250–255 are drawn again and 0–249 map evenly onto 0–9.
    const int limit = 256 - (256 % n);
    return byteBelow(limit) % n;
}

QString generatePassword(const GeneratorOptions &options)
{
    switch (options.mode) {
    case GeneratorMode::password: return passwordMode(options);
    case GeneratorMode::pronounceable: return pronounceableMode(options);
    case GeneratorMode::pin: return pinMode(options);
    }
    return {};
}

} // namespace tavlik
