#include "core/crypto/bytes.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavlik {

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
    if (text->isDetached())
        sodium_memzero(text->data(), size_t(text->size()) * sizeof(QChar));
    else
        *text = QString();
}

QByteArray concatBytes(std::initializer_list<QByteArrayView> parts)
{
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

std::optional<QByteArray> decodeBase64(QStringView text)
{
    // Envelopes and blobs are ciphertext, so a fast decoder will do; the
    // length check makes padding mandatory.
    if (text.size() % 4 != 0)
        return std::nullopt;
    const QByteArray ascii = text.toLatin1();
    if (ascii.size() != text.size())
        return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(ascii, QByteArray::Base64Encoding
                                                            | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return std::move(*result);
}

QString encodeBase64(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.toByteArray().toBase64());
}

SecretBytes::SecretBytes(qsizetype size) : bytes_(size, '\0') {}

SecretBytes::SecretBytes(QByteArray &&bytes) noexcept : bytes_(std::move(bytes)) {}

SecretBytes::SecretBytes(SecretBytes &&other) noexcept : bytes_(std::move(other.bytes_)) {}

SecretBytes &SecretBytes::operator=(SecretBytes &&other) noexcept
{
    if (this != &other) {
        wipe();
        bytes_ = std::move(other.bytes_);
    }
    return *this;
}

SecretBytes::~SecretBytes() { wipe(); }

SecretBytes SecretBytes::copyOf(QByteArrayView bytes)
{
    return SecretBytes(QByteArray(bytes.data(), bytes.size()));
}

bool SecretBytes::operator==(const SecretBytes &other) const
{
    return size() == other.size()
        && (isEmpty() || sodium_memcmp(data(), other.data(), size_t(size())) == 0);
}

} // namespace tavlik
