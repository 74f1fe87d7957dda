#pragma once
// The extension-measure migration package: everything its callers need, in
// one include.

// Reference relinking: RelinkResult, build_relink_context, relink_report,
// rewrite_json (and the RelinkContext they share).
#include "ravok_object_model/migration/relink.hpp"

// ---- stale extension-reference audit --------------------------------------
// Reserved for `audit.hpp` and its two names, StaleExtensionRef and
// find_stale_extension_refs; its include goes here when the module lands.

// ---- migration planning, deployment and execution --------------------------
// The remaining names of the package (the migration error, the measure
// blocks, deployment and the migrator) join here with their modules.
