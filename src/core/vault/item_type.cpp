/*
 * Holds the fixed per-type data: the JSON wire name of each ItemType and the ordered field specs
 * of each type. wire() indexes the name table by the enum's value, and parse() searches that same
 * table back, so the table must follow the enum's order. fieldSpecs() returns static arrays as
 * spans, which stay valid for the life of the program.
 */
#include "core/vault/item_type.h"

namespace tavlik {

namespace {

using namespace Qt::Literals::StringLiterals;

// Indexed by int(ItemType): the entries must stay in the order the enum declares.
constexpr std::array<QLatin1StringView, 7> kWireNames{
    "ssh_server"_L1, "email_account"_L1, "website"_L1,     "ssh_key"_L1,
    "api_token"_L1,  "crypto_wallet"_L1, "secure_note"_L1,
};

//                                        key         secret mono  multiline
constexpr FieldSpec kSshServer[] = {{"host"_L1, false, true, false},
                                    {"port"_L1, false, true, false},
                                    {"username"_L1, false, true, false},
                                    {"password"_L1, true, true, false},
                                    {"totp"_L1, true, true, false}};
constexpr FieldSpec kEmailAccount[] = {{"email"_L1, false, true, false},
                                       {"password"_L1, true, true, false},
                                       {"server_in"_L1, false, true, false},
                                       {"server_out"_L1, false, true, false},
                                       {"totp"_L1, true, true, false}};
constexpr FieldSpec kWebsite[] = {{"url"_L1, false, true, false},
                                  {"username"_L1, false, true, false},
                                  {"password"_L1, true, true, false},
                                  {"totp"_L1, true, true, false}};
constexpr FieldSpec kSshKey[] = {
    {"public_key"_L1, false, true, true}, {"private_key"_L1, true, true, true}, {"passphrase"_L1, true, true, false}};
constexpr FieldSpec kApiToken[] = {{"service"_L1, false, true, false}, {"token"_L1, true, true, false}};
constexpr FieldSpec kCryptoWallet[] = {{"address"_L1, false, true, false},
                                       {"network"_L1, false, true, false},
                                       {"pin"_L1, true, true, false},
                                       {"seed_phrase"_L1, true, true, true}};
// This is the only field that is not monospaced. The note body shows in the normal style, though
// it is secret and multiline.
constexpr FieldSpec kSecureNote[] = {{"body"_L1, true, false, true}};

} // namespace

QLatin1StringView ItemTypeWire::wire(ItemType type) { return kWireNames[size_t(type)]; }

ItemType ItemTypeWire::parse(QStringView text)
{
    for (ItemType type : kAllItemTypes)
        if (text == wire(type))
            return type;
    // Any text that is not a wire name, including the empty text, falls back to a secure note
    // rather than failing.
    return ItemType::secureNote;
}

std::span<const FieldSpec> fieldSpecs(ItemType type)
{
    switch (type) {
    case ItemType::sshServer: return kSshServer;
    case ItemType::emailAccount: return kEmailAccount;
    case ItemType::website: return kWebsite;
    case ItemType::sshKey: return kSshKey;
    case ItemType::apiToken: return kApiToken;
    case ItemType::cryptoWallet: return kCryptoWallet;
    case ItemType::secureNote: return kSecureNote;
    }
    // This is reached only for a value outside the enum, which then gets the secure note's fields,
    // just as parse() does.
    return kSecureNote;
}

} // namespace tavlik
