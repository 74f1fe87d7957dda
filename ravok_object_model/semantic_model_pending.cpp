// Operations of SemanticModel still to come; each raises NotImplementedError.
#include "ravok_object_model/semantic_model.hpp"

#include "ravok_object_model/core/base/exceptions.hpp"

namespace ravok_object_model {

namespace {
[[noreturn]] void pending(const char* what) {
  throw core::NotImplementedError(std::string("SemanticModel.") + what + " is not implemented yet");
}
}  // namespace

ModelSources ModelSources::defaults() { pending("ModelSources.defaults"); }
std::shared_ptr<SemanticModel> SemanticModel::from_report_dir(const std::filesystem::path&, const ModelLoadOptions&) {
  pending("from_report_dir");
}
std::shared_ptr<SemanticModel> SemanticModel::from_tmdl(const std::filesystem::path&) { pending("from_tmdl"); }
std::shared_ptr<SemanticModel> SemanticModel::from_cache(const std::filesystem::path&) { pending("from_cache"); }
void SemanticModel::_populate_from_schema(Json) { pending("_populate_from_schema"); }
void SemanticModel::_load_extension_measures(const std::filesystem::path&) { pending("_load_extension_measures"); }
Json SemanticModel::to_dict() const { pending("to_dict"); }
void SemanticModel::save_cache(const std::filesystem::path&) const { pending("save_cache"); }
ValidationResult SemanticModel::resolve_field(std::string_view, const std::optional<std::string>&,
                                              const std::optional<std::string>&) const {
  pending("resolve_field");
}
ValidationResult SemanticModel::_resolve_hierarchy_reference(std::string_view) const {
  pending("_resolve_hierarchy_reference");
}
std::pair<std::optional<std::string>, std::string> SemanticModel::_split_table_prefix(std::string_view) const {
  pending("_split_table_prefix");
}
std::optional<std::string> SemanticModel::_match_table_name(std::string_view) const { pending("_match_table_name"); }
ValidationResult SemanticModel::validate_binding(std::string_view, std::string_view, std::string_view) const {
  pending("validate_binding");
}
std::vector<FieldInfo> SemanticModel::list_fields(const std::optional<std::string>&,
                                                  const std::optional<std::string>&) const {
  pending("list_fields");
}
std::optional<FieldInfo> SemanticModel::get_field(std::string_view, std::string_view) const { pending("get_field"); }
std::vector<FieldInfo> SemanticModel::search(std::string_view, int) const { pending("search"); }
std::string SemanticModel::get_summary(int) const { pending("get_summary"); }
Json SemanticModel::get_context(const std::optional<std::string>&) const { pending("get_context"); }
const model::RelationshipGraph* SemanticModel::relationship_graph() { pending("relationship_graph"); }
bool SemanticModel::has_relationship_path(std::string_view, std::string_view) { pending("has_relationship_path"); }
std::optional<std::vector<std::string>> SemanticModel::get_relationship_path(std::string_view, std::string_view) {
  pending("get_relationship_path");
}
std::pair<bool, bool> SemanticModel::check_relationship_status(std::string_view, std::string_view) {
  pending("check_relationship_status");
}
ValidationResult SemanticModel::validate_table_relationships(const std::vector<std::string>&) {
  pending("validate_table_relationships");
}
std::vector<model::Relationship> SemanticModel::list_relationships() { pending("list_relationships"); }
std::vector<model::Relationship> SemanticModel::list_active_relationships() { pending("list_active_relationships"); }
void SemanticModel::_ensure_relationships_loaded() { pending("_ensure_relationships_loaded"); }
std::vector<std::string> SemanticModel::_find_similar(std::string_view, const std::vector<std::string>&, int) {
  pending("_find_similar");
}
std::vector<Json> SemanticModel::_rename_candidates_for_missing_field(std::string_view, std::string_view,
                                                                      const std::optional<std::string>&,
                                                                      const std::optional<std::string>&, int) const {
  pending("_rename_candidates_for_missing_field");
}
std::optional<std::string> SemanticModel::_normalize_expression(const std::optional<std::string>&) {
  pending("_normalize_expression");
}

}  // namespace ravok_object_model
