#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/io/pages_metadata.hpp"

#include <algorithm>
#include <sys/stat.h>

#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/io/pages_schema_services.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/errors.hpp"

namespace ravok_object_model::io {

namespace fs = std::filesystem;
using namespace core;

namespace {

constexpr std::string_view kSchemaType = "pagesMetadata";
constexpr std::string_view kDefaultSchema =
    "https://developer.microsoft.com/json-schemas/fabric/item/report/definition/pagesMetadata/1.1.0/"
    "schema.json";

fs::path pages_json_path(const fs::path& report_dir) {
  return report_dir / "definition" / "pages" / "pages.json";
}

Json default_document() {
  Json doc = Json::object();
  doc["$schema"] = std::string(kDefaultSchema);
  doc["pageOrder"] = Json::array();
  return doc;
}

Json load(const fs::path& path) {
  Json doc = read_json_file(path);
  if (!doc.is_object()) {
    throw ValueError("Invalid pages.json at " + path.string() + ": the top level is not a JSON object");
  }
  return doc;
}

std::vector<std::string> page_order_of(const Json& doc, const fs::path& path) {
  std::vector<std::string> order;
  const Json* stored = find(doc, "pageOrder");
  if (!stored) return order;
  if (!stored->is_array()) {
    throw ValueError("Invalid pages.json at " + path.string() + ": \"pageOrder\" is not a list of page ids");
  }
  for (const Json& entry : *stored) {
    if (!entry.is_string()) {
      throw ValueError("Invalid pages.json at " + path.string() +
                       ": \"pageOrder\" holds a page id that is not a string: " + py_literal(entry));
    }
    order.push_back(entry.get<std::string>());
  }
  return order;
}

bool contains(const std::vector<std::string>& list, const Json* value) {
  if (!value || !value->is_string()) return false;
  const auto& text = value->get_ref<const std::string&>();
  return std::find(list.begin(), list.end(), text) != list.end();
}

void insert_at(std::vector<std::string>& list, std::optional<std::int64_t> position, std::string id) {
  if (position && *position >= 0 && static_cast<std::uint64_t>(*position) <= list.size()) {
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(*position), std::move(id));
  } else {
    list.push_back(std::move(id));
  }
}

void validate_and_save(const fs::path& path, const Json& doc, ValidationMode mode,
                       core::source_location where) {
  if (mode != ValidationMode::DISABLED) {
    std::vector<std::string> errors = validate_pages_metadata_document(doc);
    if (!errors.empty()) {
      if (mode == ValidationMode::STRICT) throw SchemaValidationError(std::string(kSchemaType), errors);
      std::vector<std::string> quoted;
      for (const std::string& e : errors) quoted.push_back(py_repr(e));
      warn(ValidationWarning,
           "pages.json validation errors (saved anyway): [" + join(quoted, ", ") + "]", where);
    }
  }
  atomic_write_json(path, doc);
}

void update(const fs::path& report_dir, std::optional<PageListAction> action, std::string_view action_text,
            std::string_view page_id, std::optional<std::int64_t> position,
            const PagesJsonWriteOptions& options, core::source_location where) {
  const ValidationMode mode = resolve_validation_mode(options.validation_mode, options.validate, where);
  const fs::path path = pages_json_path(report_dir);
  ensure_resolved_within(path, report_dir, "pages_json_path");
  Json doc = path_exists(path) ? load(path) : default_document();

  if (!find(doc, "$schema")) doc["$schema"] = latest_schema_url_for_type(kSchemaType);

  if (!find(doc, "pageOrder")) {
    const Json* pages = find(doc, "pages");
    if (pages && pages->is_array()) {
      Json names = Json::array();
      for (const Json& entry : *pages) {
        const Json* name = find(entry, "name");
        // Only text can name a page folder; other truthy names would make a
        // list that the readers refuse.
        if (name && name->is_string() && !name->get_ref<const std::string&>().empty()) {
          names.push_back(*name);
        }
      }
      doc["pageOrder"] = std::move(names);
    }
  }

  std::vector<std::string> list = page_order_of(doc, path);
  const std::string id(page_id);

  if (!action) {
    throw ValueError("Invalid action: " + std::string(action_text) +
                     ". Must be 'add', 'remove', or 'move'");
  }
  switch (*action) {
    case PageListAction::Add:
      insert_at(list, position, id);
      if (list.size() == 1) doc["activePageName"] = id;
      break;
    case PageListAction::Remove:
      if (auto it = std::find(list.begin(), list.end(), id); it != list.end()) list.erase(it);
      break;
    case PageListAction::Move:
      if (auto it = std::find(list.begin(), list.end(), id); it != list.end()) list.erase(it);
      insert_at(list, position, id);
      break;
  }

  doc["pageOrder"] = list;

  if (list.empty()) {
    doc.erase("activePageName");
  } else if (!contains(list, find(doc, "activePageName"))) {
    doc["activePageName"] = list.front();
  }
  if (!contains(list, find(doc, "landingPageName"))) doc.erase("landingPageName");

  validate_and_save(path, doc, mode, where);
}

std::optional<PageListAction> parse_action(std::string_view action) {
  if (action == "add") return PageListAction::Add;
  if (action == "remove") return PageListAction::Remove;
  if (action == "move") return PageListAction::Move;
  return std::nullopt;
}

std::string_view action_name(PageListAction action) {
  switch (action) {
    case PageListAction::Add: return "add";
    case PageListAction::Remove: return "remove";
    case PageListAction::Move: return "move";
  }
  return "add";
}

}  // namespace

