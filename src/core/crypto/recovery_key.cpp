#include "core/crypto/recovery_key.h"

namespace tavlik {

namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
// 256 bits at 5 per symbol need 52 symbols: 51 carry 255 bits, and the last carries the final bit
// followed by four zero bits.
constexpr int kSymbols = 52;
constexpr int kGroup = 4;

int symbolValue(QChar c)
{
    for (int i = 0; i < 32; ++i)
        if (c == QLatin1Char(kAlphabet[i]))
            return i;
    return -1;
}

// What a person may type between or around the symbols.
bool isSeparator(QChar c) { return c.isSpace() || c == QChar(0xFEFF) || c == u'-' || c == u'_'; }

} // namespace

SecretBytes newRecoveryKey() { return SecretBytes(randomBytes(kRecoveryKeyLength)); }

QString formatRecoveryKey(QByteArrayView key)
{
    if (key.size() != kRecoveryKeyLength)
        throw InvalidArgument(QStringLiteral("recovery key must be 32 bytes"));

    QString text;
    // 52 symbols plus 12 hyphens, one between each pair of the 13 groups, make 64 characters.
    text.reserve(kSymbols + kSymbols / kGroup - 1);
    unsigned accumulator = 0;
    int bits = 0;
    int symbols = 0;
    auto put = [&](unsigned value) {
        if (symbols > 0 && symbols % kGroup == 0)
            text += u'-';
        text += QLatin1Char(kAlphabet[value & 31u]);
        ++symbols;
    };
    for (const char byte : key) {
        // Bits enter on the right; the loop emits the top 5 at a time and the mask keeps fewer
        // than 5, so the accumulator never holds more than 12 bits.
        accumulator = (accumulator << 8) | quint8(byte);
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            put(accumulator >> bits);
        }
        accumulator &= (1u << bits) - 1;
    }
    // After 32 bytes one bit remains; shifting it left by 4 puts it at the top of the last symbol.
    if (bits > 0)
        put(accumulator << (5 - bits));
    return text;
}

SecretBytes parseRecoveryKey(const QString &text)
{
    // Upper-casing first lets lower-case letters, including o, i and l, pass through the
    // substitutions below.
    QString upper = text.toUpper();
    QString symbols;
    for (const QChar c : std::as_const(upper)) {
        if (isSeparator(c))
            continue;
        if (c == u'O')
            symbols += u'0';
        else if (c == u'I' || c == u'L')
            symbols += u'1';
        else
            symbols += c;
    }
    // The copy is wiped only when toUpper did not hand back the caller's own storage, so the
    // caller's string is never altered.
    if (!upper.isSharedWith(text))
        zeroString(&upper);
    // Wiped on every way out, like the key itself.
    struct Wipe {
        QString *text;
        ~Wipe() { zeroString(text); }
    } wipeSymbols{&symbols};

    if (symbols.size() != kSymbols)
        throw RecoveryKeyFormatException(
            QStringLiteral("expected %1 symbols, got %2").arg(kSymbols).arg(symbols.size()));

    SecretBytes key(kRecoveryKeyLength);
    unsigned accumulator = 0;
    int bits = 0;
    qsizetype written = 0;
    for (const QChar c : std::as_const(symbols)) {
        const int value = symbolValue(c);
        if (value < 0)
            throw RecoveryKeyFormatException(QStringLiteral("invalid symbol"));
        accumulator = (accumulator << 5) | unsigned(value);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            // A byte is written whenever 8 bits gather; 52 symbols give 260 bits, so exactly 32
            // bytes are written and 4 bits stay in the accumulator.
            key.data()[written++] = quint8(accumulator >> bits);
            accumulator &= (1u << bits) - 1;
        }
    }
    // Those 4 leftover bits must be the zeros formatRecoveryKey appends, so each key has one
    // accepted spelling apart from case, separators and look-alikes.
    if (accumulator != 0)
        throw RecoveryKeyFormatException(QStringLiteral("bad trailing bits"));
    return key;
}

} // namespace tavlik
