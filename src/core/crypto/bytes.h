#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <initializer_list>
#include <optional>

namespace tavlik {

// Makes sure libsodium is initialised; cheap after the first call.
void ensureSodium();

// `length` bytes from the operating system's secure random generator.
QByteArray randomBytes(qsizetype length);

// One byte from the secure random generator.
quint8 randomByte();

// Overwrites every byte of `buffer` with zero, keeping its length; nullptr does
// nothing. The storage is wiped in place even when other QByteArray copies
// share it, so no copy keeps the secret.
void zeroBytes(QByteArray *buffer);

// Wipes text that held a secret (a password, a recovery key) when this
// QString is its only holder; text still shared with others (a value handed to
// a store, say) is only released, since the other holders still need it.
void zeroString(QString *text);

// Wipes the text's storage in place, for every QString that shares it: for a
// secret whose every copy must die at once (decrypted items on lock).
void zeroStringEverywhere(QString *text);

// The parts joined in order into one new buffer.
QByteArray concatBytes(std::initializer_list<QByteArrayView> parts);

// Strict standard base64 ("+/" alphabet, "=" padding required, no blanks);
// nothing when the text is not exactly that.
std::optional<QByteArray> decodeBase64(QStringView text);
std::optional<QByteArray> decodeBase64(QByteArrayView text);
// Standard base64 with padding.
QString encodeBase64(QByteArrayView bytes);

// Owns a secret (a key, a password as bytes, an opened plaintext) and wipes it
// when destroyed or overwritten, so that every path out of a scope, success or
// failure, leaves zeros behind. Move-only: copy() makes a deliberate copy.
// Long-lived keys are also locked in memory (lockInMemory), so they are never
// written to swap; short-lived secrets are not, as a lock costs two system
// calls and an unlock opens thousands of them.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(qsizetype size);
    explicit SecretBytes(QByteArray &&bytes) noexcept;
    SecretBytes(SecretBytes &&other) noexcept;
    SecretBytes &operator=(SecretBytes &&other) noexcept;
    SecretBytes(const SecretBytes &) = delete;
    SecretBytes &operator=(const SecretBytes &) = delete;
    ~SecretBytes();

    static SecretBytes copyOf(QByteArrayView bytes);
    // Keeps the storage out of swap while this secret owns it, as far as the
    // process's memory-lock limit allows (beyond it, it stays unlocked and is
    // still wiped). Locking works on whole pages: releasing one secret unlocks
    // pages it shares with a neighbour. Copies of a locked secret are locked.
    void lockInMemory() noexcept;
    SecretBytes copy() const;

    qsizetype size() const { return bytes_.size(); }
    bool isEmpty() const { return bytes_.isEmpty(); }
    // Writable storage of this secret's own (storage shared with other holders
    // is copied first, and the lock moves with it).
    unsigned char *data();
    const unsigned char *data() const { return reinterpret_cast<const unsigned char *>(bytes_.constData()); }
    QByteArrayView view() const { return QByteArrayView(bytes_); }
    operator QByteArrayView() const { return view(); }

    // Zeros in place; the length stays.
    void wipe() { zeroBytes(&bytes_); }

    // Constant-time comparison.
    bool operator==(const SecretBytes &other) const;

private:
    // Locks the storage when it is ours to write (never raw data) and not empty.
    void lockStorage() noexcept;
    // Unlocks the storage without touching its bytes.
    void unlockStorage() noexcept;
    // Zeros the storage in place and unlocks it.
    void release() noexcept;

    QByteArray bytes_;
    bool locked_ = false;
};

} // namespace tavlik
