#include "core/vault/item_listing.h"

#include <QRegularExpression>

namespace tavlik {

namespace {

QString joinNonEmpty(const QStringList &parts, const QString &separator) {
    QStringList kept;
    for (const QString &part : parts)
        if (!part.isEmpty()) kept.append(part);
    return kept.join(separator);
}

QString sshSubtitle(const ItemData &item) {
    const QString host = item.field(QStringLiteral("host"));
    const QString port = item.field(QStringLiteral("port"));
    QString hostPart;
    if (!host.isEmpty())
        hostPart = !port.isEmpty() && port != u"22" ? host + u':' + port : host;
    return joinNonEmpty({item.field(QStringLiteral("username")), hostPart}, QStringLiteral("@"));
}

QString websiteSubtitle(const ItemData &item) {
    static const QRegularExpression scheme(QStringLiteral("^https?://"));
    QString url = item.field(QStringLiteral("url"));
    url.remove(scheme);
    return joinNonEmpty({item.field(QStringLiteral("username")), url}, QStringLiteral(" · "));
}

QString walletSubtitle(const ItemData &item) {
    const QString address = item.field(QStringLiteral("address"));
    const QString shortened = address.isEmpty() ? QString() : address.left(12) + u'…';
    return joinNonEmpty({item.field(QStringLiteral("network")), shortened}, QStringLiteral(" · "));
}

} // namespace

QString itemSubtitle(const ItemData &item) {
    switch (item.type) {
    case ItemType::sshServer: return sshSubtitle(item);
    case ItemType::emailAccount: return item.field(QStringLiteral("email"));
    case ItemType::website: return websiteSubtitle(item);
    case ItemType::sshKey: return item.field(QStringLiteral("public_key")).section(u' ', 0, 0);
    case ItemType::apiToken: return item.field(QStringLiteral("service"));
    case ItemType::cryptoWallet: return walletSubtitle(item);
    case ItemType::secureNote: return {};
    }
    return {};
}

bool itemMatchesQuery(const ItemData &item, const QString &query) {
    const QString needle = query.trimmed().toLower();
    if (needle.isEmpty()) return true;
    if (item.name.toLower().contains(needle)) return true;
    static const char *const searched[] = {"host", "username", "url", "email", "service", "network"};
    for (const char *key : searched)
        if (item.field(QLatin1StringView(key)).toLower().contains(needle)) return true;
    return false;
}

} // namespace tavlik
