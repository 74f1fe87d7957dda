#pragma once
// The core visual catalog's instance-selector data: which interaction states
// each format object of a visual type accepts. It reads
// "instance-selectors.json" from the catalog's folder; the catalog reader
// (core/catalog/core_visual_catalog) serves its selector queries from here.

#include <memory>
#include <string_view>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {

/// A new ordered map (a JSON object) from format-object name to the array of
/// state names it accepts, in the data's order: every member of the entry for
/// `object_name` whose value is an array, each element turned into text.
/// An unknown name, or an entry that is no object, gives an empty object.
/// The data is read on first use and kept; a missing file, or one whose top
/// level is no object, counts as empty; a file that cannot be read or parsed
/// raises the JSON reader's error (and is tried again on the next call).
Json get_instance_selectors(std::string_view object_name);

/// The whole parsed file (an empty object when missing or no object), read
/// on first use and kept until the reset; the handle stays valid after it.
std::shared_ptr<const Json> instance_selector_data();

/// Forgets the data read so far (for tests).
void reset_instance_selector_cache();

}  // namespace ravok_object_model::core
