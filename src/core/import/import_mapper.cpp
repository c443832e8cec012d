/*
 * Maps rows from another manager's CSV or workbook export onto the app's item types. mapRows takes
 * the first row as the header. detectFormat names the source from the set of normalised header
 * names, and _mapColumns ties each ImportColumn to at most one header position. Each later row
 * becomes a candidate only when a secret column holds text. _inferType chooses its type from a
 * type cell or from which cells are filled, and fieldsFor fills that type's fields. retype later
 * moves a candidate to another type, keeping matching fields and folding the rest into text.
 */
#include "core/import/import_mapper.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

namespace tavlik {

namespace {

using C = ImportColumn;

// RowCells holds one string per ImportColumn, indexed by the enum's value.
const QString &cell(const RowCells &cells, C column) { return cells[size_t(column)]; }

// A row proposes an item only when one of these holds something.
constexpr std::array<C, 7> kSecretColumns{C::password, C::privateKey, C::token, C::seed, C::totp, C::notes, C::pin};

// Synonyms of each column, in matching order (English and French headers).
const std::array<QStringList, kImportColumnCount> &synonyms()
{
    // Rows must follow ImportColumn order, because _mapColumns reads row i as column i. In both
    // passes earlier rows claim a header first.
    static const std::array<QStringList, kImportColumnCount> table{{
        {"name", "title", "nom", "titre", "account", "label", "site name", "item"},
        {"url", "website", "web site", "site", "uri", "link", "adresse web", "hostname"},
        {"username", "user name", "login", "login name", "user", "identifiant", "utilisateur", "account name"},
        {"password", "pass", "pwd", "mot de passe", "motdepasse", "secret"},
        {"notes", "note", "comment", "comments", "extra", "remarques", "commentaire", "description"},
        {"totp", "otpauth", "otp", "2fa", "totp secret"},
        {"host", QString::fromUtf8("hôte"), "hote", "server", "serveur", "ip", "address ip"},
        {"port"},
        {"email", "mail", "courriel"},
        {"private key", "privatekey", QString::fromUtf8("clé privée"), "ssh key", "key"},
        {"public key", "publickey", QString::fromUtf8("clé publique")},
        {"passphrase", "phrase de passe"},
        {"token", "api key", "apikey", "jeton", "access token", "secret key"},
        {"service", "provider", "fournisseur", "application", "app"},
        {"seed", "seed phrase", "mnemonic", "recovery phrase", QString::fromUtf8("phrase de récupération")},
        {"wallet address", "wallet", "public address", "adresse"},
        {"network", "chain", "blockchain", QString::fromUtf8("réseau")},
        {"pin", "code pin"},
        {"type", "category", QString::fromUtf8("catégorie"), "kind"},
        {"folder", "grouping", "group", "dossier", "vault"},
        {"imap", "incoming", "imap server", "serveur entrant"},
        {"smtp", "outgoing", "smtp server", "serveur sortant"},
    }};
    return table;
}

// Keywords of a "type" cell, in order, and the item type each one means.
const QList<std::pair<QStringList, ItemType>> &typeKeywords()
{
    // Matched as substrings of the normalised type cell, in list order. "ssh key" has to come
    // before "ssh", or "SSH_Key" (normalised "ssh key") would become an SSH server.
    static const QList<std::pair<QStringList, ItemType>> keywords{
        {{"ssh key", QString::fromUtf8("clé ssh")}, ItemType::sshKey},
        {{"ssh", "server", "serveur"}, ItemType::sshServer},
        {{"mail", "email"}, ItemType::emailAccount},
        {{"token", "api"}, ItemType::apiToken},
        {{"crypto", "wallet", "portefeuille"}, ItemType::cryptoWallet},
        {{"note"}, ItemType::secureNote},
    };
    return keywords;
}

// Used for fallback chains: the first non-empty value wins, and the result is empty when all are
// empty.
QString firstNonEmpty(std::initializer_list<QString> values)
{
    for (const QString &value : values)
        if (!value.isEmpty())
            return value;
    return {};
}

// The port a URL names explicitly, when it is not its scheme's default.
QString explicitPort(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.port() < 0)
        return {};
    const QString scheme = parsed.scheme().toLower();
    if ((scheme == u"http" && parsed.port() == 80) || (scheme == u"https" && parsed.port() == 443))
        return {};
    return QString::number(parsed.port());
}

OrderedMap<QString, QString> fieldsFor(ItemType type, const RowCells &c)
{
    OrderedMap<QString, QString> fields;
    // Empty values are never stored, so a type's field exists only when some column supplied it.
    auto put = [&](const char *key, const QString &value) {
        if (!value.isEmpty())
            fields.insert(QString::fromLatin1(key), value);
    };
    // The TOTP cell is reduced to its bare secret once, for every type that keeps it.
    const QString totp = _totpSecret(cell(c, C::totp));
    switch (type) {
    case ItemType::sshServer:
        put("host", firstNonEmpty({cell(c, C::host), _hostFromUrl(cell(c, C::url))}));
        put("port", firstNonEmpty({cell(c, C::port), explicitPort(cell(c, C::url))}));
        put("username", cell(c, C::username));
        put("password", cell(c, C::password));
        put("totp", totp);
        break;
    case ItemType::emailAccount:
        put("email", firstNonEmpty({cell(c, C::email), cell(c, C::username)}));
        put("password", cell(c, C::password));
        put("server_in", cell(c, C::serverIn));
        put("server_out", cell(c, C::serverOut));
        put("totp", totp);
        break;
    case ItemType::website:
        put("url", cell(c, C::url));
        put("username", firstNonEmpty({cell(c, C::username), cell(c, C::email)}));
        put("password", cell(c, C::password));
        put("totp", totp);
        break;
    case ItemType::sshKey:
        put("public_key", cell(c, C::publicKey));
        put("private_key", cell(c, C::privateKey));
        put("passphrase", firstNonEmpty({cell(c, C::passphrase), cell(c, C::password)}));
        break;
    case ItemType::apiToken:
        put("service", firstNonEmpty({cell(c, C::service), cell(c, C::url), cell(c, C::name)}));
        put("token", firstNonEmpty({cell(c, C::token), cell(c, C::password)}));
        break;
    case ItemType::cryptoWallet:
        put("address", cell(c, C::address));
        put("network", cell(c, C::network));
        put("pin", cell(c, C::pin));
        put("seed_phrase", cell(c, C::seed));
        break;
    case ItemType::secureNote: {
        // A note has no password field, so a password is kept as a line of the body. Notes "wifi"
        // and password "abc" give "wifi\npassword: abc".
        QStringList parts;
        if (!cell(c, C::notes).isEmpty())
            parts << cell(c, C::notes);
        if (!cell(c, C::password).isEmpty())
            parts << QStringLiteral("password: ") + cell(c, C::password);
        put("body", parts.join(u'\n'));
        break;
    }
    }
    // A secure note already carries its notes in the body, so they are not stored twice.
    if (type != ItemType::secureNote)
        put("notes", cell(c, C::notes));
    put("folder", cell(c, C::folder));
    return fields;
}

} // namespace