void update_pages_json(const fs::path& report_dir, std::string_view action, std::string_view page_id,
                       std::optional<std::int64_t> position, const PagesJsonWriteOptions& options,
                       core::source_location where) {
  update(report_dir, parse_action(action), action, page_id, position, options, where);
}

void update_pages_json(const fs::path& report_dir, PageListAction action, std::string_view page_id,
                       std::optional<std::int64_t> position, const PagesJsonWriteOptions& options,
                       core::source_location where) {
  update(report_dir, action, action_name(action), page_id, position, options, where);
}

std::vector<std::string> get_page_order(const fs::path& report_dir) {
  const fs::path path = pages_json_path(report_dir);
  if (!path_exists(path)) return {};
  return page_order_of(load(path), path);
}

std::optional<std::string> get_active_page(const fs::path& report_dir) {
  const fs::path path = pages_json_path(report_dir);
  if (!path_exists(path)) return std::nullopt;
  const Json doc = load(path);
  const Json* active = find(doc, "activePageName");
  if (!active || active->is_null()) return std::nullopt;
  if (active->is_string()) return active->get<std::string>();
  return py_str(*active);
}

void set_active_page(const fs::path& report_dir, std::string_view page_id,
                     const PagesJsonWriteOptions& options, core::source_location where) {
  const ValidationMode mode = resolve_validation_mode(options.validation_mode, options.validate, where);
  const fs::path path = pages_json_path(report_dir);
  // A linked definition or pages folder must not carry the write outside the
  // report.
  ensure_resolved_within(path, report_dir, "pages_json_path");
  if (!path_exists(path)) throw FileNotFoundError("pages.json not found at " + path.string());
  Json doc = load(path);
  const std::vector<std::string> list = page_order_of(doc, path);
  const std::string id(page_id);
  if (std::find(list.begin(), list.end(), id) == list.end()) {
    throw ValueError("Page ID " + id + " not found in pageOrder");
  }
  doc["activePageName"] = id;
  if (!find(doc, "$schema")) doc["$schema"] = latest_schema_url_for_type(kSchemaType);
  validate_and_save(path, doc, mode, where);
}

}  // namespace ravok_object_model::io
