#pragma once

namespace tavlik {

// Where this vault stands with the sync service.
enum class SyncStatus { localOnly, synced, pending, error };

} // namespace tavlik
