#pragma once
// Clean-up of what interrupted runs leave behind: temporary files beside a
// target, staging copies, and half-made or outdated PBIX extractions. Only
// names that our own writers make are touched, and only once they are old
// enough that no live run can still be writing them.

#include <chrono>
#include <filesystem>
#include <string_view>

namespace ravok_object_model::core {

/// How long a temporary of ours must have been left untouched before it
/// counts as abandoned (default one hour), and a replacement (returns the
/// previous age). Tests set zero.
std::chrono::seconds stale_temporary_age();
std::chrono::seconds set_stale_temporary_age(std::chrono::seconds age);

/// True when `name` is one of the temporary names our writers give a file
/// whose final name is `base`: "<base>.tmp.<8 hex>", the conversion staging
/// file "<base>.<16 hex>.ravok-convert-stage", either followed by
/// ".tmp.<8 hex>", and any of these with the six-character suffix the zip
/// library adds to its own temporary.
bool is_temporary_name_of(std::string_view name, std::string_view base);

/// Removes from `folder` every temporary of `base` older than the stale age.
/// Never raises: what cannot be removed stays for the next run.
void remove_stale_temporaries(const std::filesystem::path& folder, std::string_view base);

/// Tidies a PBIX extraction cache folder: half-made extractions
/// ("<key>.tmp.<8 hex>") and set-aside ones ("<key>.old.<8 hex>") older than
/// the stale age, and whole extractions whose package is gone or has changed
/// since (its current key differs), that nothing in this process waits to
/// write back and in which nothing changed for the stale age. `keep` is never
/// removed. Never raises.
void prune_pbix_cache(const std::filesystem::path& cache_dir, const std::filesystem::path& keep = {});

}  // namespace ravok_object_model::core
