/*
 * Reads or makes the 32-byte server key file, derives keyed hashes from it, and makes random
 * tokens, six-digit codes and Argon2id hashes of secrets. loadOrCreate() first tries to create the
 * file exclusively, then reads it back, trying again while it holds fewer than 32 bytes, so each
 * caller ends up with the key that is on disk. keyed() and keyedBytes() compute HMAC-SHA256 over
 * the purpose, a colon and the text, so one text gives a different hash for each purpose.
 */
#include "secrets.h"

#include "core/crypto/bytes.h"
#include "core/errors.h"
#include "core/private_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QThread>

#include <argon2.h>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <stdexcept>

namespace tavlik::server {

namespace {

constexpr qsizetype kKeyLength = 32;

// The whole file, never through a symbolic link.
QByteArray readKeyFile(const QString &path)
{
    const int fd = openPrivateFile(path, O_RDONLY);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        throw std::runtime_error("cannot read the server key " + path.toStdString());
    // One byte more than a key, so a longer file shows up as damaged instead of being cut down to
    // 32 bytes.
    return file.read(kKeyLength + 1);
}

} // namespace

ServerKey ServerKey::loadOrCreate(const QString &path, bool create)
{
    ServerKey key;
    if (!create && !QFileInfo::exists(path))
        throw std::runtime_error("the key file " + path.toStdString() +
                                 " does not exist (make one: head -c 32 /dev/urandom > FILE; chmod 600 FILE)");
    // Made with O_EXCL: of two instances starting at once, one writes the
    // key and both read that one.
    try {
        // Without `create`, this IoError skips writing and goes to the read below, the same way as
        // when the file exists already.
        if (!create)
            throw IoError(QString());
        // O_EXCL fails when the file exists, so an existing key is never overwritten.
        const int fd = openPrivateFile(path, O_WRONLY | O_CREAT | O_EXCL);
        QFile file;
        const QByteArray fresh = randomBytes(kKeyLength);
        // Flushed and synced before anyone reads it, so a key once read is the one on disk.
        if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) || file.write(fresh) != kKeyLength ||
            !file.flush() || ::fsync(fd) != 0)
            throw std::runtime_error("cannot write the server key " + path.toStdString());
    } catch (const IoError &) {
        // there is one already
    }
    // Another instance may be writing it this very moment.
    for (int attempt = 0; attempt < 50; ++attempt) {
        key.key_ = readKeyFile(path);
        // A short read means another instance created the file but has not finished writing it:
        // wait 20 ms, up to 50 times, about one second.
        if (key.key_.size() >= kKeyLength)
            break;
        QThread::msleep(20);
    }
    // Exactly 32 bytes: fewer after all tries, or 33 read (a longer file), both throw.
    if (key.key_.size() != kKeyLength)
        throw std::runtime_error("the server key " + path.toStdString() + " is damaged");
    return key;
}

QByteArray ServerKey::keyedBytes(const char *purpose, const QByteArray &text) const
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, key_);
    // Purpose "x" with text "y" gives the MAC of "x:y".
    mac.addData(purpose);
    mac.addData(":", 1);
    mac.addData(text);
    return mac.result();
}

QString ServerKey::keyed(const char *purpose, const QByteArray &text) const
{
    return QString::fromLatin1(keyedBytes(purpose, text).toHex());
}

QString randomToken()
{
    return QString::fromLatin1(
        randomBytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// randombytes_uniform gives 0 to 999999 without modulo bias; the padding keeps six digits, 4217
// becoming "004217".
QString randomCode() { return QStringLiteral("%1").arg(randombytes_uniform(1000000), 6, 10, QChar(u'0')); }

QString hashSecret(const QByteArray &secret, const HashCost &cost)
{
    // A fresh 16-byte salt each time, so the same secret never gives the same string twice.
    const QByteArray salt = randomBytes(16);
    const size_t length = argon2_encodedlen(uint32_t(cost.timeCost), uint32_t(cost.memoryKiB), uint32_t(cost.lanes),
                                            uint32_t(salt.size()), 32, Argon2_id);
    QByteArray encoded(qsizetype(length), '\0');
    const int result = argon2id_hash_encoded(uint32_t(cost.timeCost), uint32_t(cost.memoryKiB), uint32_t(cost.lanes),
                                             secret.constData(), size_t(secret.size()), salt.constData(),
                                             size_t(salt.size()), 32, encoded.data(), length);
    if (result != ARGON2_OK)
        throw std::runtime_error(argon2_error_message(result));
    return QString::fromLatin1(encoded.constData()); // up to the terminating zero
}

bool checkSecret(const QByteArray &secret, const QString &encoded)
{
    const QByteArray text = encoded.toLatin1();
    // The salt and cost are read back from the encoded string, so hashes made with an older
    // HashCost still check.
    return argon2id_verify(text.constData(), secret.constData(), size_t(secret.size())) == ARGON2_OK;
}

} // namespace tavlik::server