QString importFormatLabel(ImportFormat format)
{
    switch (format) {
    case ImportFormat::bitwarden: return QStringLiteral("Bitwarden");
    case ImportFormat::onePassword: return QStringLiteral("1Password");
    case ImportFormat::chrome: return QStringLiteral("Chrome / Edge");
    case ImportFormat::applePasswords: return QStringLiteral("Apple Passwords");
    case ImportFormat::keepass: return QStringLiteral("KeePass");
    case ImportFormat::lastpass: return QStringLiteral("LastPass");
    case ImportFormat::dashlane: return QStringLiteral("Dashlane");
    case ImportFormat::tavlik: return QStringLiteral("Tavlik (.tvk)");
    case ImportFormat::zembrolt: return QStringLiteral("Zembrolt (.zb)");
    case ImportFormat::generic: return QStringLiteral("CSV");
    }
    // Reached only for a value outside the enum, which gets an empty label.
    return {};
}

QString _norm(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[\\s_\\-]+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    // Trims and lower-cases, then turns each run of whitespace, '_' or '-' into one space.
    // "Login_URI" becomes "login uri".
    return text.trimmed().toLower().replace(separators, QStringLiteral(" "));
}

// Tests the header sets in a fixed order, and the first match wins. Apple Passwords is tested
// before 1Password because both have title and url.
ImportFormat detectFormat(const QStringList &header)
{
    QSet<QString> names;
    for (const QString &cellText : header)
        names.insert(_norm(cellText));
    auto has = [&](std::initializer_list<const char *> wanted) {
        for (const char *name : wanted)
            if (!names.contains(QString::fromLatin1(name)))
                return false;
        return true;
    };
    if (has({"login uri", "login password"}))
        return ImportFormat::bitwarden;
    if (has({"tavlik type"}) || has({"type", "fields json"}))
        return ImportFormat::tavlik;
    if (has({"otpauth", "title", "url"}))
        return ImportFormat::applePasswords;
    if (has({"title", "url", "username", "notes"}))
        return ImportFormat::onePassword;
    // Chrome exports have exactly these four columns, or also a note column.
    if (has({"name", "url", "username", "password"}) && (has({"note"}) || names.size() == 4))
        return ImportFormat::chrome;
    if (has({"grouping", "extra"}))
        return ImportFormat::lastpass;
    if (has({"web site"}) || has({"account", "login name"}))
        return ImportFormat::keepass;
    if (has({"title", "note", "category"}))
        return ImportFormat::dashlane;
    return ImportFormat::generic;
}

