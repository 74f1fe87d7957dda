#pragma once
// The fluent conditional-formatting surface of one visual:
// fresh builders for each kind of format, and one-call operations on the
// formats the visual already carries, forwarded to the core.

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ravok_object_model/conditional_formatting/apply.hpp"
#include "ravok_object_model/conditional_formatting/builders/data_bars.hpp"
#include "ravok_object_model/conditional_formatting/builders/gradient.hpp"
#include "ravok_object_model/conditional_formatting/builders/icons.hpp"
#include "ravok_object_model/conditional_formatting/builders/image.hpp"
#include "ravok_object_model/conditional_formatting/builders/rules.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model {
class Visual;
}

namespace ravok_object_model::conditional_formatting::proxy {

/// What `convert` hands out: an unfinished builder of the asked kind.
using ConvertedBuilder = std::variant<builders::GradientBuilder, builders::RulesBuilder, builders::IconBuilder,
                                      builders::DataBarBuilder>;

/// Owned by its visual, which it refers back to.
class ConditionalFormattingProxy {
public:
  explicit ConditionalFormattingProxy(Visual& visual);
  ConditionalFormattingProxy(const ConditionalFormattingProxy&) = delete;
  ConditionalFormattingProxy& operator=(const ConditionalFormattingProxy&) = delete;

  // A new builder over the visual on every call.
  builders::GradientBuilder gradient() const;
  builders::RulesBuilder rules() const;
  builders::IconBuilder icons() const;
  builders::DataBarBuilder data_bars() const;
  builders::ImageBuilder image() const;

  std::shared_ptr<Visual> remove(const std::string& container = "dataPoint",
                                 const std::optional<std::string>& prop = std::nullopt,
                                 const apply::RemoveOptions& options = {});
  int remove_all();
  std::shared_ptr<Visual> update_color(const std::string& container, const std::string& prop,
                                       const apply::UpdateColorsOptions& options = {});
  /// Checks that a format exists and that `to_type` is one of gradient, rules,
  /// icons, data_bars before it removes the property's formats.
  ConvertedBuilder convert(const std::string& container, const std::string& prop, const std::string& to_type);
  Json to_measure(const std::string& container, const std::string& prop, apply::ExtensionMeasureSink& report,
                  const apply::MeasureDrivenOptions& options = {});
  Json theme_colors(const std::string& container, const std::string& prop,
                    const apply::ThemeColorsOptions& options = {});
  std::optional<Json> info(const std::string& container, const std::string& prop);
  std::vector<std::pair<std::string, std::string>> targets(
      const std::optional<std::string>& container = std::nullopt) const;
  /// Formats flow from `source` into this proxy's visual.
  std::vector<std::string> copy_from(const Visual& source, const apply::CopyOptions& options = {});
  bool has_format(const std::string& container = "dataPoint");

  Visual& _visual() const { return visual_; }

private:
  std::shared_ptr<Visual> shared() const;

  Visual& visual_;
};

}  // namespace ravok_object_model::conditional_formatting::proxy

namespace ravok_object_model::conditional_formatting {
using proxy::ConditionalFormattingProxy;
}  // namespace ravok_object_model::conditional_formatting
