/*
 * Provides random bytes from libsodium, in-place wiping of QByteArray and QString storage, byte
 * concatenation, a strict table-driven base64 decoder and the SecretBytes owner. SecretBytes pairs
 * a QByteArray with a lock flag: the lock follows the storage through moves, detaches and copies.
 * release() is the single path by which a secret's bytes are zeroed before the object goes.
 * Functions here that call into libsodium for randomness call ensureSodium() first.
 */
#include "core/crypto/bytes.h"

#include <sodium.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <utility>

namespace tavlik {

// The static's initialiser runs once even when threads call this together, so sodium_init is
// called a single time; a failure aborts the process instead of returning.
void ensureSodium()
{
    static const bool ready = [] {
        if (sodium_init() < 0) {
            std::fputs("tavlik: libsodium could not be initialised\n", stderr);
            std::abort();
        }
        return true;
    }();
    (void)ready;
}

QByteArray randomBytes(qsizetype length)
{
    ensureSodium();
    QByteArray out(length, Qt::Uninitialized);
    // A length of zero leaves an empty array and skips the generator.
    if (length > 0)
        randombytes_buf(out.data(), size_t(length));
    return out;
}

quint8 randomByte()
{
    ensureSodium();
    quint8 byte = 0;
    randombytes_buf(&byte, 1);
    return byte;
}

void zeroBytes(QByteArray *buffer)
{
    if (!buffer || buffer->isEmpty())
        return;
    // isMutable is false for raw data the array does not own, where writing through constData
    // would touch memory it does not own; data() then detaches into a private copy, which is wiped
    // instead.
    if (buffer->data_ptr().isMutable()) {
        // Owned storage: wipe it where it is, whoever else shares it.
        sodium_memzero(const_cast<char *>(buffer->constData()), size_t(buffer->size()));
    } else {
        // Raw data we do not own: detach and wipe our own copy.
        sodium_memzero(buffer->data(), size_t(buffer->size()));
    }
}

void zeroString(QString *text)
{
    if (!text || text->isEmpty())
        return;
    // Text shared with other QStrings is only dropped, because wiping it would change the value
    // those other holders still read.
    if (text->isDetached())
        sodium_memzero(text->data(), size_t(text->size()) * sizeof(QChar));
    else
        *text = QString();
}

void zeroStringEverywhere(QString *text)
{
    if (!text || text->isEmpty())
        return;
    if (text->data_ptr().isMutable())
        sodium_memzero(const_cast<QChar *>(text->constData()), size_t(text->size()) * sizeof(QChar));
    else
        *text = QString(); // static text (a literal): nothing of ours to wipe
}

QByteArray concatBytes(std::initializer_list<QByteArrayView> parts)
{
    // Sizes are summed first so the result is allocated once; parts of 3, 0 and 5 bytes give an
    // 8-byte buffer, and the empty part skips memcpy while advancing the cursor by zero.
    qsizetype total = 0;
    for (const QByteArrayView &part : parts)
        total += part.size();
    QByteArray out(total, Qt::Uninitialized);
    char *cursor = out.data();
    for (const QByteArrayView &part : parts) {
        if (!part.isEmpty())
            std::memcpy(cursor, part.data(), size_t(part.size()));
        cursor += part.size();
    }
    return out;
}

namespace {

// Value of each base64 symbol; -1 for anything else (including "=").
constexpr std::array<qint8, 128> kBase64Values = [] {
    std::array<qint8, 128> table{};
    table.fill(-1);
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        table[size_t(alphabet[i])] = qint8(i);
    return table;
}();

// Anything at 128 or above maps to -1, so the 128-entry table is never indexed out of range.
int base64Value(char16_t c) { return c < 128 ? kBase64Values[c] : -1; }

template<typename Char>
std::optional<QByteArray> decodeBase64Of(const Char *in, qsizetype length)
{
    // Envelopes and blobs are ciphertext, so a plain table decoder will do
    // (vaults decode megabytes of it at unlock). Padding is mandatory.
    if (length % 4 != 0)
        return std::nullopt;
    // Padding is counted only from the last two characters; an "=" anywhere else fails the lookup.
    // For "QQ==", length 4 and padding 2 give 4/4*3-2 = 1 byte; a = b = 16 give quad 0x410000 and
    // the single byte 0x41.
    qsizetype padding = 0;
    if (length > 0 && in[length - 1] == '=')
        padding = (length > 1 && in[length - 2] == '=') ? 2 : 1;
    QByteArray out(length / 4 * 3 - padding, Qt::Uninitialized);
    char *cursor = out.data();
    for (qsizetype i = 0; i < length; i += 4) {
        const bool last = i + 4 == length;
        const int a = base64Value(in[i]), b = base64Value(in[i + 1]);
        // In the final quad the padded positions count as 0 so that they pass the sign test; the
        // bytes they would fill are not written.
        const int c = (last && padding == 2) ? 0 : base64Value(in[i + 2]);
        const int d = (last && padding >= 1) ? 0 : base64Value(in[i + 3]);
        // The OR of the four values is negative exactly when any lookup returned -1.
        if ((a | b | c | d) < 0)
            return std::nullopt;
        const quint32 quad = (quint32(a) << 18) | (quint32(b) << 12) | (quint32(c) << 6) | quint32(d);
        *cursor++ = char(quad >> 16);
        // Each quad yields three bytes, except the last, which yields one with two "=" and two
        // with one.
        if (!last || padding < 2)
            *cursor++ = char(quad >> 8);
        if (!last || padding < 1)
            *cursor++ = char(quad);
    }
    return out;
}

} // namespace

std::optional<QByteArray> decodeBase64(QStringView text)
{
    return decodeBase64Of(reinterpret_cast<const char16_t *>(text.data()), text.size());
}

std::optional<QByteArray> decodeBase64(QByteArrayView text)
{
    // Bytes are read as unsigned char, so one of 0x80 or above stays positive and is rejected by
    // base64Value instead of becoming a negative index.
    return decodeBase64Of(reinterpret_cast<const unsigned char *>(text.data()), text.size());
}

QString encodeBase64(QByteArrayView bytes) { return QString::fromLatin1(bytes.toByteArray().toBase64()); }

SecretBytes::SecretBytes(qsizetype size) : bytes_(size, '\0') {}

SecretBytes::SecretBytes(QByteArray &&bytes) noexcept : bytes_(std::move(bytes)) {}

// The moved-from secret gives up its lock flag, so its destructor does not unlock pages that now
// belong to this object.
SecretBytes::SecretBytes(SecretBytes &&other) noexcept
    : bytes_(std::move(other.bytes_)),
      locked_(std::exchange(other.locked_, false))
{}

SecretBytes &SecretBytes::operator=(SecretBytes &&other) noexcept
{
    if (this != &other) {
        // The current secret is zeroed and unlocked before its storage is replaced.
        release();
        bytes_ = std::move(other.bytes_);
        locked_ = std::exchange(other.locked_, false);
    }
    return *this;
}

SecretBytes::~SecretBytes() { release(); }

unsigned char *SecretBytes::data()
{
    // Storage shared with other QByteArrays is unlocked without wiping, since the others still
    // read it; detach() copies it into storage of this object's own, which is locked again when
    // the old storage was.
    if (!bytes_.isDetached()) {
        const bool wasLocked = locked_;
        unlockStorage(); // the shared storage stays with its other holders
        bytes_.detach();
        if (wasLocked)
            lockStorage();
    }
    return reinterpret_cast<unsigned char *>(bytes_.data());
}

SecretBytes SecretBytes::copy() const
{
    SecretBytes copied = copyOf(view());
    // copyOf yields an unlocked secret, so the lock is applied here to keep copies of a locked
    // secret locked too.
    if (locked_)
        copied.lockInMemory();
    return copied;
}

void SecretBytes::lockInMemory() noexcept
{
    if (!locked_)
        lockStorage();
}

// locked_ takes the result of sodium_mlock, so a failed lock leaves the flag false.
void SecretBytes::lockStorage() noexcept
{
    // Best effort: beyond RLIMIT_MEMLOCK the secret is only wiped.
    if (!bytes_.isEmpty() && bytes_.data_ptr().isMutable())
        locked_ = sodium_mlock(const_cast<char *>(bytes_.constData()), size_t(bytes_.size())) == 0;
}

void SecretBytes::unlockStorage() noexcept
{
    // The flag is cleared before munlock, so a second call unlocks nothing.
    if (std::exchange(locked_, false))
        ::munlock(bytes_.constData(), size_t(bytes_.size()));
}

void SecretBytes::release() noexcept
{
    // A locked buffer is zeroed by sodium_munlock itself, an unlocked one by wipe(); either way
    // the length stays and locked_ ends false.
    if (std::exchange(locked_, false))
        sodium_munlock(const_cast<char *>(bytes_.constData()), size_t(bytes_.size())); // zeros, then unlocks
    else
        wipe();
}

SecretBytes SecretBytes::copyOf(QByteArrayView bytes) { return SecretBytes(QByteArray(bytes.data(), bytes.size())); }

bool SecretBytes::operator==(const SecretBytes &other) const
{
    // Sizes are compared openly. Only equal-length secrets have their bytes compared with
    // sodium_memcmp, and two empty secrets are equal without any byte comparison.
    return size() == other.size() && (isEmpty() || sodium_memcmp(data(), other.data(), size_t(size())) == 0);
}

} // namespace tavlik
