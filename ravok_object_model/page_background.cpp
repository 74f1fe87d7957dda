// The page's background image: "objects"."background" of page.json pointing
// at an item of the report's "RegisteredResources" package, whose file lies
// in StaticResources/RegisteredResources. The file and the registration
// change at once (the resource report is saved); a file that another page of
// the report still shows is kept.

#include <algorithm>

#include "ravok_object_model/_report/extensions.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/formatting/text_literal.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/report.hpp"

namespace ravok_object_model {

namespace fs = std::filesystem;

namespace {

const Json& child(const Json& holder, std::string_view key) {
  static const Json empty = Json::object();
  if (!holder.is_object()) return empty;
  auto found = holder.find(key);
  return found != holder.end() && found->is_object() ? *found : empty;
}

/// The decoded text of a literal node's "Value", nullopt when the node holds
/// no literal. A value that is not text is refused.
std::optional<std::string> literal_text(const Json& node, std::string_view what) {
  const Json& expr = child(node, "expr");
  if (!expr.contains("Literal")) return std::nullopt;
  const Json& literal = child(expr, "Literal");
  if (!literal.contains("Value")) return std::string();
  const Json& value = literal.at("Value");
  if (!value.is_string()) throw core::TypeError("The background " + std::string(what) + " literal must be text");
  return core::pbir_decode(value.get<std::string>());
}

Json literal_node(const std::string& text) { return Json{{"expr", Json{{"Literal", Json{{"Value", text}}}}}}; }

void require_folder(const Page& page, std::string_view action) {
  if (page._has_no_folder())
    throw core::ValueError("Cannot " + std::string(action) +
                           " the background image of a page that is not part of a report; add the page to a report "
                           "first");
}

/// True when a page of `report` other than `self` shows the item as its background.
bool shown_elsewhere(Report& report, const Page& self, std::string_view item_name) {
  for (const auto& page : report.pages()) {
    if (page.get() == &self || page->name() == self.name()) continue;
    const auto info = page->background_image_info();
    if (info && info->value("source_type", "") == "file" && info->value("item_name", "") == item_name) return true;
  }
  return false;
}

}  // namespace

std::optional<Json> Page::background_image_info() const {
  const Json bg = _get_objects_container("background");
  if (!bg.is_object() || bg.empty() || !bg.contains("image")) return std::nullopt;
  const Json& image_props = child(child(bg, "image"), "image");
  if (image_props.empty()) return std::nullopt;
  Json result = Json::object();
  if (auto name = literal_text(child(image_props, "name"), "name")) result["name"] = *name;
  const Json& url_expr = child(child(image_props, "url"), "expr");
  if (url_expr.contains("ResourcePackageItem")) {
    const Json& item = child(url_expr, "ResourcePackageItem");
    const Json item_name = item.value("ItemName", Json(""));
    if (!(item_name.is_string() && item_name.get<std::string>().empty())) {
      result["item_name"] = item_name;
      result["package_name"] = item.value("PackageName", Json("RegisteredResources"));
      result["source_type"] = "file";
    }
  } else if (auto url = literal_text(child(image_props, "url"), "url")) {
    result["url"] = *url;
    result["source_type"] = "url";
  }
  if (auto scaling = literal_text(child(image_props, "scaling"), "scaling")) result["scaling"] = *scaling;
  const Json& transparency_expr = child(child(bg, "transparency"), "expr");
  if (transparency_expr.contains("Literal")) {
    const Json& literal = child(transparency_expr, "Literal");
    const Json value = literal.value("Value", Json("0D"));
    if (!value.is_string()) throw core::TypeError("The background transparency literal must be text");
    std::string text = value.get<std::string>();
    while (!text.empty() && std::string_view("DdLl").find(text.back()) != std::string_view::npos) text.pop_back();
    std::int64_t parsed = 0;
    try {
      parsed = core::parse_int_literal(text);
    } catch (const core::ValueError&) {
      parsed = 0;
    }
    result["transparency"] = parsed;
  }
  if (result.empty()) return std::nullopt;
  return result;
}

std::shared_ptr<Report> Page::_get_resource_report() {
  auto owner = std::dynamic_pointer_cast<Report>(parent());
  if (owner && owner->report_dir() == report_dir_) return owner;
  ReportLoadArgs args;
  if (owner && owner->filesystem_boundary()) args.filesystem_boundary = owner->filesystem_boundary()->string();
  return Report::load_from_dir(report_dir_, args);
}

Json Page::set_background_image(const fs::path& image_path, const BackgroundImageOptions& options) {
  require_folder(*this, "set");
  const std::string path_text = image_path.string();
  std::error_code ec;
  if (!fs::exists(image_path, ec))
    throw core::FileNotFoundError("Image not found: " + path_text, ENOENT, image_path);
  if (!fs::is_regular_file(image_path, ec)) throw ImageError(path_text, "Path is not a file");
  const std::string file_name = image_path.filename().string();
  const std::string original_suffix = _report::file_suffix(file_name);
  const std::string suffix = core::to_lower(original_suffix);
  if (suffix.empty()) throw ImageError(path_text, "File has no extension");
  std::vector<std::string> supported = supported_image_extensions();
  std::sort(supported.begin(), supported.end());
  if (std::find(supported.begin(), supported.end(), suffix) == supported.end())
    throw UnsupportedImageFormatError(path_text, suffix, supported);
  if (options.scaling != "Fill" && options.scaling != "Fit")
    throw InvalidPagePropertyError("scaling", options.scaling, {Json("Fill"), Json("Fit")});
  if (options.transparency < 0 || options.transparency > 100)
    throw core::ValueError("Invalid transparency: " + std::to_string(options.transparency) +
                           ". Must be between 0 and 100");
  _capture_original_state_if_needed();

  const fs::path folder = report_dir_ / "StaticResources" / "RegisteredResources";
  core::ensure_resolved_within(folder, report_dir_, "resources_dir");
  fs::create_directories(folder);

  std::optional<std::string> old_item;
  std::optional<fs::path> old_file;
  if (const auto old = background_image_info();
      old && old->value("source_type", "") == "file" && old->contains("item_name")) {
    const Json& stored = old->at("item_name");
    const std::string text = stored.is_string() ? stored.get<std::string>() : stored.dump();
    if (!text.empty()) {
      old_item = core::validate_filesystem_component(text, "item_name");
      old_file = core::ensure_resolved_within(folder / *old_item, report_dir_, "item_name");
    }
  }

  const std::string stem = file_name.substr(0, file_name.size() - original_suffix.size());
  std::string item_name;
  try {
    item_name = _report::copy_clock_named(image_path, folder, _report::safe_file_stem(stem, "background"), suffix,
                                          [this](const fs::path& target) {
                                            core::ensure_resolved_within(target, report_dir_, "item_name");
                                          });
  } catch (const core::OSError& error) {
    core::OSError wrapped(std::string("Failed to copy image: ") + error.what(), error.errno_value());
    wrapped.set_cause(std::current_exception());
    throw wrapped;
  }
  const fs::path destination = folder / item_name;

  auto resources = _get_resource_report();
  try {
    resources->register_resource_item(item_name, item_name, "Image");
  } catch (...) {
    resources->unregister_resource_item(item_name);
    std::error_code ignored;
    fs::remove(destination, ignored);
    throw;
  }
  // A cloned page shows the same item: its registration and file stay.
  const bool old_shared = old_item && *old_item != item_name && shown_elsewhere(*resources, *this, *old_item);
  if (old_item && *old_item != item_name && !old_shared) resources->unregister_resource_item(*old_item);

  const std::string display =
      options.display_name && !options.display_name->empty() ? *options.display_name : file_name;
  Json entry{{"properties",
              Json{{"image",
                    Json{{"image",
                          Json{{"name", literal_node(core::pbir_encode(display))},
                               {"url", Json{{"expr", Json{{"ResourcePackageItem", Json{{"PackageName", "RegisteredResources"},
                                                                                         {"PackageType", 1},
                                                                                         {"ItemName", item_name}}}}}}},
                               {"scaling", literal_node(core::pbir_encode(options.scaling))}}}}},
                   {"transparency", literal_node(core::number_literal(Json(options.transparency)))}}}};
  if (!json_.contains("objects") || !json_["objects"].is_object()) json_["objects"] = Json::object();
  json_["objects"]["background"] = Json::array({std::move(entry)});
  mark_dirty("objects");
  resources->save();
  if (old_file && *old_item != item_name && !old_shared) {
    std::error_code ignored;
    fs::remove(*old_file, ignored);
  }
  return Json{{"item_name", item_name},
              {"file_path", destination.string()},
              {"scaling", options.scaling},
              {"transparency", options.transparency}};
}

bool Page::clear_background_image(bool delete_file) {
  require_folder(*this, "clear");
  const auto info = background_image_info();
  if (!info) return false;
  _capture_original_state_if_needed();
  std::shared_ptr<Report> resources;
  std::optional<fs::path> old_file;
  if (delete_file && info->value("source_type", "") == "file" && info->contains("item_name")) {
    const Json& stored = info->at("item_name");
    const std::string text = stored.is_string() ? stored.get<std::string>() : stored.dump();
    if (!text.empty()) {
      const std::string item = core::validate_filesystem_component(text, "item_name");
      const fs::path folder =
          core::ensure_resolved_within(report_dir_ / "StaticResources" / "RegisteredResources", report_dir_,
                                       "resources_dir");
      const fs::path file = core::ensure_resolved_within(folder / item, report_dir_, "item_name");
      resources = _get_resource_report();
      // A page that still shows the item (a clone) keeps it registered and on disk.
      if (!shown_elsewhere(*resources, *this, item)) {
        resources->unregister_resource_item(item);
        old_file = file;
      }
    }
  }
  if (json_.contains("objects") && json_["objects"].is_object() && json_["objects"].contains("background")) {
    json_["objects"].erase("background");
    if (json_["objects"].empty()) json_.erase("objects");
    mark_dirty("objects");
  }
  if (resources) resources->save();
  if (old_file) {
    std::error_code ec;
    fs::remove(*old_file, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
      throw core::OSError("Cannot delete " + old_file->string() + ": " + ec.message(), ec.value(), *old_file);
  }
  return true;
}

}  // namespace ravok_object_model
