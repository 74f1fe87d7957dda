#include "ravok_object_model/core/color/color_locations.hpp"

#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/color/theme_palette.hpp"
#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model::core {

std::string ColorLocation::location_str() const {
  std::vector<std::string> parts;
  if (page_name && !page_name->empty()) parts.push_back(*page_name);
  if (visual_name && !visual_name->empty()) {
    const std::vector<char32_t> cps = utf8_decode(*visual_name);
    parts.push_back(utf8_from_code_points(std::vector<char32_t>(cps.begin(), cps.begin() + std::min<std::size_t>(8, cps.size()))));
  }
  parts.push_back(scope);
  return join(parts, "/");
}

std::string ColorLocation::property_str() const { return object_name + "." + property_name; }

namespace {

// What every location of one formatting entry shares.
struct EntryContext {
  const std::string& scope;
  const ColorOwner& owner;
  const std::string& object_name;
  const std::optional<std::string>& selector;
  bool is_cf;
  std::int64_t entry_index;
};

class StoreWalker {
public:
  explicit StoreWalker(std::vector<ColorLocation>& results) : results_(results) {}

  void property(const Json& prop_value, const std::string& prop_name, const EntryContext& ctx) {
    if (!prop_value.is_object()) return;

    if (const Json* expr = solid_expr(prop_value)) {
      if (std::optional<ColorExpression> parsed = ColorExpression::parse(*expr)) {
        add_with_parts(*expr, std::move(*parsed), prop_name, ctx);
      }
      return;
    }

    if (const Json* expr = find(prop_value, "expr")) {
      if (std::optional<ColorExpression> parsed = ColorExpression::parse(*expr)) {
        const ColorType type = parsed->type;
        const bool counts = type == ColorType::HEX_LITERAL || type == ColorType::THEME_DATA_COLOR ||
                            type == ColorType::FILL_RULE || is_color_property_name(prop_name);
        if (counts) add_with_parts(*expr, std::move(*parsed), prop_name, ctx);
        return;
      }
    }

    for (const auto& [key, child] : prop_value.items()) {
      if (child.is_object()) property(child, prop_name + "." + key, ctx);
    }
  }

private:
  static const Json* solid_expr(const Json& prop_value) {
    const Json* solid = find(prop_value, "solid");
    if (solid == nullptr || !solid->is_object()) return nullptr;
    const Json* color = find(*solid, "color");
    if (color == nullptr || !color->is_object()) return nullptr;
    return find(*color, "expr");
  }

  static bool non_empty_object(const Json* value) { return value != nullptr && value->is_object() && !value->empty(); }

  void add(ColorExpression expression, const std::string& prop_name, const EntryContext& ctx, bool is_cf) {
    results_.push_back(ColorLocation{.page_name = ctx.owner.page_name,
                                     .visual_name = ctx.owner.visual_name,
                                     .visual_type = ctx.owner.visual_type,
                                     .scope = ctx.scope,
                                     .object_name = ctx.object_name,
                                     .property_name = prop_name,
                                     .expression = std::move(expression),
                                     .selector = ctx.selector,
                                     .is_conditional_formatting = is_cf,
                                     .property_path = ctx.object_name + "." + prop_name,
                                     .entry_index = ctx.entry_index});
  }

  void add_with_parts(const Json& expr, ColorExpression parsed, const std::string& prop_name,
                      const EntryContext& ctx) {
    const ColorType type = parsed.type;
    add(std::move(parsed), prop_name, ctx, ctx.is_cf);
    if (type == ColorType::FILL_RULE) fill_rule_parts(expr, prop_name, ctx);
    if (type == ColorType::CONDITIONAL) conditional_parts(expr, prop_name, ctx);
  }

  void fill_rule_parts(const Json& expr, const std::string& prop_name, const EntryContext& ctx) {
    const Json* outer = find(expr, "FillRule");
    const Json* inner = outer == nullptr ? nullptr : find(*outer, "FillRule");
    if (inner == nullptr || !inner->is_object()) return;
    for (const char* gradient_key : {"linearGradient2", "linearGradient3"}) {
      const Json* gradient = find(*inner, gradient_key);
      if (!non_empty_object(gradient)) continue;
      const std::string base = prop_name + "." + gradient_key;
      for (const char* stop_name : {"min", "mid", "max"}) {
        const Json* stop = find(*gradient, stop_name);
        if (!non_empty_object(stop)) continue;
        const Json* color = find(*stop, "color");
        if (!non_empty_object(color)) continue;
        if (auto parsed = ColorExpression::parse(*color)) add(std::move(*parsed), base + "." + stop_name, ctx, true);
      }
      const Json* strategy = find(*gradient, "nullColoringStrategy");
      const Json* color = strategy == nullptr ? nullptr : find(*strategy, "color");
      if (color == nullptr || !color->is_object()) continue;
      if (auto parsed = ColorExpression::parse(*color)) add(std::move(*parsed), base + ".nullColor", ctx, true);
    }
  }

  static bool simple_color(const ColorExpression& parsed) {
    return parsed.type == ColorType::HEX_LITERAL || parsed.type == ColorType::NAMED_THEME ||
           parsed.type == ColorType::THEME_DATA_COLOR;
  }

  void conditional_parts(const Json& expr, const std::string& prop_name, const EntryContext& ctx) {
    const Json* conditional = find(expr, "Conditional");
    if (conditional == nullptr) return;
    if (const Json* cases = find(*conditional, "Cases"); cases != nullptr && cases->is_array()) {
      for (std::size_t i = 0; i < cases->size(); ++i) {
        const Json* value = find((*cases)[i], "Value");
        if (!non_empty_object(value)) continue;
        auto parsed = ColorExpression::parse(*value);
        if (parsed && simple_color(*parsed)) {
          add(std::move(*parsed), prop_name + ".case[" + std::to_string(i) + "]", ctx, true);
        }
      }
    }
    const Json* fallback = find(*conditional, "Default");
    if (fallback == nullptr || !fallback->is_object()) return;
    auto parsed = ColorExpression::parse(*fallback);
    if (parsed && simple_color(*parsed)) add(std::move(*parsed), prop_name + ".default", ctx, true);
  }

  std::vector<ColorLocation>& results_;
};

}  // namespace

std::vector<ColorLocation> extract_colors_from_objects(const Json& objects, const std::string& scope,
                                                       const ColorOwner& owner) {
  std::vector<ColorLocation> results;
  if (!objects.is_object()) return results;
  StoreWalker walker(results);
  for (const auto& [object_name, entries] : objects.items()) {
    if (!entries.is_array()) continue;
    for (std::size_t index = 0; index < entries.size(); ++index) {
      const Json& entry = entries[index];
      if (!entry.is_object()) continue;
      std::optional<std::string> selector;
      if (const Json* raw = find(entry, "selector"); raw != nullptr && py_truthy(*raw)) {
        selector = classify_selector(*raw);
      }
      const bool is_cf = selector && (*selector == "per-point" || *selector == "series" || *selector == "totals");
      const Json* properties = find(entry, "properties");
      if (properties == nullptr) continue;
      if (!properties->is_object()) continue;
      const EntryContext ctx{scope, owner, object_name, selector, is_cf, static_cast<std::int64_t>(index)};
      for (const auto& [prop_name, prop_value] : properties->items()) walker.property(prop_value, prop_name, ctx);
    }
  }
  return results;
}

}  // namespace ravok_object_model::core
