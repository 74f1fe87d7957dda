#include "ravok_object_model/schemas/registry.hpp"

#include "ravok_object_model/core/py_format.hpp"

namespace ravok_object_model::schemas {

namespace {

std::string_view without_fragment(std::string_view address) {
  std::size_t hash = address.find('#');
  return hash == std::string_view::npos ? address : address.substr(0, hash);
}

}  // namespace

SchemaResource draft7_resource(Json document) {
  return SchemaResource{std::make_shared<const Json>(std::move(document)), std::string(DRAFT7_SPECIFICATION)};
}

Unretrievable::Unretrievable(std::string address)
    : core::LookupError("Unretrievable: " + core::py_repr(address)), address_(std::move(address)) {}

SchemaRegistry::SchemaRegistry(Retriever retrieve) : retrieve_(std::move(retrieve)) {}

SchemaRegistry SchemaRegistry::with_resource(std::string_view address, SchemaResource resource) const {
  SchemaRegistry next(*this);
  next.resources_.insert_or_assign(std::string(without_fragment(address)), std::move(resource));
  return next;
}

const SchemaResource* SchemaRegistry::find(std::string_view address) const {
  auto it = resources_.find(without_fragment(address));
  return it == resources_.end() ? nullptr : &it->second;
}

SchemaResource SchemaRegistry::get_or_retrieve(std::string_view address) const {
  if (const SchemaResource* held = find(address)) return *held;
  std::string key(without_fragment(address));
  if (!retrieve_) throw Unretrievable(key);
  return retrieve_(key);
}

}  // namespace ravok_object_model::schemas
