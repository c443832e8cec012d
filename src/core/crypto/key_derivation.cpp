#include "core/crypto/key_derivation.h"

#include <QCoroFuture>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <argon2.h>
#include <sodium.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace tavlik {

namespace {

constexpr qsizetype kKeyLength = 32;

// Inputs copied in for the worker; both secrets are wiped when the job dies,
// whichever thread drops the last reference.
struct Argon2Job {
    SecretBytes password;
    QByteArray salt;
    int m = 0, t = 0, p = 0;
    SecretBytes tag{kKeyLength};
    int status = ARGON2_OK;
};

uint32_t costOrZero(int value) { return value > 0 ? uint32_t(value) : 0u; }

// Argon2's memory comes in transparent huge pages where the system allows
// them: a 64 MiB derivation otherwise takes 16,384 page faults, a large share
// of its time on virtual machines. libargon2 wipes the block before it hands
// it back, and unmapping returns it to the system at once.
constexpr size_t kHugePage = size_t(2) << 20;

int mapArgon2Memory(uint8_t **memory, size_t size)
{
    const size_t span = size + kHugePage;
    void *mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return ARGON2_MEMORY_ALLOCATION_ERROR;
    // Keep only a huge-page-aligned window of `size` bytes.
    const auto start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + kHugePage - 1) & ~(uintptr_t(kHugePage) - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    // Blocks are 1 KiB: the tail starts at the next page boundary.
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t window = (size + page - 1) / page * page;
    const size_t tail = span - (aligned - start) - window;
    if (tail > 0)
        munmap(reinterpret_cast<void *>(aligned + window), tail);
    madvise(reinterpret_cast<void *>(aligned), size, MADV_HUGEPAGE);
    *memory = reinterpret_cast<uint8_t *>(aligned);
    return ARGON2_OK;
}

void unmapArgon2Memory(uint8_t *memory, size_t size) { munmap(memory, size); }

// The bytes libargon2 asks for with m KiB over p lanes: at least 8 blocks per
// lane, rounded down to 4 segments per lane.
size_t argon2MemoryBytes(int m, int p)
{
    const size_t lanes = size_t(p);
    const size_t blocks = std::max(size_t(m), 8 * lanes);
    constexpr size_t kBlockBytes = 1024; // Argon2's block
    return blocks / (4 * lanes) * 4 * lanes * kBlockBytes;
}

// One block mapped ahead of a derivation and faulted in by a thread of its own.
class PreparedBlock {
public:
    void prepare(size_t size)
    {
        const std::lock_guard lock(mutex_);
        if (memory_)
            return;
        uint8_t *memory = nullptr;
        if (mapArgon2Memory(&memory, size) != ARGON2_OK)
            return;
        stop_ = false;
        try {
            toucher_ = std::thread([this, memory, size] {
                static const size_t page = size_t(sysconf(_SC_PAGESIZE));
                volatile uint8_t *bytes = memory;
                for (size_t at = 0; at < size && !stop_.load(std::memory_order_relaxed); at += page)
                    bytes[at] = 0;
            });
        } catch (const std::system_error &) {
            unmapArgon2Memory(memory, size); // no thread to spare: the derivation maps its own
            return;
        }
        memory_ = memory;
        size_ = size;
    }

    bool waiting()
    {
        const std::lock_guard lock(mutex_);
        return memory_ != nullptr;
    }

    // The block when it has this size (once faulted in); nothing otherwise,
    // and a block of another size is given back at once.
    uint8_t *take(size_t size)
    {
        const std::lock_guard lock(mutex_);
        if (!memory_)
            return nullptr;
        if (size != size_) {
            stop_ = true;
            toucher_.join();
            unmapArgon2Memory(std::exchange(memory_, nullptr), size_);
            return nullptr;
        }
        toucher_.join();
        ++taken_;
        return std::exchange(memory_, nullptr);
    }

    int taken()
    {
        const std::lock_guard lock(mutex_);
        return taken_;
    }

private:
    std::mutex mutex_;
    int taken_ = 0;
    uint8_t *memory_ = nullptr; // with a joinable toucher_ whenever set
    size_t size_ = 0;
    std::atomic<bool> stop_{false};
    std::thread toucher_;
};

// Never destroyed: a derivation may still ask for memory while the process
// exits (the app closed during an unlock); an unused block goes with the
// process.
PreparedBlock &preparedBlock()
{
    static PreparedBlock *const block = new PreparedBlock;
    return *block;
}

int takeOrMapArgon2Memory(uint8_t **memory, size_t size)
{
    if (uint8_t *prepared = preparedBlock().take(size)) {
        *memory = prepared;
        return ARGON2_OK;
    }
    return mapArgon2Memory(memory, size);
}

} // namespace

void prepareKdfMemory(const KdfParams &params)
{
    if (params.algo != QLatin1StringView("argon2id"))
        return;
    try {
        params.requireWithinBounds();
    } catch (const KdfException &) {
        return;
    }
    preparedBlock().prepare(argon2MemoryBytes(params.m, params.p));
}

