#pragma once
// The registry of referenced JSON Schema documents that validation resolves
// "$ref" addresses through: resources held under absolute addresses, and one
// retrieval callback for every address the registry does not hold.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "ravok_object_model/core/exceptions.hpp"
#include "ravok_object_model/core/json.hpp"

namespace ravok_object_model::schemas {

/// The JSON Schema specification a document is read under when it names none.
inline constexpr std::string_view DRAFT7_SPECIFICATION = "http://json-schema.org/draft-07/schema#";

/// One schema document with its default specification.
struct SchemaResource {
  std::shared_ptr<const Json> contents;
  std::string default_specification{DRAFT7_SPECIFICATION};
};

/// Wraps `document` as a resource read under draft 7 unless it names another.
SchemaResource draft7_resource(Json document);

/// An address that cannot be retrieved. Message: "Unretrievable: '<address>'";
/// the failure behind it, if any, is the cause.
class Unretrievable : public core::LookupError {
public:
  explicit Unretrievable(std::string address);
  const char* type_name() const noexcept override { return "Unretrievable"; }
  const std::string& address() const noexcept { return address_; }

private:
  std::string address_;
};

class SchemaRegistry {
public:
  /// Called with the fragment-free absolute address of a document the
  /// registry does not hold; returns it or raises Unretrievable.
  using Retriever = std::function<SchemaResource(const std::string& address)>;

  explicit SchemaRegistry(Retriever retrieve = {});

  /// A new registry that also holds `resource` under `address` (taken up to
  /// its first "#") and keeps this one's retriever.
  SchemaRegistry with_resource(std::string_view address, SchemaResource resource) const;

  /// The resource held under `address` (up to its first "#"), or nullptr.
  const SchemaResource* find(std::string_view address) const;
  /// The held resource, else what the retriever gives; Unretrievable when
  /// there is no retriever.
  SchemaResource get_or_retrieve(std::string_view address) const;

  const Retriever& retriever() const noexcept { return retrieve_; }
  std::size_t size() const noexcept { return resources_.size(); }

private:
  std::map<std::string, SchemaResource, std::less<>> resources_;
  Retriever retrieve_;
};

}  // namespace ravok_object_model::schemas
