#pragma once
// The report's annotations ("annotations" of report.json), its best-practice
// ignore list (the "bpa-ignore" annotation) and its own best-practice rules,
// which live in definition/.bpa.json and are read and written at once.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/bpa/rule.hpp"
#include "ravok_object_model/core/base/source_location.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model {
class Report;
}

namespace ravok_object_model::_report {

/// Sets the value of the first annotation of the name in place (appends one
/// when there is none); records "annotation.<name>" and marks "annotations".
void set_annotation(Report& report, std::string_view name, const std::string& value);
/// Leaves one annotation of the name, at the end; records the whole list.
void add_annotation(Report& report, std::string_view name, const std::string& value);
/// Drops every annotation of the name; nothing happens when the report has
/// no "annotations" at all.
void remove_annotation(Report& report, std::string_view name);

void add_bpa_ignore(Report& report, const std::string& rule_id);
void remove_bpa_ignore(Report& report, const std::string& rule_id);

/// Puts a recorded "annotation.<name>" value back: sets the first annotation
/// of the name (appending one when absent), or removes it for null.
void restore_annotation(Report& report, std::string_view name, const Json& value);

/// The rules of definition/.bpa.json in file order; none without the file.
/// Entries that do not read as rules go to the warnings channel.
bpa::BpaRules bpa_rules(const Report& report, core::source_location where = core::source_location::current());
/// Replaces the rules of the same id by `rule`, at the end, and rewrites the
/// file at once (atomically; unreadable entries and other members kept).
void add_bpa_rule(const Report& report, const bpa::BpaRule& rule,
                  core::source_location where = core::source_location::current());
/// Removes the rules of the id and rewrites the file; with no rules and no
/// ignore list left, the file is deleted.
void remove_bpa_rule(const Report& report, std::string_view rule_id,
                     core::source_location where = core::source_location::current());

}  // namespace ravok_object_model::_report
