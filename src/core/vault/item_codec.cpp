#include "core/vault/item_codec.h"

#include "core/crypto/bytes.h"
#include "core/crypto/seal.h"
#include "core/json_fields.h"

#include <QCoroFuture>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <memory>

namespace tavlik {

QCoro::Task<QString> encryptItem(QByteArrayView vaultKey, QString id, ItemData item)
{
    const SecretBytes itemKey(randomBytes(kSealKeyLength));
    const QString sealedKey = co_await seal(vaultKey, itemKey, SealAad::itemKey(id));
    const QString sealedItem = co_await sealJson(itemKey, item.toJson(), SealAad::item(id));
    Json blob = Json::object();
    blob["k"] = toStd(sealedKey);
    blob["c"] = toStd(sealedItem);
    const std::string text = dumpJson(blob);
    co_return encodeBase64(QByteArrayView(text.data(), qsizetype(text.size())));
}

QCoro::Task<ItemData> decryptItem(QByteArrayView vaultKey, QString id, QString blob)
{
    co_return decryptItemSync(vaultKey, id, blob);
}

ItemData decryptItemSync(QByteArrayView vaultKey, const QString &id, const QString &blob)
{
    const std::optional<QByteArray> bytes = decodeBase64(blob);
    std::optional<Json> json = bytes ? parseJson(*bytes) : std::nullopt;
    if (!json)
        throw SealException(QStringLiteral("corrupted"));
    json::requireObject(*json, "item blob");
    const QString sealedKey = json::requiredString(*json, "k");
    const QString sealedItem = json::requiredString(*json, "c");

    const SecretBytes itemKey = openSync(vaultKey, sealedKey, SealAad::itemKey(id));
    const Json item = openJsonSync(itemKey, sealedItem, SealAad::item(id));
    return ItemData::fromJson(item);
}

namespace {

// Inputs shared by the workers; they outlive the coroutine if it is dropped
// mid-way, and the key is wiped when the last worker lets go.
struct DecryptJob {
    SecretBytes key;
    QList<std::pair<QString, QString>> blobs;
};

// A chunk's answers, or the unexpected error that stopped it (out of memory,
// a key of the wrong size): only QException crosses QtConcurrent unchanged.
struct DecryptedRange {
    std::vector<DecryptedItem> items;
    std::exception_ptr error;
};

void wipeDecrypted(std::vector<DecryptedItem> &items)
{
    for (DecryptedItem &entry : items)
        if (entry.item)
            entry.item->wipe();
    items.clear();
}

DecryptedRange decryptRange(const DecryptJob &job, qsizetype begin, qsizetype end)
{
    DecryptedRange out;
    try {
        out.items.reserve(size_t(end - begin));
        for (qsizetype i = begin; i < end; ++i) {
            const auto &[id, blob] = job.blobs[i];
            DecryptedItem &entry = out.items.emplace_back();
            try {
                entry.item = decryptItemSync(job.key, id, blob);
            } catch (const SealException &error) {
                entry.failure = error.toString();
            } catch (const TypeError &) {
                entry.failure = QStringLiteral("malformed item");
            } catch (const FormatError &) {
                entry.failure = QStringLiteral("malformed item");
            }
        }
    } catch (...) {
        wipeDecrypted(out.items);
        out.error = std::current_exception();
    }
    return out;
}

// Below this a chunk costs more to hand over than to open in place.
constexpr qsizetype kMinChunk = 256;

} // namespace

QCoro::Task<std::vector<DecryptedItem>> decryptItems(SecretBytes vaultKey, QList<std::pair<QString, QString>> blobs)
{
    const auto job = std::make_shared<const DecryptJob>(DecryptJob{std::move(vaultKey), std::move(blobs)});
    const qsizetype count = job->blobs.size();
    const qsizetype chunks = std::clamp<qsizetype>(count / kMinChunk, 1, std::max(1, QThread::idealThreadCount()));
    QList<QFuture<DecryptedRange>> parts;
    for (qsizetype c = 0; c < chunks; ++c) {
        const qsizetype begin = count * c / chunks;
        const qsizetype end = count * (c + 1) / chunks;
        parts.append(QtConcurrent::run([job, begin, end] { return decryptRange(*job, begin, end); }));
    }
    // Every chunk is awaited, so none is left holding opened items.
    std::vector<DecryptedItem> all;
    all.reserve(size_t(count));
    std::exception_ptr error;
    for (QFuture<DecryptedRange> &part : parts) {
        DecryptedRange range = co_await part;
        if (range.error && !error)
            error = range.error;
        std::move(range.items.begin(), range.items.end(), std::back_inserter(all));
    }
    if (error) {
        wipeDecrypted(all);
        std::rethrow_exception(error);
    }
    co_return all;
}

} // namespace tavlik
