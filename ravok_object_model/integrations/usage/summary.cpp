#include "ravok_object_model/integrations/usage/summary.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <unordered_map>

#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/formatting/text_literal.hpp"
#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model::integrations::usage {

namespace {

// An insertion-ordered map from text to a value; a key keeps its first place.
template <typename Value>
class OrderedMap {
public:
  Value& operator[](const std::string& key) {
    auto [it, added] = index_.try_emplace(key, items_.size());
    if (added) items_.emplace_back(key, Value{});
    return items_[it->second].second;
  }
  const Value* find(const std::string& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &items_[it->second].second;
  }
  bool contains(const std::string& key) const { return index_.count(key) != 0; }
  const std::vector<std::pair<std::string, Value>>& items() const { return items_; }
  std::vector<std::pair<std::string, Value>>& items() { return items_; }

private:
  std::vector<std::pair<std::string, Value>> items_;
  std::unordered_map<std::string, std::size_t> index_;
};

using CountMap = OrderedMap<std::int64_t>;

// The keys by count, highest first; equal counts in their order of entry.
std::vector<std::pair<std::string, std::int64_t>> by_count(const CountMap& counts) {
  std::vector<std::pair<std::string, std::int64_t>> out = counts.items();
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return out;
}

struct Acc {
  std::string id;
  std::string name;
  std::int64_t total_views = 0;
  std::optional<std::int64_t> rank{};
  std::optional<std::int64_t> rank_total{};
  std::set<std::string> distribution{};
  std::set<std::string> consumption{};
  OrderedMap<std::optional<std::string>> page_names{};  // nullopt: the row's name was null
  CountMap page_views{};
  std::vector<double> loads{};
  CountMap viewers{};
  std::optional<std::string> last_visited{};
};

using Accumulation = OrderedMap<Acc>;

// A plain lookup: the exact key's value, or null.
const Json& plain(const Json& row, const char* key) {
  static const Json kNull;
  if (!row.is_object()) return kNull;
  auto it = row.find(key);
  return it == row.end() ? kNull : *it;
}

bool has_key(const Json& row, const char* key) { return row.is_object() && row.contains(key); }

// The text form of an id; absent and null read as empty text.
std::string id_text(const Json& value) { return value.is_null() ? std::string() : core::py_str(value); }

// A name as text: null reads as "?" so that every record name is text.
std::string name_text(const Json& value) { return value.is_null() ? std::string("?") : core::py_str(value); }

// A whole count from a number; nullopt for anything else.
std::optional<std::int64_t> count_value(const Json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  // A float counts by its whole part; one beyond 64 bits is no count.
  if (value.is_number_float() && std::fabs(value.get<double>()) < 9.2e18) {
    return static_cast<std::int64_t>(value.get<double>());
  }
  return std::nullopt;
}

std::optional<std::string> viewer_identity(const Json& row) {
  for (const char* column : {"UserId", "UserKey"}) {
    Json value = _get(row, column);
    if (core::py_truthy(value)) return core::py_str(value);
  }
  return std::nullopt;
}

Acc& ensure(Accumulation& acc, const std::string& report_id, const std::string& name) {
  if (!acc.contains(report_id)) {
    Acc& entry = acc[report_id];
    entry.id = report_id;
    entry.name = name;
    return entry;
  }
  return acc[report_id];
}

void count_view(Acc& entry, const Json& row) {
  ++entry.total_views;
  if (std::optional<std::string> who = viewer_identity(row)) ++entry.viewers[*who];
  Json distribution = _get(row, "DistributionMethod");
  if (core::py_truthy(distribution)) entry.distribution.insert(core::py_str(distribution));
  Json consumption = _get(row, "ConsumptionMethod");
  if (core::py_truthy(consumption)) entry.consumption.insert(core::py_str(consumption));
}

void add_load_from_times(Acc& entry, const Json& row) {
  std::optional<IsoTime> start = _parse_iso(plain(row, "StartTime"));
  std::optional<IsoTime> end = _parse_iso(plain(row, "EndTime"));
  if (!start || !end) return;
  // Times of which only one carries an offset cannot be compared: like a
  // time that does not parse, the row adds no sample.
  std::optional<double> seconds = seconds_between(*start, *end);
  if (seconds && *seconds >= 0) entry.loads.push_back(*seconds);
}

// A tier-2 load value in seconds; nullopt when it does not convert.
std::optional<double> load_seconds(const Json& value) {
  std::optional<double> seconds;
  if (value.is_number()) seconds = value.get<double>();
  else if (value.is_string()) seconds = core::try_parse_float_literal(value.get<std::string>());
  // "nan" and "inf" parse as numbers but are no measured time, and they
  // would leave the samples without an order.
  if (seconds && !std::isfinite(*seconds)) return std::nullopt;
  return seconds;
}

std::string deleted_marker(const std::string& section_id) {
  std::vector<char32_t> cps = core::utf8_decode(section_id);
  if (cps.size() > 8) cps.resize(8);
  return "(deleted/renamed \u00b7 " + core::utf8_from_code_points(cps) + ")";
}

std::string page_label(const Acc& entry, const std::string& section_id) {
  const std::optional<std::string>* name = entry.page_names.find(section_id);
  if (name && *name && !(*name)->empty()) return **name;
  return deleted_marker(section_id);
}

std::vector<std::string> sorted(const std::set<std::string>& items) { return {items.begin(), items.end()}; }

ReportUsage finalize(const Acc& entry, int top_viewers) {
  ReportUsage out{.id = entry.id, .name = entry.name};
  out.total_views = entry.total_views;
  out.unique_viewers = static_cast<std::int64_t>(entry.viewers.items().size());
  out.rank = entry.rank;
  out.rank_total = entry.rank_total;
  out.distribution_methods = sorted(entry.distribution);
  out.consumption_methods = sorted(entry.consumption);

  for (const auto& [section_id, views] : by_count(entry.page_views)) {
    out.pages.push_back(PageStat{section_id, page_label(entry, section_id), views});
  }

  std::set<std::string> unviewed;
  for (const auto& [section_id, name] : entry.page_names.items()) {
    if (entry.page_views.contains(section_id)) continue;
    // A null name is listed by the label its page would carry.
    unviewed.insert(name ? *name : page_label(entry, section_id));
  }
  out.unviewed_pages = sorted(unviewed);

  if (!entry.loads.empty()) {
    std::vector<double> samples = entry.loads;
    std::sort(samples.begin(), samples.end());
    out.load = LoadStats{static_cast<std::int64_t>(samples.size()), round2(_percentile(samples, 0.1)),
                         round2(_percentile(samples, 0.5)), round2(_percentile(samples, 0.9))};
  }

  if (top_viewers > 0) {
    for (const auto& [user, views] : by_count(entry.viewers)) {
      if (out.top_viewers.size() >= static_cast<std::size_t>(top_viewers)) break;
      out.top_viewers.push_back(ViewerStat{user, views});
    }
  }
  out.last_visited = entry.last_visited;
  return out;
}

bool any_rows(const UsageTables& tables) {
  return std::any_of(tables.begin(), tables.end(), [](const auto& table) { return !table.second.empty(); });
}

// The tier-2 table when it holds rows, else the tier-1 list.
const std::vector<Json>& preferred(const UsageTables& tier2, std::string_view model_name, const UsageTables& tier1,
                                   std::string_view metrics_name) {
  const std::vector<Json>& model_rows = rows_of(tier2, model_name);
  return model_rows.empty() ? rows_of(tier1, metrics_name) : model_rows;
}

// ---- ISO 8601 ----------------------------------------------------------------------------

class IsoReader {
public:
  explicit IsoReader(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ == text_.size(); }
  bool take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  std::optional<char> peek() const { return pos_ < text_.size() ? std::optional<char>(text_[pos_]) : std::nullopt; }
  bool digits(std::size_t count, int& out) {
    if (pos_ + count > text_.size()) return false;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      char c = text_[pos_ + i];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    pos_ += count;
    out = value;
    return true;
  }
  // One or more digits; the first six give microseconds, the rest are dropped.
  bool fraction(std::int64_t& micros) {
    std::size_t start = pos_;
    micros = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      if (pos_ - start < 6) micros = micros * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    std::size_t count = pos_ - start;
    if (count == 0) return false;
    for (std::size_t i = count; i < 6; ++i) micros *= 10;
    return true;
  }
  void skip_one_character() { pos_ += std::max<std::size_t>(1, core::utf8_sequence_length(text_, pos_)); }
  // HH[:MM[:SS[.ffffff]]] as microseconds; an offset needs the minutes.
  bool clock(std::int64_t& micros, bool need_minutes) {
    int hours = 0, minutes = 0, seconds = 0;
    std::int64_t fraction_us = 0;
    if (!digits(2, hours) || hours > 23) return false;
    if (take(':')) {
      if (!digits(2, minutes) || minutes > 59) return false;
      if (take(':')) {
        if (!digits(2, seconds) || seconds > 59) return false;
        if ((take('.') || take(',')) && !fraction(fraction_us)) return false;
      }
    } else if (need_minutes) {
      return false;
    }
    micros = ((hours * 60LL + minutes) * 60LL + seconds) * 1'000'000LL + fraction_us;
    return true;
  }

private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string _clean_column(std::string_view key) {
  if (key.find('[') == std::string_view::npos || key.empty() || key.back() != ']') return std::string(key);
  std::string_view tail = key.substr(key.rfind('[') + 1);
  while (!tail.empty() && tail.back() == ']') tail.remove_suffix(1);
  return std::string(tail);
}

Json _get(const Json& row, std::string_view column) {
  if (!row.is_object()) return nullptr;
  const std::string name(column);
  if (auto it = row.find(name); it != row.end()) return *it;
  for (auto it = row.begin(); it != row.end(); ++it) {
    if (_clean_column(it.key()) == column) return it.value();
  }
  return nullptr;
}

std::optional<IsoTime> _parse_iso(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  std::string text = value.get<std::string>();
  for (std::size_t at = text.find('Z'); at != std::string::npos; at = text.find('Z', at + 6)) {
    text.replace(at, 1, "+00:00");
  }
  IsoReader in(text);
  int year = 0, month = 0, day = 0;
  if (!in.digits(4, year) || !in.take('-') || !in.digits(2, month) || !in.take('-') || !in.digits(2, day)) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  if (year < 1 || !date.ok()) return std::nullopt;
  const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();

  IsoTime out;
  std::int64_t time_us = 0;
  if (!in.at_end()) {
    in.skip_one_character();
    if (!in.clock(time_us, false)) return std::nullopt;
    std::optional<char> sign = in.peek();
    if (sign == '+' || sign == '-') {
      in.take(*sign);
      std::int64_t offset = 0;
      if (!in.clock(offset, true)) return std::nullopt;
      out.offset_us = *sign == '-' ? -offset : offset;
    }
    if (!in.at_end()) return std::nullopt;
  }
  out.local_us = days * 86'400'000'000LL + time_us;
  return out;
}

std::optional<double> seconds_between(const IsoTime& start, const IsoTime& end) {
  if (start.offset_us.has_value() != end.offset_us.has_value()) return std::nullopt;
  const std::int64_t difference =
      (end.local_us - end.offset_us.value_or(0)) - (start.local_us - start.offset_us.value_or(0));
  return static_cast<double>(difference) / 1e6;
}

double _percentile(const std::vector<double>& sorted_values, double fraction) {
  if (sorted_values.empty()) return 0.0;
  const double last = static_cast<double>(sorted_values.size() - 1);
  // The default rounding mode sends ties to the even neighbour.
  const double index = std::clamp(std::nearbyint(fraction * last), 0.0, last);
  return sorted_values[static_cast<std::size_t>(index)];
}

double round2(double value) {
  if (!std::isfinite(value)) return value;
  // The C library prints the exact binary value, rounded half to even.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return std::strtod(buffer, nullptr);
}

WorkspaceUsage build_summary(const std::string& workspace_id, const std::optional<std::string>& workspace_name,
                             const std::string& cluster_host, const UsageTables& tier1,
                             const std::optional<UsageTables>& tier2, const std::optional<std::vector<Json>>& tier3,
                             SummaryOptions options) {
  Accumulation acc;
  WorkspaceUsage out{.workspace_id = workspace_id, .workspace_name = workspace_name, .cluster_host = cluster_host};
  out.sources.push_back("metrics");

  for (const Json& row : rows_of(tier1, "reportmetadata")) {
    if (core::py_truthy(plain(row, "IsUsageMetricsReport"))) continue;
    const Json& report_id = plain(row, "ReportId");
    if (!core::py_truthy(report_id)) continue;
    ensure(acc, core::py_str(report_id), has_key(row, "ReportName") ? name_text(plain(row, "ReportName")) : "?");
  }

  static const UsageTables kNoModel;
  const UsageTables& model = tier2 ? *tier2 : kNoModel;
  if (any_rows(model)) out.sources.push_back("model");

  const std::vector<Json>& view_rows = preferred(model, "report_views", tier1, "reportviews");
  const std::vector<Json>& page_rows = preferred(model, "page_views", tier1, "reportpagesectionviews");

  for (const Json& row : view_rows) {
    Json report_id = _get(row, "ReportId");
    if (!core::py_truthy(report_id)) continue;
    Json name = _get(row, "ReportName");
    count_view(ensure(acc, core::py_str(report_id), core::py_truthy(name) ? core::py_str(name) : "?"), row);
  }

  for (const Json& row : rows_of(tier1, "reportrank")) {
    const std::string report_id = id_text(plain(row, "ReportId"));
    if (!acc.contains(report_id)) continue;
    Acc& entry = acc[report_id];
    entry.rank = count_value(plain(row, "ReportRank"));
    entry.rank_total = count_value(plain(row, "TotalReportCount"));
    entry.total_views = std::max(entry.total_views, count_value(plain(row, "ReportViewCount")).value_or(0));
  }

  for (const Json& row : rows_of(tier1, "reportpagesectionmetadata")) {
    const std::string report_id = id_text(plain(row, "ReportId"));
    const Json& section_id = plain(row, "SectionId");
    if (!acc.contains(report_id) || !core::py_truthy(section_id)) continue;
    const std::string section = core::py_str(section_id);
    std::optional<std::string> name = section;
    if (has_key(row, "SectionName")) {
      const Json& given = plain(row, "SectionName");
      name = given.is_null() ? std::nullopt : std::optional<std::string>(core::py_str(given));
    }
    acc[report_id].page_names[section] = std::move(name);
  }

  for (const Json& row : page_rows) {
    Json report_id = _get(row, "ReportId");
    Json section_id = _get(row, "SectionId");
    if (!core::py_truthy(report_id) || !core::py_truthy(section_id)) continue;
    const std::string report = core::py_str(report_id);
    if (acc.contains(report)) ++acc[report].page_views[core::py_str(section_id)];
  }

  if (const std::vector<Json>& model_loads = rows_of(model, "load_times"); !model_loads.empty()) {
    for (const Json& row : model_loads) {
      Json report_id = _get(row, "ReportId");
      Json load = _get(row, "loadTime");
      if (!core::py_truthy(report_id) || load.is_null()) continue;
      const std::string report = core::py_str(report_id);
      if (!acc.contains(report)) continue;
      if (std::optional<double> seconds = load_seconds(load)) acc[report].loads.push_back(*seconds);
    }
  } else {
    for (const Json& row : rows_of(tier1, "reportloads")) {
      const std::string report_id = id_text(plain(row, "ReportId"));
      if (acc.contains(report_id)) add_load_from_times(acc[report_id], row);
    }
  }

  if (tier3 && !tier3->empty()) {
    out.sources.push_back("last-visited");
    for (const Json& item : *tier3) {
      const std::string wanted = core::to_lower(id_text(plain(item, "artifactObjectId")));
      for (auto& [report_id, entry] : acc.items()) {
        if (core::to_lower(report_id) != wanted) continue;
        const Json& visited = plain(item, "lastVisitedTimeUTC");
        entry.last_visited = visited.is_null() ? std::nullopt : std::optional<std::string>(core::py_str(visited));
        break;
      }
    }
  }

  for (const auto& [report_id, entry] : acc.items()) out.reports.push_back(finalize(entry, options.top_viewers));
  std::stable_sort(out.reports.begin(), out.reports.end(),
                   [](const ReportUsage& a, const ReportUsage& b) { return a.total_views > b.total_views; });
  return out;
}

}  // namespace ravok_object_model::integrations::usage
