#pragma once
// The active report context: `.ravok/active` in the working directory, else
// the report path of the active connection profile; and the completion of
// short path arguments against it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ravok::core {

/// The context file's text, trimmed, when it holds something; else the
/// active profile's non-empty `report_path`; else nothing. An unreadable or
/// non-UTF-8 context file raises (OSError kinds, UnicodeDecodeError); errors
/// of the configuration pass through.
std::optional<std::string> get_active_context();

/// The active profile's `base_dir` when it is absolute and exists.
std::optional<std::filesystem::path> get_active_base_dir();

/// Writes `context` as the whole of `.ravok/active` (UTF-8, nothing added),
/// creating `.ravok` when missing.
void set_active_context(std::string_view context);

/// Deletes `.ravok/active`; true when there was one. The folder stays.
bool clear_active_context();

/// The path names its own root ("Sales.Report", "x.pbix/...", ...).
bool _has_report_reference(std::string_view path_str);

/// A report-relative property reference such as "settings".
bool _looks_like_property_reference(std::string_view path_str);

/// The path needs a context to resolve.
bool is_context_relative_path(const std::optional<std::string>& path_str, bool property_path = false);

/// The path joined onto the context where that applies: empty or absent gives
/// the context (or ""), "." the context (or "."), absolute and self-rooted
/// paths stay as they are, and anything else is joined with "/" (or "." for
/// a property reference when `property_path`). Never raises on ".".
std::string resolve_with_context(const std::optional<std::string>& path_str, bool property_path = false);

/// For optional targets: never an empty text. "." without a context raises
/// CLI::ValidationError "'.' requires an active report context; run 'ravok
/// connect' first".
std::optional<std::string> resolve_optional_with_context(const std::optional<std::string>& path_str,
                                                         bool property_path = false);

/// For required targets; "." without a context raises as above.
std::string resolve_required_with_context(const std::optional<std::string>& path_str,
                                          bool property_path = false);

/// "Active visual: ", "Active page: " or "Active report: " and the context;
/// nothing without a context.
std::optional<std::string> get_context_display();

/// `.ravok` under the working directory (not created).
std::filesystem::path _get_ravok_dir();
/// Creates `.ravok` (one level) and returns it.
std::filesystem::path _ensure_ravok_dir();
/// `.ravok/active` under the working directory.
std::filesystem::path _get_active_file();

}  // namespace ravok::core
