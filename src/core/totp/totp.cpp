/*
 * Makes time-based one-time codes from base32 secrets and prepares those secrets for storage.
 * normalizeTotpSecret takes either an otpauth link or a typed key and checks it by decoding. It
 * returns text that base32Decode reads again on each totpNow call. totpNow turns the clock into a
 * 30-second step counter, and _hotp turns the decoded key and that counter into six digits.
 */
#include "core/totp/totp.h"

#include <QMessageAuthenticationCode>
#include <QUrl>
#include <QUrlQuery>
#include <QtEndian>

namespace tavlik {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr int kPeriod = 30;

// Finds a symbol's 5-bit value by its index in kAlphabet. Lower-case letters are not found, so
// callers upper-case the text first.
int valueOf(QChar c)
{
    for (int i = 0; i < 32; ++i)
        if (c == QLatin1Char(kAlphabet[i]))
            return i;
    return -1;
}

// The "secret" parameter of an otpauth link, read from the query alone (after
// the first "?", up to a "#"): sites print labels and issuers with blanks,
// which no URL parser accepts, and only the secret is used.
QString linkSecret(const QString &link)
{
    const qsizetype start = link.indexOf(u'?');
    if (start < 0)
        return {};
    // FullyDecoded turns percent escapes in the secret into plain characters.
    const QUrlQuery query(link.mid(start + 1).section(u'#', 0, 0));
    return query.queryItemValue(QStringLiteral("secret"), QUrl::FullyDecoded);
}

QString withoutBlanksAndHyphens(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!c.isSpace() && c != u'-')
            out += c;
    return out;
}

} // namespace

// "123456" becomes "123 456".
QString TotpCode::grouped() const { return code.size() == 6 ? code.left(3) + u' ' + code.right(3) : code; }

QByteArray base32Decode(const QString &text)
{
    QString symbols = withoutBlanksAndHyphens(text.toUpper());
    // Only trailing padding is dropped; an "=" anywhere else fails below as invalid base32.
    while (symbols.endsWith(u'='))
        symbols.chop(1);
    if (symbols.isEmpty())
        throw TotpException(QStringLiteral("empty secret"));
    QByteArray out;
    out.reserve(symbols.size() * 5 / 8);
    quint32 buffer = 0;
    int pending = 0;
    for (const QChar c : std::as_const(symbols)) {
        const int value = valueOf(c);
        if (value < 0)
            throw TotpException(QStringLiteral("invalid base32"));
        // Each symbol adds 5 bits, and a byte is taken once 8 are pending. Bits shifted out of the
        // 32-bit buffer are no longer needed. For "MY", 12 then 24 give buffer 408 with 10 bits,
        // so one byte, 408>>2 = 102, and the 2 leftover bits are dropped.
        buffer = (buffer << 5) | quint32(value);
        pending += 5;
        if (pending >= 8) {
            pending -= 8;
            out.append(char((buffer >> pending) & 0xFF));
        }
    }
    return out;
}

QString base32Encode(const QByteArray &bytes)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QString out;
    out.reserve((bytes.size() * 8 + 4) / 5);
    quint32 buffer = 0;
    int pending = 0;
    for (const char byte : bytes) {
        buffer = (buffer << 8) | quint8(byte);
        pending += 8;
        while (pending >= 5) {
            pending -= 5;
            out.append(QLatin1Char(kAlphabet[(buffer >> pending) & 0x1F]));
        }
    }
    // Leftover bits are shifted up with zero fill. One byte leaves 3 bits after its first symbol,
    // which become a second symbol; no padding is added.
    if (pending > 0)
        out.append(QLatin1Char(kAlphabet[(buffer << (5 - pending)) & 0x1F]));
    return out;
}

QString normalizeTotpSecret(const QString &input)
{
    const QString text = input.trimmed();
    if (text.startsWith(QLatin1StringView("otpauth://"))) {
        const QString secret = linkSecret(text);
        if (secret.isEmpty())
            throw TotpException(QStringLiteral("missing secret"));
        // Decoded only so that a bad secret throws; the result is discarded, and the link's secret
        // is stored just upper-cased.
        base32Decode(secret);
        return secret.toUpper();
    }
    base32Decode(text);
    // Trailing "=" padding stays in the stored key; base32Decode strips it again whenever a code
    // is made.
    return withoutBlanksAndHyphens(text.toUpper());
}

QString _hotp(const QByteArray &key, quint64 counter)
{
    char message[8];
    qToBigEndian(counter, message);
    const QByteArray h = QMessageAuthenticationCode::hash(QByteArray(message, 8), key, QCryptographicHash::Sha1);
    // The low 4 bits of the last of the 20 digest bytes pick an offset from 0 to 15. The four
    // bytes starting there, with the top bit cleared, form a 31-bit value, and its last six
    // decimal digits are the code.
    const int offset = quint8(h[19]) & 0x0F;
    const quint32 value = (quint32(quint8(h[offset]) & 0x7F) << 24) | (quint32(quint8(h[offset + 1])) << 16) |
                          (quint32(quint8(h[offset + 2])) << 8) | quint32(quint8(h[offset + 3]));
    return QStringLiteral("%1").arg(value % 1000000, 6, 10, QChar(u'0'));
}

TotpCode totpNow(const QString &key, const Clock &clock)
{
    using namespace std::chrono;
    // Counts whole seconds since the epoch. At 59 s the counter is 1 with 1 second remaining; at
    // 60 s it is 2 with 30 remaining.
    const qint64 seconds = duration_cast<milliseconds>(clock.now().time_since_epoch()).count() / 1000;
    // The key is decoded on every call, so a bad stored key throws TotpException here.
    const QByteArray bytes = base32Decode(key);
    return {_hotp(bytes, quint64(seconds / kPeriod)), int(kPeriod - seconds % kPeriod), kPeriod};
}

} // namespace tavlik