// Each unmapped column holds -1. An exact pass runs first, then an affix pass that lets a header
// starting or ending with a synonym match, and a header claimed in the first pass is skipped in
// the second.
ColumnMap _mapColumns(const QStringList &header)
{
    ColumnMap map;
    map.fill(-1);
    QSet<int> taken;
    // Exact pass, then affix pass (a header that starts or ends with a synonym).
    for (const bool exact : {true, false}) {
        for (int position = 0; position < header.size(); ++position) {
            if (taken.contains(position))
                continue;
            const QString name = _norm(header[position]);
            if (exact && name.isEmpty())
                continue;
            for (int column = 0; column < kImportColumnCount; ++column) {
                // Claimed columns are skipped. For "login_uri, login_username, login_password",
                // the affix pass gives "login uri" to url, whose row comes before username. "login
                // username" then goes to username by its "login" prefix, and "login password"
                // falls to password because username is taken.
                if (map[size_t(column)] >= 0)
                    continue;
                const QStringList &words = synonyms()[size_t(column)];
                const bool matches =
                    exact ? words.contains(name) : std::any_of(words.begin(), words.end(), [&](const QString &word) {
                        return name.startsWith(word) || name.endsWith(word);
                    });
                if (matches) {
                    map[size_t(column)] = position;
                    taken.insert(position);
                    // Stops at the first column matched, so one header position feeds at most one
                    // column.
                    break;
                }
            }
        }
    }
    return map;
}

bool _looksLikeMailProvider(const QString &url)
{
    // The pattern is case-sensitive, so callers pass a lower-cased URL.
    static const QRegularExpression provider(
        QStringLiteral("(mail\\.|imap\\.|webmail|outlook\\.|gmail|proton|zimbra|roundcube)"));
    return provider.match(url).hasMatch();
}

QString _totpSecret(const QString &text)
{
    if (text.isEmpty())
        return {};
    // An otpauth URI yields its decoded secret parameter, or nothing when it does not parse
    // strictly.
    if (text.startsWith(QLatin1StringView("otpauth://"))) {
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid())
            return {};
        return QUrlQuery(url).queryItemValue(QStringLiteral("secret"), QUrl::FullyDecoded);
    }
    // Any other text is taken as the secret with spaces removed: "JBSW Y3DP" becomes "JBSWY3DP".
    return QString(text).remove(u' ');
}

QString _hostFromUrl(const QString &url)
{
    if (url.isEmpty())
        return {};
    // A scheme is added when the text has none, so "example.com/login" parses with host
    // "example.com".
    const QUrl parsed(url.contains(QLatin1StringView("://")) ? url : QStringLiteral("https://") + url,
                      QUrl::StrictMode);
    return parsed.isValid() ? parsed.host().toLower() : QString();
}

ItemType _inferType(const RowCells &c)
{
    // A type cell decides first. Otherwise the filled cells are tested in a fixed order, and the
    // first rule that holds wins.
    const QString typeText = _norm(cell(c, C::type));
    if (!typeText.isEmpty())
        for (const auto &[words, type] : typeKeywords())
            for (const QString &word : words)
                if (typeText.contains(word))
                    return type;
    const QString &url = cell(c, C::url);
    // Only a cell containing "PRIVATE KEY", as in a PEM header, makes an SSH key.
    if (cell(c, C::privateKey).contains(QLatin1StringView("PRIVATE KEY")))
        return ItemType::sshKey;
    if (!cell(c, C::seed).isEmpty())
        return ItemType::cryptoWallet;
    // A token together with a password falls through to the later rules.
    if (!cell(c, C::token).isEmpty() && cell(c, C::password).isEmpty())
        return ItemType::apiToken;
    // Port "22" alone is enough to make an SSH server, even without a host.
    if (!cell(c, C::host).isEmpty() || url.toLower().startsWith(QLatin1StringView("ssh://")) ||
        cell(c, C::port) == u"22")
        return ItemType::sshServer;
    if (!cell(c, C::serverIn).isEmpty() || !cell(c, C::serverOut).isEmpty())
        return ItemType::emailAccount;
    // Without a URL, an email with a password is a mail account and notes alone make a note;
    // anything else is a website.
    if (url.isEmpty()) {
        if (!cell(c, C::email).isEmpty() && !cell(c, C::password).isEmpty())
            return ItemType::emailAccount;
        if (cell(c, C::password).isEmpty() && !cell(c, C::notes).isEmpty())
            return ItemType::secureNote;
        return ItemType::website;
    }
    if (_looksLikeMailProvider(url.toLower()) && cell(c, C::username).contains(u'@'))
        return ItemType::emailAccount;
    return ItemType::website;
}

