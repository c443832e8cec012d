/*
 * Converts KDF parameters to and from their JSON form and checks them against the Argon2id cost
 * bounds. fromJson checks member types and int range only. SaltedKdf::fromMember adds the base64
 * salt, then applies requireWithinBounds and the minimum salt length, so a file's "kdf" member is
 * fully checked before any derivation is asked for.
 */
#include "core/crypto/kdf_params.h"

#include "core/crypto/bytes.h"
#include "core/crypto/key_derivation.h"
#include "core/errors.h"
#include "core/json_fields.h"

#include <limits>

namespace tavlik {

namespace {

// JSON integers arrive as qint64; a value such as 2147483648 throws TypeError naming the member
// instead of wrapping to a negative int.
int toInt(qint64 value, const char *key)
{
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw TypeError(QStringLiteral("\"%1\" is out of range").arg(QLatin1StringView(key)));
    return int(value);
}

} // namespace

Json KdfParams::toJson() const
{
    Json json = Json::object();
    json["algo"] = toStd(algo);
    json["m"] = m;
    json["t"] = t;
    json["p"] = p;
    return json;
}

KdfParams KdfParams::fromJson(const Json &json)
{
    json::requireObject(json, "kdf parameters");
    KdfParams params;
    params.algo = json::optionalString(json, "algo").value_or(QStringLiteral("argon2id"));
    params.m = toInt(json::requiredInteger(json, "m"), "m");
    params.t = toInt(json::requiredInteger(json, "t"), "t");
    params.p = toInt(json::optionalInteger(json, "p", 1), "p");
    return params;
}

Json SaltedKdf::toJson() const
{
    Json json = params.toJson();
    json["salt"] = toStd(encodeBase64(salt));
    return json;
}

SaltedKdf SaltedKdf::fromMember(const Json &file)
{
    const Json *kdf = json::present(file, "kdf");
    if (!kdf)
        throw TypeError(QStringLiteral("\"kdf\" must be an object"));
    SaltedKdf result{KdfParams::fromJson(*kdf), {}};
    const std::optional<QByteArray> salt = decodeBase64(json::requiredString(*kdf, "salt"));
    if (!salt)
        throw FormatError(QStringLiteral("kdf salt is not base64"));
    result.salt = *salt;
    // Bounds are checked only after the salt decodes, so a bad salt reports FormatError even when
    // the costs are also out of range.
    result.params.requireWithinBounds();
    if (result.salt.size() < kMinSaltLength)
        throw KdfException(QStringLiteral("kdf salt shorter than %1 bytes").arg(kMinSaltLength));
    return result;
}

void KdfParams::requireWithinBounds() const
{
    const bool lanesOk = p >= 1 && p <= kMaxLanes;
    // Because memoryOk requires lanesOk, 8·p is only tested for 1 ≤ p ≤ 16; with p = 4 memory must
    // be at least 32 KiB, and the defaults 65536, 3, 4 pass.
    const bool memoryOk = lanesOk && m >= 8 * p && m <= kMaxMemoryKiB;
    const bool passesOk = t >= 1 && t <= kMaxPasses;
    if (!lanesOk || !memoryOk || !passesOk)
        throw KdfException(QStringLiteral("kdf parameters out of range: ") + toString());
}

QString KdfParams::toString() const
{
    return QStringLiteral("KdfParams(%1, m=%2, t=%3, p=%4)").arg(algo).arg(m).arg(t).arg(p);
}

} // namespace tavlik
