#include "core/crypto/kdf_params.h"

#include "core/errors.h"

#include <cmath>
#include <limits>

namespace tavlik {

namespace {

int truncatedInt(const Json &value, const char *key)
{
    if (!value.is_number())
        throw TypeError(QStringLiteral("kdf member \"%1\" must be a number").arg(QLatin1StringView(key)));
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto v = value.get<std::uint64_t>();
            if (v <= std::uint64_t(std::numeric_limits<int>::max()))
                return int(v);
        } else {
            const auto v = value.get<std::int64_t>();
            if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
                return int(v);
        }
    } else {
        const double v = std::trunc(value.get<double>());
        if (std::isfinite(v) && v >= std::numeric_limits<int>::min()
            && v <= std::numeric_limits<int>::max())
            return int(v);
    }
    throw TypeError(QStringLiteral("kdf member \"%1\" is out of range").arg(QLatin1StringView(key)));
}

const Json *member(const Json &json, const char *key)
{
    const auto it = json.find(key);
    return it == json.end() ? nullptr : &*it;
}

int requiredInt(const Json &json, const char *key)
{
    const Json *value = member(json, key);
    if (!value)
        throw TypeError(QStringLiteral("kdf member \"%1\" is missing").arg(QLatin1StringView(key)));
    return truncatedInt(*value, key);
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
    if (!json.is_object())
        throw TypeError(QStringLiteral("kdf parameters must be an object"));

    KdfParams params;
    const Json *algo = member(json, "algo");
    if (algo && !algo->is_null()) {
        if (!algo->is_string())
            throw TypeError(QStringLiteral("kdf member \"algo\" must be a text"));
        params.algo = fromStd(algo->get<std::string>());
    }

    params.m = requiredInt(json, "m");
    params.t = requiredInt(json, "t");

    const Json *lanes = member(json, "p");
    params.p = (lanes && !lanes->is_null()) ? truncatedInt(*lanes, "p") : 1;
    return params;
}

QString KdfParams::toString() const
{
    return QStringLiteral("KdfParams(%1, m=%2, t=%3, p=%4)").arg(algo).arg(m).arg(t).arg(p);
}

} // namespace tavlik