QString _nameFrom(const RowCells &c)
{
    // The name falls back to the URL's host, then to other identifying cells, and finally to
    // "Import".
    const QString host = _hostFromUrl(cell(c, C::url));
    if (!host.isEmpty())
        return host;
    const QString other =
        firstNonEmpty({cell(c, C::host), cell(c, C::service), cell(c, C::email), cell(c, C::username)});
    return other.isEmpty() ? QStringLiteral("Import") : other;
}

ImportResult mapRows(const RowTable &rows)
{
    ImportResult result;
    // An empty table has no header, so the default result is returned.
    if (rows.isEmpty())
        return result;
    result.format = detectFormat(rows.first());
    const ColumnMap columns = _mapColumns(rows.first());
    // Row 0 is the header. Ids use the row's position, so they stay unique even when skipped rows
    // leave gaps.
    for (qsizetype n = 1; n < rows.size(); ++n) {
        const QStringList &row = rows[n];
        RowCells cells;
        for (int column = 0; column < kImportColumnCount; ++column) {
            const int position = columns[size_t(column)];
            // A short row leaves its missing columns empty.
            if (position >= 0 && position < row.size())
                cells[size_t(column)] = row[position].trimmed();
        }
        const bool hasSecret = std::any_of(kSecretColumns.begin(), kSecretColumns.end(),
                                           [&](C column) { return !cell(cells, column).isEmpty(); });
        // Rows with no secret cell are counted as skipped rather than proposed.
        if (!hasSecret) {
            ++result.skipped;
            continue;
        }
        ImportCandidate candidate;
        candidate.id = QStringLiteral("row-") + QString::number(n);
        candidate.type = _inferType(cells);
        candidate.data.type = candidate.type;
        candidate.data.name = cell(cells, C::name).isEmpty() ? _nameFrom(cells) : cell(cells, C::name);
        candidate.data.fields = fieldsFor(candidate.type, cells);
        result.candidates.append(std::move(candidate));
    }
    return result;
}

void ImportCandidate::retype(ItemType newType)
{
    // Retyping to the same type leaves the fields untouched.
    if (newType == data.type)
        return;
    QSet<QString> schemaKeys;
    for (const FieldSpec &spec : fieldSpecs(newType))
        schemaKeys.insert(QString(spec.key));
    OrderedMap<QString, QString> fields;
    QStringList lines;
    // Empty values are dropped. Keys the new type's schema lists are kept as they are. Every other
    // key becomes a "key: value" line, so nothing the person entered is lost.
    for (const auto &[key, value] : data.fields) {
        if (value.isEmpty())
            continue;
        if (schemaKeys.contains(key))
            fields.insert(key, value);
        else
            lines << key + QStringLiteral(": ") + value;
    }
    if (!lines.isEmpty()) {
        // The leftover lines go to the body of a secure note and to the notes of any other type.
        const QString rest = newType == ItemType::secureNote ? QStringLiteral("body") : QStringLiteral("notes");
        // A body the new type keeps stays first; the other fields follow it.
        if (const QString *kept = fields.find(rest))
            lines.prepend(*kept);
        fields.insert(rest, lines.join(u'\n'));
    }
    // A fresh ItemData is built, so besides the fields only the name and the favourite flag carry
    // over.
    ItemData retyped;
    retyped.type = newType;
    retyped.name = data.name;
    retyped.favorite = data.favorite;
    retyped.fields = std::move(fields);
    data = std::move(retyped);
}

// Groups copies of the candidates by type, in the order each type first appears.
QList<std::pair<ItemType, QList<ImportCandidate>>> ImportResult::byType() const
{
    QList<std::pair<ItemType, QList<ImportCandidate>>> groups;
    for (const ImportCandidate &candidate : candidates) {
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto &entry) { return entry.first == candidate.type; });
        if (group == groups.end())
            groups.append({candidate.type, {candidate}});
        else
            group->second.append(candidate);
    }
    return groups;
}

} // namespace tavlik
