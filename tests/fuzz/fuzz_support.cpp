/*
 * Helpers shared by every fuzz target. They wrap libFuzzer's buffer as bytes or UTF-8 text, make
 * the QCoreApplication that run() needs, and check promises about JSON and import results. Every
 * check goes through require, and its abort is what the fuzzer records as a crash.
 */
#include "fuzz_support.h"

#include "core/json.h"
#include "core/vault/item_type.h"

#include <QCoreApplication>
#include <QSet>

#include <cstdio>
#include <cstdlib>

namespace tavlik::fuzz {

QByteArray bytesOf(const uint8_t *data, size_t size)
{
    // The array borrows data, so it is valid only during the call that passed it in; a write to it
    // would copy the bytes first.
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
}

QString textOf(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

void ensureApplication()
{
    // These statics are made on the first call and live until exit. argc and argv must outlive the
    // application, because it keeps references to them.
    static int argc = 1;
    static char name[] = "tavlik-fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

void require(bool holds, const char *what)
{
    if (holds)
        return;
    std::fprintf(stderr, "tavlik: fuzz property broken: %s\n", what);
    std::abort();
}

void requireJsonRoundTrip(const Json &value)
{
    const std::string text = dumpJson(value);
    // dumpJson must give exactly the compact text that Json::dump gives with its default
    // arguments.
    require(text == value.dump(), "dumpJson writes what Json::dump writes");
    const std::optional<Json> back = parseJson(QByteArrayView(text.data(), qsizetype(text.size())));
    require(back && *back == value, "parseJson reads back what dumpJson wrote");
}

void exerciseImport(const ImportResult &result)
{
    QSet<QString> ids;
    for (const ImportCandidate &candidate : result.candidates) {
        require(!ids.contains(candidate.id), "candidate ids are unique");
        ids.insert(candidate.id);
        require(candidate.data.type == candidate.type, "a candidate is of its detected type");
    }
    // Group sizes are summed and compared with the candidate count at the end, so a candidate that
    // is dropped from the groups, or repeated across them, fails.
    qsizetype grouped = 0;
    for (const auto &[type, candidates] : result.byType()) {
        grouped += candidates.size();
        for (const ItemType newType : kAllItemTypes) {
            QSet<QString> schema;
            for (const FieldSpec &spec : fieldSpecs(newType))
                schema.insert(QString(spec.key));
            // This is the field that takes text the new type has no field for: body for secure
            // notes, notes for every other type.
            const QString rest = newType == ItemType::secureNote ? QStringLiteral("body") : QStringLiteral("notes");
            for (const ImportCandidate &original : candidates) {
                if (original.data.type == newType)
                    continue;
                ImportCandidate candidate = original;
                candidate.retype(newType);
                require(candidate.data.type == newType, "retype gives the new type");
                for (const auto &[key, value] : candidate.data.fields)
                    require(schema.contains(key) || key == rest, "retype keeps only the new type's fields");
                // Each text stays in its field (a kept body first in it) or
                // moves into the rest as "key: value".
                for (const auto &[key, value] : original.data.fields) {
                    const QString now = candidate.data.field(key);
                    // For example, a field pin holding 1234 that the new type lacks passes only if
                    // the rest field contains "pin: 1234". An old rest text passes if the new rest
                    // text starts with it followed by a newline.
                    require(value.isEmpty() || now == value || (key == rest && now.startsWith(value + u'\n')) ||
                                candidate.data.field(rest).contains(key + QStringLiteral(": ") + value),
                            "retype loses no text");
                }
            }
        }
    }
    require(grouped == result.candidates.size(), "byType lists every candidate once");
}

} // namespace tavlik::fuzz