namespace detail {

int argon2idBlocking(QByteArrayView password, QByteArrayView salt, int m, int t, int p, SecretBytes &out,
                     QByteArrayView secret, QByteArrayView ad)
{
    out = SecretBytes(kKeyLength);
    // libargon2 never writes through these pointers without the clear flags.
    auto bytes = [](QByteArrayView v) { return reinterpret_cast<uint8_t *>(const_cast<char *>(v.data())); };
    argon2_context ctx{};
    ctx.out = out.data();
    ctx.outlen = uint32_t(kKeyLength);
    ctx.pwd = bytes(password);
    ctx.pwdlen = uint32_t(password.size());
    ctx.salt = bytes(salt);
    ctx.saltlen = uint32_t(salt.size());
    ctx.secret = secret.isEmpty() ? nullptr : bytes(secret);
    ctx.secretlen = uint32_t(secret.size());
    ctx.ad = ad.isEmpty() ? nullptr : bytes(ad);
    ctx.adlen = uint32_t(ad.size());
    ctx.t_cost = costOrZero(t);
    ctx.m_cost = costOrZero(m);
    ctx.lanes = costOrZero(p);
    ctx.threads = uint32_t(std::clamp(std::min(p, QThread::idealThreadCount()), 1, 255));
    ctx.version = ARGON2_VERSION_13;
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    ctx.allocate_cbk = takeOrMapArgon2Memory;
    ctx.free_cbk = unmapArgon2Memory;
    const int status = argon2_ctx(&ctx, Argon2_id);
    if (status != ARGON2_OK)
        out.wipe();
    return status;
}

bool kdfMemoryPrepared() { return preparedBlock().waiting(); }

int kdfMemoryBlocksTaken() { return preparedBlock().taken(); }

} // namespace detail

SecretBytes normalizePassword(const QString &text)
{
    QString normalized = text.normalized(QString::NormalizationForm_KC);
    SecretBytes bytes(normalized.toUtf8());
    if (!normalized.isSharedWith(text))
        zeroString(&normalized);
    return bytes;
}

QCoro::Task<SecretBytes> argon2id(KdfParams params, QByteArrayView password, QByteArrayView salt)
{
    if (params.algo != QLatin1StringView("argon2id"))
        throw KdfException(QStringLiteral("unsupported kdf ") + params.algo);
    params.requireWithinBounds(); // before a worker is taken: it cannot be cancelled

    auto job = std::make_shared<Argon2Job>();
    job->password = SecretBytes::copyOf(password);
    job->salt = salt.toByteArray();
    job->m = params.m;
    job->t = params.t;
    job->p = params.p;

    // Bound to a local first: GCC 12 destroys a closure created inside a
    // co_await expression twice.
    QFuture<void> done = QtConcurrent::run([job] {
        QThread::currentThread()->setObjectName(QStringLiteral("norvask-argon2id"));
        job->status = detail::argon2idBlocking(job->password, job->salt, job->m, job->t, job->p, job->tag);
        job->password.wipe();
    });
    co_await done;

    if (job->status != ARGON2_OK)
        throw KdfException(QStringLiteral("argon2id failed: ") + QString::fromUtf8(argon2_error_message(job->status)));
    co_return std::move(job->tag);
}

QCoro::Task<SecretBytes> hkdfSha256(QByteArrayView inputKey, QString label)
{
    ensureSodium();
    // Extract: an empty salt is the RFC's default of one hash length of zeros.
    const unsigned char zeroSalt[crypto_auth_hmacsha256_KEYBYTES] = {};
    SecretBytes prk(crypto_auth_hmacsha256_BYTES);
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, zeroSalt, sizeof zeroSalt);
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char *>(inputKey.data()),
                                  size_t(inputKey.size()));
    crypto_auth_hmacsha256_final(&state, prk.data());

    // Expand to one block: T(1) = HMAC(PRK, info || 0x01).
    const QByteArray info = label.toUtf8();
    const unsigned char counter = 1;
    SecretBytes okm(kKeyLength);
    crypto_auth_hmacsha256_init(&state, prk.data(), size_t(prk.size()));
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char *>(info.constData()),
                                  size_t(info.size()));
    crypto_auth_hmacsha256_update(&state, &counter, 1);
    crypto_auth_hmacsha256_final(&state, okm.data());
    sodium_memzero(&state, sizeof state);
    co_return okm;
}

QCoro::Task<MasterKeys> deriveMasterKeys(QByteArray salt, QString password, KdfParams params)
{
    const SecretBytes passwordBytes = normalizePassword(password);
    const SecretBytes masterKey = co_await argon2id(params, passwordBytes, salt);
    MasterKeys keys;
    keys.authKey = co_await hkdfSha256(masterKey, QString::fromLatin1(hkdfLabels::auth));
    keys.wrapKey = co_await hkdfSha256(masterKey, QString::fromLatin1(hkdfLabels::wrap));
    co_return keys;
}

} // namespace tavlik
