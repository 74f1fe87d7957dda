#pragma once
// Draft-7 JSON Schema validation over `Json` documents: every error of a
// document with its locations, keyword and sub-errors.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/schemas/json_schema/errors.hpp"
#include "ravok_object_model/schemas/json_schema/registry.hpp"

namespace ravok_object_model::schemas::json_schema {

namespace detail {
class ValidatorImpl;
}

/// The JSON Schema drafts whose rules this module applies.
enum class Draft { draft7 };

/// The draft whose rules serve `schema`, chosen by its own "$schema". Draft 7
/// serves a schema that names draft 7, none, or one this module does not
/// implement (drafts 4 and 6 included, whose documents draft-7 rules read
/// alike apart from the boolean exclusive bounds and "id" of draft 4).
Draft draft_for(const Json& schema) noexcept;

struct ValidatorOptions {
  /// Where references to other documents are looked up (and retrieved). A
  /// fresh registry without retrieval when null.
  std::shared_ptr<Registry> registry = nullptr;
  /// Address of the root schema for resolving its references when it has no
  /// "$id" (or a relative one).
  std::string base_uri = {};
};

/// A compiled schema. Compilation happens once, at construction, for the
/// schema itself and on first use for what its references reach; every later
/// validation reuses it. Copies share the compiled form, and one validator
/// may serve several threads.
class Validator {
public:
  /// Compiles `schema`. Throws `SchemaError` for a schema that cannot be used.
  explicit Validator(Json schema, ValidatorOptions options = {});
  /// The same without copying a schema that the caller keeps.
  explicit Validator(std::shared_ptr<const Json> schema, ValidatorOptions options = {});

  Draft draft() const noexcept;
  const Json& schema() const noexcept;
  const std::shared_ptr<Registry>& registry() const noexcept;

  /// Whether `instance` passes, stopping at the first failure.
  bool is_valid(const Json& instance) const;

  /// Calls `on_error` with every error of `instance`, in the order of the
  /// walk: the schema's keywords in their written order, depth first.
  /// Reference failures (`RefResolutionError`) and unusable schemas
  /// (`SchemaError`) met on the way are thrown, possibly after some errors
  /// were delivered.
  void iter_errors(const Json& instance, const std::function<void(ValidationError)>& on_error) const;

  /// Every error of `instance`, as `iter_errors` delivers them.
  std::vector<ValidationError> errors(const Json& instance) const;

  /// Follows and compiles every reference reachable from the root now, so that
  /// later validations retrieve nothing. Throws what following them throws.
  void resolve_all() const;

private:
  std::shared_ptr<detail::ValidatorImpl> impl_;
};

}  // namespace ravok_object_model::schemas::json_schema
