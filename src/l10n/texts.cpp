/*
 * Builds localised labels that several places share, each read from the catalogue passed in.
 * fieldLabel looks field keys up in a static table of pointers to catalogue member functions.
 * paperTexts fills a PaperTexts value for printed documents, including a label for every item type
 * and a per-page callback that keeps a reference to the catalogue.
 */
#include "l10n/texts.h"

namespace tavlik {

QString categoryLabel(ItemType type, const AppLocalizations &l10n)
{
    // Every ItemType has an arm; the trailing return covers values outside the enumeration.
    switch (type) {
    case ItemType::sshServer: return l10n.categorySsh();
    case ItemType::emailAccount: return l10n.categoryMail();
    case ItemType::website: return l10n.categoryWeb();
    case ItemType::sshKey: return l10n.categoryKeys();
    case ItemType::apiToken: return l10n.categoryToken();
    case ItemType::cryptoWallet: return l10n.categoryCrypto();
    case ItemType::secureNote: return l10n.categoryNote();
    }
    return l10n.categoryNote();
}

QString fieldLabel(const QString &key, const AppLocalizations &l10n)
{
    using Label = QString (AppLocalizations::*)() const;
    // Built once; pointers to member functions let one table serve every catalogue.
    static const std::pair<const char *, Label> labels[] = {
        {"host", &AppLocalizations::fieldHost},
        {"port", &AppLocalizations::fieldPort},
        {"username", &AppLocalizations::fieldUsername},
        {"password", &AppLocalizations::fieldPassword},
        {"email", &AppLocalizations::fieldEmail},
        {"server_in", &AppLocalizations::fieldServerIn},
        {"server_out", &AppLocalizations::fieldServerOut},
        {"url", &AppLocalizations::fieldUrl},
        {"totp", &AppLocalizations::fieldTotp},
        {"public_key", &AppLocalizations::fieldPublicKey},
        {"private_key", &AppLocalizations::fieldPrivateKey},
        {"passphrase", &AppLocalizations::fieldPassphrase},
        {"token", &AppLocalizations::fieldToken},
        {"service", &AppLocalizations::fieldService},
        {"address", &AppLocalizations::fieldAddress},
        {"network", &AppLocalizations::fieldNetwork},
        {"pin", &AppLocalizations::fieldPin},
        {"seed_phrase", &AppLocalizations::fieldSeedPhrase},
        {"body", &AppLocalizations::fieldNotes},
    };
    // Linear, case-sensitive search over the keys.
    for (const auto &[name, label] : labels)
        if (key == QLatin1StringView(name))
            return (l10n.*label)();
    // A key not in the table, such as "recovery_email", is returned unchanged.
    return key;
}

PaperTexts paperTexts(const AppLocalizations &l10n)
{
    PaperTexts texts;
    texts.title = l10n.paperTitle();
    texts.subtitle = l10n.paperSubtitle();
    texts.warning = l10n.paperWarning();
    texts.generatedOn = l10n.paperGeneratedOn();
    // Column order: name, identifier, secret, detail.
    texts.columns = {l10n.fieldName(), l10n.paperColIdentifier(), l10n.paperColSecret(), l10n.paperColDetail()};
    for (ItemType type : kAllItemTypes)
        texts.typeLabels[int(type)] = categoryLabel(type, l10n);
    texts.recoveryTitle = l10n.paperRecoveryTitle();
    texts.recoveryBody = l10n.paperRecoveryBody();
    texts.recoveryNoKit = l10n.paperRecoveryNoKit();
    texts.kitTitle = l10n.recoveryKitTitle();
    texts.kitIntro = l10n.recoveryKitIntro();
    texts.qrHint = l10n.paperQrHint();
    texts.markedLegend = l10n.paperMarkedLegend();
    // The catalogues live for the whole program, so the reference stays valid.
    texts.pageLabel = [&l10n](int page, int pages) { return l10n.paperPage(page, pages); };
    return texts;
}

QString syncStatusLabel(SyncStatus status, const AppLocalizations &l10n)
{
    // Every SyncStatus has an arm; the error state and out-of-range values both give the
    // sync-error text.
    switch (status) {
    case SyncStatus::localOnly: return l10n.syncStatusLocal();
    case SyncStatus::synced: return l10n.syncStatusSynced();
    case SyncStatus::pending: return l10n.syncStatusPending();
    case SyncStatus::error: return l10n.syncError();
    }
    return l10n.syncError();
}

} // namespace tavlik
