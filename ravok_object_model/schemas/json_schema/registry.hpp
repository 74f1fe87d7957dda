#pragma once
// The schema documents a validation may reference, by address. What the
// registry does not hold it asks of a retrieval callback, once.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::schemas::json_schema {

namespace detail {
struct Located;
}

/// Address of the draft-7 meta-schema, which every registry knows without
/// retrieving it.
inline constexpr std::string_view kDraft7MetaschemaUri = "http://json-schema.org/draft-07/schema";

/// The draft-7 meta-schema.
const Json& draft7_metaschema();

/// Answers the schema document at an absolute address (given without
/// fragment). Throws anything to say the document cannot be had; the registry
/// reports that as `UnretrievableReference` with the thrown error as cause.
using Retriever = std::function<Json(const std::string& uri)>;

/// Documents by address. Documents are never dropped or replaced, so what a
/// validator compiled from them stays valid while the registry lives. Safe to
/// share between validators and threads.
class Registry {
public:
  /// Without a callback the registry knows only what is added to it and the
  /// draft-7 meta-schema.
  explicit Registry(Retriever retrieve = nullptr);
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  /// Holds `document` under `uri` (fragment dropped), and every `$id` inside
  /// it under its own address. A document that names no draft is read as
  /// draft 7. Throws `ValueError` when `uri` already holds a document.
  void add(std::string_view uri, Json document);
  /// The same without copying a document that the caller keeps; a validator
  /// whose root is this very document shares its compiled form.
  void add(std::string_view uri, std::shared_ptr<const Json> document);

  /// Whether a document is held under `uri` (fragment ignored), added or
  /// retrieved; the address of an embedded `$id` counts.
  bool contains(std::string_view uri) const;

  /// The document at `uri` (fragment ignored): held, built in, or retrieved
  /// through the callback and held from then on. Throws
  /// `UnretrievableReference` when the callback fails and
  /// `UnresolvableReference` when there is no callback.
  std::shared_ptr<const Json> get_or_retrieve(std::string_view uri);

  /// Addresses of the documents held, in no particular order.
  std::vector<std::string> uris() const;

  /// Where `uri` (no fragment) leads: the root of a document or a subschema
  /// with that `$id`. `ref` is the reference as written, for messages.
  detail::Located locate(const std::string& uri, const std::string& ref);
  /// The subschema that declares the anchor `name` under base `uri`, if any
  /// held document has one.
  bool find_anchor(const std::string& uri, const std::string& name, detail::Located& out) const;

private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ravok_object_model::schemas::json_schema
