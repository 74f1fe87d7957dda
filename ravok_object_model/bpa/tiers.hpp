#pragma once
// Which rules apply to a report: the built-in set, then the user's
// "bpa-rules.json", then the report's own ".bpa.json", a later tier replacing
// an earlier rule of the same id. Also the report's ignore list, kept beside
// its rules in ".bpa.json". Every call reads the files afresh.
//
// Reports are named by their folder (the "<Name>.Report" folder); the rules
// file lies in its "definition" folder beside report.json.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ravok_object_model/bpa/rule.hpp"
#include "ravok_object_model/core/base/source_location.hpp"

namespace ravok_object_model::bpa {

/// The per-user rules file (computed, not created).
std::filesystem::path user_rules_path();
/// `report_folder`/definition/.bpa.json.
std::filesystem::path report_rules_path(const std::filesystem::path& report_folder);

/// Rules by id in the order each id first appears across `tiers`, each id
/// holding the last rule that defines it.
BpaRules merge_rules_by_id(const std::vector<BpaRules>& tiers);

/// The user's rules; none when the file does not exist. Skipped entries go
/// to the warnings channel; a file that cannot be read fails.
BpaRules load_user_rules(core::source_location where = core::source_location::current());
/// The report's rules, read as load_user_rules reads the user's.
BpaRules load_report_rules(const std::filesystem::path& report_folder,
                           core::source_location where = core::source_location::current());
/// Built-in, user and (when a report folder is given) report rules, merged.
BpaRules load_tiered_rules(const std::optional<std::filesystem::path>& report_folder = std::nullopt,
                           core::source_location where = core::source_location::current());

/// Writes the user rules file, creating its folder.
void save_user_rules(const BpaRules& rules);

/// Writes the report's rules into ".bpa.json" as {"rules": [...]}, keeping
/// every other member of an existing file and, after the given rules, the
/// entries of its rule list that do not read as rules. A file left with
/// nothing but empty members is deleted. An existing file that cannot be
/// read, is not JSON or is neither an array nor an object raises the reader's
/// error and stays as it is. The definition folder is not created.
void save_report_rules(const std::filesystem::path& report_folder, const BpaRules& rules);

/// The report's ignore list: the texts of ".bpa.json"'s "ignore" array, in
/// file order; empty when there is no such file or array, or the file cannot
/// be read or parsed.
std::vector<std::string> load_report_ignore_list(const std::filesystem::path& report_folder);

/// Sets "ignore" to `ignore_ids` sorted without duplicates (removes it when
/// empty), keeping every other member; an array-form file becomes
/// {"rules": [...], "ignore": [...]}. Deletion, refusal and folders as for
/// save_report_rules.
void save_report_ignore_list(const std::filesystem::path& report_folder, const std::vector<std::string>& ignore_ids);

}  // namespace ravok_object_model::bpa
