#include "ravok_object_model/visual.hpp"

#include "ravok_object_model/_visual/construction.hpp"

namespace ravok_object_model {

std::shared_ptr<Visual> Visual::new_(std::string_view visual_type,
                                     const _visual::construction::NewVisualOptions& options,
                                     core::source_location where) {
  return _visual::construction::new_(visual_type, options, where);
}

std::shared_ptr<Visual> Visual::clone(const _visual::construction::CloneIdGenerators& generators) const {
  return _visual::construction::clone(*this, generators);
}

}  // namespace ravok_object_model
