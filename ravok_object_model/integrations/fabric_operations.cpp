#include "ravok_object_model/integrations/fabric_operations.hpp"

#include <cstdlib>
#include <utility>

#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/integrations/fab_runner.hpp"
#include "ravok_object_model/integrations/fabric_export.hpp"
#include "ravok_object_model/integrations/fabric_import.hpp"
#include "ravok_object_model/integrations/fabric_lookups.hpp"
#include "ravok_object_model/integrations/fabric_model.hpp"

namespace ravok_object_model::integrations {

namespace {

// The module's own operations, pinned to one transport kind.
class ModuleTransport final : public FabricTransport {
public:
  explicit ModuleTransport(FabricTransportKind kind) : kind_(kind) {}
  FabricTransportKind kind() const override { return kind_; }
  void ensure_available() override { ensure_fabric_available(kind_); }
  std::string resolve_workspace_id(const std::string& workspace_name) override {
    return integrations::resolve_workspace_id(workspace_name, kind_);
  }
  std::string resolve_item_id(const std::string& workspace_name, const std::string& item_name,
                              const std::string& item_type) override {
    return integrations::resolve_item_id(workspace_name, item_name, item_type, kind_);
  }
  bool workspace_exists(const std::string& workspace_name) override {
    return integrations::workspace_exists(workspace_name, kind_);
  }
  bool item_exists(const std::string& workspace_name, const std::string& item_name,
                   const std::string& item_type) override {
    return integrations::item_exists(workspace_name, item_name, item_type, kind_);
  }
  std::vector<std::string> list_workspaces() override { return integrations::list_workspaces(kind_); }
  std::vector<FabricItem> list_items(const std::string& workspace_name,
                                     const std::optional<std::string>& item_type) override {
    return integrations::list_items(workspace_name, item_type, kind_);
  }
  std::filesystem::path export_item(const std::string& workspace_name, const std::string& item_name,
                                    const std::string& item_type, const std::filesystem::path& output_dir) override {
    return integrations::export_item(workspace_name, item_name, item_type, output_dir, std::nullopt, kind_);
  }
  void import_item(const std::string& workspace_name, const std::string& item_name, const std::string& item_type,
                   const std::filesystem::path& item_dir, bool force, int timeout_seconds) override {
    integrations::import_item(workspace_name, item_name, item_type, item_dir, force, timeout_seconds, kind_);
  }
  FabricDefinition get_model_definition(const std::string& workspace_name, const std::string& model_name,
                                        int timeout_seconds) override {
    auto [data, warning] = integrations::get_model_definition(workspace_name, model_name, timeout_seconds, kind_);
    return FabricDefinition{std::move(data), std::move(warning)};
  }
  Json execute_dax(const std::string& workspace_id, const std::string& model_id,
                   const std::string& dax_query) override {
    return integrations::execute_dax(workspace_id, model_id, dax_query, kind_);
  }
  std::vector<FabricItem> find_report(const std::string& search_text) override {
    return integrations::find_report(search_text, kind_);
  }

private:
  FabricTransportKind kind_;
};

std::shared_ptr<FabricTransport> builtin_factory(FabricTransportKind kind) {
  return std::make_shared<ModuleTransport>(kind);
}

struct State {
  FabricTransportFactory factory = builtin_factory;
  std::shared_ptr<FabricOperations> operations;
};

State& state() {
  static State s;
  return s;
}

}  // namespace

std::string_view value(FabricTransportKind kind) noexcept {
  return kind == FabricTransportKind::REST ? "rest" : "fab";
}

FabricOperations::FabricOperations(std::shared_ptr<FabricTransport> transport)
    : transport_(std::move(transport)) {}

std::shared_ptr<FabricOperations> FabricOperations::from_environment() {
  FabricTransportKind kind = _transport_kind();
  return std::make_shared<FabricOperations>(state().factory(kind));
}

FabricTransportKind FabricOperations::transport_kind() const { return transport_->kind(); }

void FabricOperations::ensure_available() { transport_->ensure_available(); }

std::string FabricOperations::resolve_workspace_id(const std::string& workspace_name) {
  return transport_->resolve_workspace_id(workspace_name);
}

std::string FabricOperations::resolve_item_id(const std::string& workspace_name,
                                              const std::string& item_name,
                                              const std::string& item_type) {
  return transport_->resolve_item_id(workspace_name, item_name, item_type);
}

bool FabricOperations::workspace_exists(const std::string& workspace_name) {
  return transport_->workspace_exists(workspace_name);
}

bool FabricOperations::item_exists(const std::string& workspace_name, const std::string& item_name,
                                   const std::string& item_type) {
  return transport_->item_exists(workspace_name, item_name, item_type);
}

std::vector<std::string> FabricOperations::list_workspaces() { return transport_->list_workspaces(); }

std::vector<FabricItem> FabricOperations::list_items(const std::string& workspace_name,
                                                     const std::optional<std::string>& item_type) {
  return transport_->list_items(workspace_name, item_type);
}

FabricExportResult FabricOperations::export_item(const std::string& workspace_name, const std::string& item_name,
                                                 const std::string& item_type,
                                                 const std::filesystem::path& output_dir) {
  return FabricExportResult{transport_->export_item(workspace_name, item_name, item_type, output_dir)};
}

void FabricOperations::import_item(const std::string& workspace_name, const std::string& item_name,
                                   const std::string& item_type, const std::filesystem::path& item_dir, bool force,
                                   int timeout_seconds) {
  transport_->import_item(workspace_name, item_name, item_type, item_dir, force, timeout_seconds);
}

FabricDefinition FabricOperations::get_semantic_model_definition(const std::string& workspace_name,
                                                                 const std::string& model_name,
                                                                 int timeout_seconds) {
  return transport_->get_model_definition(workspace_name, model_name, timeout_seconds);
}

Json FabricOperations::execute_dax(const std::string& workspace_id, const std::string& model_id,
                                   const std::string& dax_query) {
  return transport_->execute_dax(workspace_id, model_id, dax_query);
}

std::vector<FabricItem> FabricOperations::search_reports(const std::string& search_text) {
  return transport_->find_report(search_text);
}

FabricTransportKind _transport_kind() {
  const char* raw = std::getenv("RAVOK_FABRIC_TRANSPORT");
  std::string text = (raw == nullptr || *raw == '\0') ? std::string("rest") : std::string(raw);
  // The default applies before trimming: blanks alone are an invalid value.
  text = core::to_lower(core::strip(text));
  if (text == "rest") return FabricTransportKind::REST;
  if (text == "fab") return FabricTransportKind::FAB;
  throw FabricConfigurationError("Invalid RAVOK_FABRIC_TRANSPORT value '" + text + "'.",
                                 "Use 'rest' or 'fab'");
}

bool _is_rest(std::optional<FabricTransportKind> kind) {
  return (kind ? *kind : _transport_kind()) == FabricTransportKind::REST;
}

bool rest_enabled() { return _is_rest(std::nullopt); }

std::shared_ptr<FabricOperations> get_fabric_operations() {
  FabricTransportKind kind = _transport_kind();
  auto& s = state();
  if (!s.operations || s.operations->transport_kind() != kind) {
    s.operations = std::make_shared<FabricOperations>(s.factory(kind));
  }
  return s.operations;
}

void reset_fabric_operations() {
  state().operations.reset();
  _set_client(nullptr);
}

FabricTransportFactory set_fabric_transport_factory(FabricTransportFactory factory) {
  auto& s = state();
  FabricTransportFactory previous = std::move(s.factory);
  s.factory = factory ? std::move(factory) : FabricTransportFactory(builtin_factory);
  s.operations.reset();
  return previous;
}

}  // namespace ravok_object_model::integrations
