/*
 * Derives what a list shows for an item and what it copies. The subtitle picks the non-secret
 * fields that suit each item type. The search rule lower-cases the query and checks it against the
 * name and six fields. Two helpers pick the account and secret texts to copy, and one builds an
 * ssh command line with shell quoting.
 */
#include "core/vault/item_listing.h"

#include <QRegularExpression>

namespace tavlik {

namespace {

// Empty parts are dropped so no separator dangles. For example, {"", "db"} joined with "@" gives
// "db", not "@db".
QString joinNonEmpty(const QStringList &parts, const QString &separator)
{
    QStringList kept;
    for (const QString &part : parts)
        if (!part.isEmpty())
            kept.append(part);
    return kept.join(separator);
}

QString sshSubtitle(const ItemData &item)
{
    const QString host = item.field(QStringLiteral("host"));
    const QString port = item.field(QStringLiteral("port"));
    QString hostPart;
    if (!host.isEmpty())
        hostPart = !port.isEmpty() && port != u"22" ? host + u':' + port : host;
    return joinNonEmpty({item.field(QStringLiteral("username")), hostPart}, QStringLiteral("@"));
}

QString websiteSubtitle(const ItemData &item)
{
    static const QRegularExpression scheme(QStringLiteral("^https?://"));
    QString url = item.field(QStringLiteral("url"));
    url.remove(scheme);
    return joinNonEmpty({item.field(QStringLiteral("username")), url}, QStringLiteral(" · "));
}

QString walletSubtitle(const ItemData &item)
{
    const QString address = item.field(QStringLiteral("address"));
    // The ellipsis is appended to the first 12 characters whatever the address's length.
    const QString shortened = address.isEmpty() ? QString() : address.left(12) + u'…';
    return joinNonEmpty({item.field(QStringLiteral("network")), shortened}, QStringLiteral(" · "));
}

} // namespace

QString itemSubtitle(const ItemData &item)
{
    switch (item.type) {
    case ItemType::sshServer: return sshSubtitle(item);
    case ItemType::emailAccount: return item.field(QStringLiteral("email"));
    case ItemType::website: return websiteSubtitle(item);
    // Only the text before the first space of the public key is shown.
    case ItemType::sshKey: return item.field(QStringLiteral("public_key")).section(u' ', 0, 0);
    case ItemType::apiToken: return item.field(QStringLiteral("service"));
    case ItemType::cryptoWallet: return walletSubtitle(item);
    case ItemType::secureNote: return {};
    }
    return {};
}

bool itemMatchesQuery(const ItemData &item, const QString &query)
{
    // Lower-casing is done on every call here. The list model keeps its texts lower-cased in
    // advance, under the same rule.
    const QString needle = query.trimmed().toLower();
    if (needle.isEmpty())
        return true;
    if (item.name.toLower().contains(needle))
        return true;
    static const char *const searched[] = {"host", "username", "url", "email", "service", "network"};
    for (const char *key : searched)
        if (item.field(QLatin1StringView(key)).toLower().contains(needle))
            return true;
    return false;
}

namespace {

// A value as one POSIX shell word: unchanged when it holds only harmless
// characters, else in single quotes (a quote inside becomes '\'').
QString shellWord(const QString &value)
{
    // Any value with a character outside this set is quoted. For example, "it's" becomes
    // 'it'\''s': the quote closes, an escaped quote follows, and the quote reopens.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9@._:+-]+$"));
    if (plain.match(value).hasMatch())
        return value;
    QString quoted = value;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

} // namespace

QString accountText(const ItemData &item)
{
    // contains() tests presence, not content, so an empty "username" field wins over a filled
    // "email".
    for (const char *key : {"username", "email"})
        if (item.fields.contains(QString::fromLatin1(key)))
            return item.field(QString::fromLatin1(key));
    return {};
}

QString secretText(const ItemData &item)
{
    for (const char *key : {"password", "token", "pin"})
        if (item.fields.contains(QString::fromLatin1(key)))
            return item.field(QString::fromLatin1(key));
    return {};
}

QString sshCommand(const ItemData &item)
{
    const QString host = item.field(QStringLiteral("host"));
    if (host.isEmpty())
        return {};
    const QString port = item.field(QStringLiteral("port"));
    const QString user = item.field(QStringLiteral("username"));
    QStringList words{QStringLiteral("ssh")};
    // The port is shell-quoted too, since an imported port is free text.
    if (!port.isEmpty() && port != u"22")
        words << QStringLiteral("-p") << shellWord(port);
    const QString target = user.isEmpty() ? host : user + u'@' + host;
    // The check is on the unquoted target, so "--" precedes a target that starts with "-" even
    // though shellWord() may quote it.
    if (target.startsWith(u'-'))
        words << QStringLiteral("--");
    words << shellWord(target);
    return words.join(u' ');
}

} // namespace tavlik
