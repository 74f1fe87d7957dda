#pragma once
// Resource references inside page, visual and mobile documents, and the
// marked names a copied resource takes when its own name is taken.
// ReportCopier::_plan_page_resources (copier.hpp) plans with them.

#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::io::copier {

/// Every object held under a `ResourcePackageItem` key anywhere in `value`,
/// in document order, a reference before those nested in it; pointers into
/// `value`. A `ResourcePackageItem` that is no object is refused.
std::vector<Json*> _resource_package_refs(Json& value);

/// `value` read as a relative "/"-separated path whose last component gets
/// "_<marker>" before its extension: "images/logo.png" with "copy_1a2b3c4d"
/// gives "images/logo_copy_1a2b3c4d.png".
std::string _suffixed_resource_value(std::string_view value, std::string_view marker);

}  // namespace ravok_object_model::io::copier
