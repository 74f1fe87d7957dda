#include "ravok_object_model/visual.hpp"

namespace ravok_object_model {

VisualReportContext* Visual::_report_context() const {
  for (auto node = parent(); node; node = node->parent()) {
    if (auto* context = dynamic_cast<VisualReportContext*>(node.get())) return context;
  }
  return nullptr;
}

std::optional<std::filesystem::path> Visual::_get_report_path() const {
  auto* context = _report_context();
  return context == nullptr ? std::nullopt : context->_report_folder();
}

bool Visual::_is_extension_measure(std::string_view table, std::string_view measure) const {
  auto* context = _report_context();
  return context != nullptr && context->_has_extension_measure(table, measure);
}

VisualReportContext* Visual::_get_report() const { return _report_context(); }

std::shared_ptr<SemanticModel> Visual::_get_semantic_model() const {
  VisualReportContext* report = _report_context();
  return report != nullptr ? report->_semantic_model() : nullptr;
}

}  // namespace ravok_object_model
