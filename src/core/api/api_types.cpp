/*
 * Turns parsed answer objects into the client's result types and refuses anything of the wrong
 * shape with MalformedResponse. Each fromJson runs inside readAnswer, so a TypeError from the
 * shared json field helpers becomes the same MalformedResponse as the checks written here. Counts
 * and revisions go through api::wholeNumber, and item ids go through isItemId. Tokens are kept as
 * SecretBytes, and their interim QStrings are zeroed.
 */
#include "core/api/api_types.h"

#include "core/crypto/key_derivation.h"
#include "core/errors.h"
#include "core/json_fields.h"

#include <cmath>

namespace tavlik {

namespace {

// The largest range in which a double holds every whole number exactly; larger values are refused
// rather than rounded.
constexpr double kMaxWhole = 9007199254740992.0; // 2^53
constexpr qsizetype kMaxItemIdLength = 128;

// What an item id may hold: what this app makes (UUIDs) and what the
// service accepts. Ids reach logs and file keys.
bool isItemId(const QString &id)
{
    // A 36-character UUID passes. "a b", "a/b", an empty id or a 129-character id fail.
    if (id.isEmpty() || id.size() > kMaxItemIdLength)
        return false;
    for (const QChar c : id)
        if (!(c.isDigit() || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-' || c == u'_'))
            return false;
    return true;
}

// Runs a reader; a value of the wrong type or shape becomes a malformed answer.
template<typename Read>
auto readAnswer(Read read)
{
    // Only TypeError is converted. MalformedResponse and KdfException thrown inside the reader
    // pass through unchanged.
    try {
        return read();
    } catch (const TypeError &error) {
        throw MalformedResponse(QString::fromUtf8(error.what()));
    }
}

// Each element must be a valid item, so one bad item fails the whole list.
QList<RemoteItem> remoteItems(const Json &list, const char *key)
{
    if (!list.is_array())
        throw MalformedResponse(QStringLiteral("\"%1\" must be a list").arg(QLatin1StringView(key)));
    QList<RemoteItem> items;
    items.reserve(qsizetype(list.size()));
    for (const Json &item : list)
        items.append(RemoteItem::fromJson(item));
    return items;
}

} // namespace

// what_ is built once and kept, because what() returns a pointer that must outlive the call. It
// holds only the code, never the message.
ApiException::ApiException(QString code, QString message, int status)
    : code_(std::move(code)),
      message_(std::move(message)),
      status_(status),
      what_((QStringLiteral("ApiException(") + code_ + u')').toUtf8())
{}

QString ApiException::toString() const
{
    return QStringLiteral("ApiException(") + code_ + QStringLiteral(", ") + message_ + u')';
}

MalformedResponse::MalformedResponse(const QString &message)
    : std::runtime_error(("malformed answer: " + message).toStdString())
{}

// The by-value parameters are zeroed after conversion, so this constructor's own QString copies of
// the tokens are wiped.
TokenPair::TokenPair(QString accessToken, QString refreshToken)
    : access_(accessToken.toUtf8()),
      refresh_(refreshToken.toUtf8())
{
    zeroString(&accessToken);
    zeroString(&refreshToken);
}

TokenPair::TokenPair(SecretBytes access, SecretBytes refresh) : access_(std::move(access)), refresh_(std::move(refresh))
{}

// Each SecretBytes is duplicated through its own copy(), since TokenPair can only be moved.
TokenPair TokenPair::copy() const { return TokenPair(access_.copy(), refresh_.copy()); }

TokenPair TokenPair::fromJson(const Json &object)
{
    return readAnswer([&] {
        json::requireObject(object, "tokens");
        return TokenPair(json::requiredString(object, "access_token"), json::requiredString(object, "refresh_token"));
    });
}

RemoteItem RemoteItem::fromJson(const Json &object)
{
    return readAnswer([&] {
        json::requireObject(object, "item");
        RemoteItem item;
        item.id = json::requiredString(object, "id");
        if (!isItemId(item.id))
            throw MalformedResponse(
                QStringLiteral("\"id\" must be 1 to %1 letters, digits, - or _").arg(kMaxItemIdLength));
        item.revision = api::requiredWholeNumber(object, "revision");
        item.deleted = json::optionalBool(object, "deleted", false);
        item.blob = json::optionalString(object, "blob");
        return item;
    });
}

PullResult PullResult::fromJson(const Json &data)
{
    return readAnswer([&] {
        PullResult result;
        // "items" must be present, though an empty list is fine. hasMore stays unset unless the
        // key exists, which keeps "not said" apart from false.
        const Json *items = json::present(data, "items");
        if (!items)
            throw MalformedResponse(QStringLiteral("\"items\" is required"));
        result.items = remoteItems(*items, "items");
        result.revision = api::requiredWholeNumber(data, "revision");
        if (json::present(data, "has_more"))
            result.hasMore = json::optionalBool(data, "has_more", false);
        return result;
    });
}

PushResult PushResult::fromJson(const Json &data)
{
    return readAnswer([&] {
        PushResult result;
        result.revision = api::requiredWholeNumber(data, "revision");
        result.stale = json::optionalBool(data, "stale", false);
        if (const Json *newer = json::present(data, "newer_items"))
            result.newerItems = remoteItems(*newer, "newer_items");
        return result;
    });
}

LoginResult LoginResult::fromJson(const Json &data)
{
    return readAnswer([&] {
        const Json *tokens = json::present(data, "tokens");
        if (!tokens)
            throw MalformedResponse(QStringLiteral("\"tokens\" is required"));
        // "device_id" must be present as a string, but its value is not kept.
        json::requiredString(data, "device_id");
        return LoginResult{TokenPair::fromJson(*tokens), json::optionalString(data, "vault_key_sealed")};
    });
}

PreloginResult PreloginResult::fromJson(const Json &data)
{
    return readAnswer([&] {
        const Json *kdf = json::present(data, "kdf");
        if (!kdf)
            throw MalformedResponse(QStringLiteral("\"kdf\" is required"));
        json::requireObject(*kdf, "\"kdf\"");
        // Checked as whole numbers first: a huge or fractional cost is
        // malformed, never cast.
        for (const char *key : {"m", "t", "p"})
            if (const Json *value = json::present(*kdf, key))
                api::wholeNumber(*value, key);
        PreloginResult result{KdfParams::fromJson(*kdf), json::requiredString(data, "kdf_salt")};
        // Only argon2id is accepted, and then the general bounds are checked. The stricter vault
        // floor is requireVaultStrength.
        if (result.kdf.algo != QLatin1StringView("argon2id"))
            throw KdfException(QStringLiteral("unsupported kdf algorithm"));
        result.kdf.requireWithinBounds();
        return result;
    });
}

RecoverStartResult RecoverStartResult::fromJson(const Json &data)
{
    return readAnswer([&] {
        RecoverStartResult result;
        result.vaultKeyRecovery = json::requiredString(data, "vault_key_recovery");
        QString token = json::requiredString(data, "recovery_token");
        // The token moves into SecretBytes, and the interim QString is zeroed next.
        result.recoveryToken = SecretBytes(token.toUtf8());
        zeroString(&token);
        return result;
    });
}

namespace api {

qint64 wholeNumber(const Json &value, const char *key)
{
    double number = 0;
    if (value.is_number_unsigned())
        number = double(value.get<std::uint64_t>());
    else if (value.is_number_integer())
        number = double(value.get<std::int64_t>());
    else if (value.is_number_float())
        number = value.get<double>();
    else
        throw MalformedResponse(QStringLiteral("\"%1\" must be a number").arg(QLatin1StringView(key)));
    // Fractions are truncated, so 3.9 gives 3. Negative values, NaN, infinity and 1e300 are
    // refused.
    if (!std::isfinite(number) || number < 0 || number > kMaxWhole)
        throw MalformedResponse(QStringLiteral("\"%1\" is out of range").arg(QLatin1StringView(key)));
    return qint64(std::trunc(number));
}

qint64 requiredWholeNumber(const Json &object, const char *key)
{
    const Json *value = json::present(object, key);
    if (!value)
        throw MalformedResponse(QStringLiteral("\"%1\" is required").arg(QLatin1StringView(key)));
    return wholeNumber(*value, key);
}

void requireVaultStrength(const KdfParams &kdf)
{
    // The general bounds are checked first, so a value outside them fails with that error rather
    // than the "too weak" one.
    kdf.requireWithinBounds();
    if (kdf.m < 19456 || kdf.t < 2)
        throw KdfException(QStringLiteral("kdf parameters too weak for a vault: ") + kdf.toString());
}

} // namespace api

} // namespace tavlik
