#pragma once
// What every entity of the object model offers to the generic machinery
// (dirty tracking, undo history, query sets, `--where` predicates): its kind,
// its class name and its named attributes, published through one static table
// per class instead of probing for members by name.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {

/// Kinds of tracked object, in the order the undo history lists them.
enum class ObjectType { Report, Theme, Page, Visual, Bookmark, Unknown };

/// The string value of a kind: "report", "theme", "page", "visual",
/// "bookmark", "unknown".
std::string_view object_type_value(ObjectType type) noexcept;

/// The kinds of child an entity can hold and remove by name: pages and
/// bookmarks of a report, visuals of a page, filters of a report or page.
enum class ChildKind { Page, Visual, Filter, Bookmark };

class AttributeHost;

/// The value of a named attribute: plain JSON data (null for none), or an
/// object with attributes of its own (an entity or a formatting component).
using AttributeValue = std::variant<Json, std::shared_ptr<AttributeHost>>;

/// Named values in the order given, as bulk updates and criteria receive
/// them; nested steps are joined with "__" ("title__fontSize").
using AttributeValues = std::vector<std::pair<std::string, Json>>;

/// One row of a class's attribute table. `get` is never null; `set` is null
/// for a read-only attribute. Both receive the host the table belongs to.
struct AttributeDef {
  std::string_view name;
  AttributeValue (*get)(AttributeHost& host);
  void (*set)(AttributeHost& host, const Json& value) = nullptr;
};

/// Anything whose attributes can be read and assigned by name.
///
/// Lookups consult the class's static table first and then the dynamic hooks
/// (formatting containers, component properties). A name that neither knows
/// is absent. Hosts are held in `std::shared_ptr`.
class AttributeHost : public std::enable_shared_from_this<AttributeHost> {
public:
  AttributeHost() = default;
  AttributeHost(const AttributeHost&) = delete;
  AttributeHost& operator=(const AttributeHost&) = delete;
  virtual ~AttributeHost();

  /// The class name shown in messages ("Page", "Visual").
  virtual std::string class_name() const = 0;

  /// The class's attribute table; empty by default.
  virtual std::span<const AttributeDef> attribute_table() const;

  /// The attribute `name`, or nullopt when the host has no such attribute.
  /// Errors of the attribute's getter reach the caller.
  std::optional<AttributeValue> get_attribute(std::string_view name);

  /// True when `name` is an attribute of the host (reading dynamic attributes
  /// may load what they need).
  bool has_attribute(std::string_view name);

  /// True when `name` can be assigned through `set_attribute`.
  bool has_settable_attribute(std::string_view name);

  /// Assigns through the attribute's setter. Raises AttributeError when the
  /// host has no settable attribute `name`.
  void set_attribute(std::string_view name, const Json& value);

  /// The raw JSON document that lookups fall back to by key (the visual's
  /// `_data`); nullptr for hosts without one.
  virtual Json* _data_document();

protected:
  /// Attributes not in the table (formatting containers, component
  /// properties); nullopt when absent.
  virtual std::optional<AttributeValue> _dynamic_attribute(std::string_view name);
  virtual bool _has_settable_dynamic_attribute(std::string_view name);
  virtual void _set_dynamic_attribute(std::string_view name, const Json& value);

private:
  const AttributeDef* find_attribute_def(std::string_view name) const;
};

}  // namespace ravok_object_model::core
