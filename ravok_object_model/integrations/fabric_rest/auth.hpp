#pragma once
// Sign-in: token acquisition and the persisted token cache.

#include <filesystem>

namespace ravok_object_model::integrations::fabric_rest {

/// Carries a protected-store secret keyed by the token cache file's path over
/// to the key of its new path, after the file itself was moved from `source`
/// to `destination`. Raises on failure.
void migrate_path_bound_token_cache(const std::filesystem::path& source,
                                    const std::filesystem::path& destination);

}  // namespace ravok_object_model::integrations::fabric_rest
