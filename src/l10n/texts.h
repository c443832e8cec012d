#pragma once

// Texts assembled from the catalogue that several places share.

#include "core/export/paper_pdf.h"
#include "core/sync/sync_status.h"
#include "core/vault/item_type.h"
#include "l10n/app_localizations.h"

namespace tavlik {

// The localised name of an item type ("SSH server", "Mail account", …).
QString categoryLabel(ItemType type, const AppLocalizations &l10n);
// The caption of an item field by its key ("host" → "Host"); an unknown key
// is its own caption. Shared by the detail view and the editor.
QString fieldLabel(const QString &key, const AppLocalizations &l10n);

// The sync status in a few words ("Synced", "Sync error", …).
QString syncStatusLabel(SyncStatus status, const AppLocalizations &l10n);

// The localised texts of the printed documents.
PaperTexts paperTexts(const AppLocalizations &l10n);

} // namespace tavlik
