// The opened payload of a .tvk export, as read once the key is derived.

#include "core/crypto/seal.h"
#include "core/errors.h"
#include "core/export/tvk_file.h"
#include "fuzz_support.h"

using namespace tavlik;

namespace {

// Stands in for the key derived from the passphrase.
const QByteArray kKey(kSealKeyLength, '\x44');
const QByteArray kNonce(kSealNonceLength, '\x55');

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > fuzz::kMaxInput)
        return -1;
    const QString label = QString::fromLatin1(sealLabels::exportFile);
    const QString envelope = detail::sealWithNonce(kKey, fuzz::bytesOf(data, size), label.toUtf8(), kNonce);
    QList<ItemData> items;
    try {
        items = TvkFile::itemsOf(fuzz::run(openJson(kKey, envelope, label)));
    } catch (const SealException &error) {
        fuzz::require(error.code() == u"corrupted", "a payload that does not parse is corrupted");
        return 0;
    } catch (const TypeError &) {
        return 0;
    }
    // As the import offers them.
    ImportResult result{ImportFormat::tavlik, {}, 0};
    for (qsizetype i = 0; i < items.size(); ++i)
        result.candidates.append({QStringLiteral("tvk-%1").arg(i), items[i], items[i].type});
    fuzz::exerciseImport(result);
    return 0;
}
