#include "core/vault/item_codec.h"

#include "core/crypto/bytes.h"
#include "core/crypto/seal.h"
#include "core/json.h"
#include "core/json_dom.h"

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

namespace {

// The blob's two envelopes as base64: {"k": item key, "c": item}.
struct SealedItem {
    QByteArray key;
    QByteArray item;
};

QByteArray envelopeMember(const std::optional<simdjson::dom::element> &value, const char *name)
{
    if (!value || !value->is_string())
        throw TypeError(QStringLiteral("\"%1\" must be a text").arg(QLatin1StringView(name)));
    const std::string_view text(*value);
    return QByteArray(text.data(), qsizetype(text.size()));
}

SealedItem readBlob(const QString &blob)
{
    const std::optional<QByteArray> bytes = decodeBase64(blob);
    if (!bytes)
        throw SealException(QStringLiteral("corrupted"));
    const JsonDom dom(*bytes, TextHolds::nothingSecret); // ciphertext
    if (!dom.root())
        throw SealException(QStringLiteral("corrupted"));
    if (!dom.root()->is_object())
        throw TypeError(QStringLiteral("item blob must be an object"));
    std::optional<simdjson::dom::element> key, item; // each member's last value; null is none
    for (const auto member : simdjson::dom::object(*dom.root())) {
        if (member.key == "k")
            key = member.value.is_null() ? std::nullopt : std::optional(member.value);
        else if (member.key == "c")
            item = member.value.is_null() ? std::nullopt : std::optional(member.value);
    }
    return SealedItem{envelopeMember(key, "k"), envelopeMember(item, "c")};
}

} // namespace

ItemData decryptItemSync(QByteArrayView vaultKey, const QString &id, const QString &blob)
{
    const SealedItem sealed = readBlob(blob);
    const SecretBytes itemKey = openEnvelope(vaultKey, sealed.key, SealAad::itemKey(id).toUtf8());
    const SecretBytes plaintext = openEnvelope(itemKey, sealed.item, SealAad::item(id).toUtf8());
    std::optional<ItemData> item = ItemData::fromJsonText(plaintext);
    if (!item)
        throw SealException(QStringLiteral("corrupted"));
    return std::move(*item);
}

void wipeDecrypted(std::vector<DecryptedItem> &items)
{
    for (DecryptedItem &entry : items)
        if (entry.item)
            entry.item->wipe();
    items.clear();
}

namespace {

// A chunk's answers, or the unexpected error that stopped it (out of memory,
// a key of the wrong size).
struct DecryptedRange {
    std::vector<DecryptedItem> items;
    std::exception_ptr error;
};

// Inputs and answers shared by the workers. Each worker fills its own range,
// handed over by moving (a QFuture's result would be copied, and its copy
// dropped without a wipe). Whatever is still here when the last holder lets
// go (the coroutine was dropped mid-way) is wiped with the key.
struct DecryptJob {
    SecretBytes key;
    QList<std::pair<QString, QString>> blobs;
    std::vector<DecryptedRange> ranges;

    ~DecryptJob()
    {
        for (DecryptedRange &range : ranges)
            wipeDecrypted(range.items);
    }
};

void decryptRange(const DecryptJob &job, qsizetype begin, qsizetype end, DecryptedRange &out)
{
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
}

// Below this a chunk costs more to hand over than to open in place.
constexpr qsizetype kMinChunk = 256;

} // namespace

QCoro::Task<std::vector<DecryptedItem>> decryptItems(SecretBytes vaultKey, QList<std::pair<QString, QString>> blobs)
{
    const qsizetype count = blobs.size();
    const qsizetype chunks = std::clamp<qsizetype>(count / kMinChunk, 1, std::max(1, QThread::idealThreadCount()));
    const auto job = std::make_shared<DecryptJob>();
    job->key = std::move(vaultKey);
    job->blobs = std::move(blobs);
    job->ranges.resize(size_t(chunks));
    QList<QFuture<void>> parts;
    for (qsizetype c = 0; c < chunks; ++c) {
        const qsizetype begin = count * c / chunks;
        const qsizetype end = count * (c + 1) / chunks;
        DecryptedRange &range = job->ranges[size_t(c)];
        parts.append(QtConcurrent::run([job, begin, end, &range] { decryptRange(*job, begin, end, range); }));
    }
    // Every chunk is awaited, so none is left holding opened items.
    for (QFuture<void> &part : parts)
        co_await part;
    std::vector<DecryptedItem> all;
    all.reserve(size_t(count));
    std::exception_ptr error;
    for (DecryptedRange &range : job->ranges) {
        if (range.error && !error)
            error = range.error;
        std::move(range.items.begin(), range.items.end(), std::back_inserter(all));
        range.items.clear();
    }
    if (error) {
        wipeDecrypted(all);
        std::rethrow_exception(error);
    }
    co_return all;
}

} // namespace tavlik
