#pragma once
// A scripted service transport for tests: answers from tables, records every
// call, and raises the failure a test installs.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ravok_object_model/integrations/fabric_operations.hpp"

namespace ravok_test {

class FakeFabricTransport : public ravok_object_model::integrations::FabricTransport {
public:
  using Kind = ravok_object_model::integrations::FabricTransportKind;
  using Item = ravok_object_model::integrations::FabricItem;

  explicit FakeFabricTransport(Kind kind = Kind::REST) : kind_(kind) {}

  Kind kind() const override { return kind_; }
  void ensure_available() override {
    calls.push_back("ensure_available");
    if (fail_with) fail_with();
  }
  std::string resolve_workspace_id(const std::string& workspace_name) override {
    calls.push_back("resolve_workspace_id:" + workspace_name);
    if (fail_workspace) fail_workspace();
    return workspace_ids.at(workspace_name);
  }
  std::string resolve_item_id(const std::string& workspace_name, const std::string& item_name,
                              const std::string& item_type) override {
    calls.push_back("resolve_item_id:" + workspace_name + "|" + item_name + "|" + item_type);
    if (fail_item) fail_item();
    return item_ids.at(item_name);
  }
  bool workspace_exists(const std::string& workspace_name) override {
    calls.push_back("workspace_exists:" + workspace_name);
    return workspace_ids.count(workspace_name) > 0;
  }
  bool item_exists(const std::string& workspace_name, const std::string& item_name,
                   const std::string& item_type) override {
    calls.push_back("item_exists:" + workspace_name + "|" + item_name + "|" + item_type);
    return item_ids.count(item_name) > 0;
  }
  std::vector<std::string> list_workspaces() override {
    calls.push_back("list_workspaces");
    std::vector<std::string> names;
    for (const auto& entry : workspace_ids) names.push_back(entry.first);
    return names;
  }
  std::vector<Item> list_items(const std::string& workspace_name, const std::optional<std::string>& item_type) override {
    calls.push_back("list_items:" + workspace_name + "|" + item_type.value_or("*"));
    return reports;
  }
  std::filesystem::path export_item(const std::string& workspace_name, const std::string& item_name,
                                    const std::string& item_type, const std::filesystem::path& output_dir) override {
    calls.push_back("export_item:" + workspace_name + "|" + item_name + "|" + item_type);
    return output_dir / (item_name + "." + item_type);
  }
  void import_item(const std::string& workspace_name, const std::string& item_name, const std::string& item_type,
                   const std::filesystem::path&, bool force, int timeout_seconds) override {
    calls.push_back("import_item:" + workspace_name + "|" + item_name + "|" + item_type + "|" +
                    (force ? "force" : "keep") + "|" + std::to_string(timeout_seconds));
  }
  ravok_object_model::integrations::FabricDefinition get_model_definition(const std::string& workspace_name,
                                                                          const std::string& model_name,
                                                                          int timeout_seconds) override {
    calls.push_back("get_model_definition:" + workspace_name + "|" + model_name + "|" +
                    std::to_string(timeout_seconds));
    return {ravok_object_model::Json::object(), std::nullopt};
  }
  ravok_object_model::Json execute_dax(const std::string& workspace_id, const std::string& model_id,
                                       const std::string& dax_query) override {
    calls.push_back("execute_dax:" + workspace_id + "|" + model_id + "|" + dax_query);
    if (fail_dax) fail_dax();
    return dax_response;
  }
  std::vector<Item> find_report(const std::string& search_text) override {
    calls.push_back("find_report:" + search_text);
    if (fail_with) fail_with();
    return reports;
  }

  std::vector<std::string> calls;
  ravok_object_model::Json dax_response = ravok_object_model::Json{{"results", ravok_object_model::Json::array()}};
  std::function<void()> fail_dax;
  std::map<std::string, std::string> workspace_ids;
  std::map<std::string, std::string> item_ids;
  std::vector<Item> reports;
  std::function<void()> fail_with;
  std::function<void()> fail_workspace;
  std::function<void()> fail_item;

private:
  Kind kind_;
};

/// Installs a factory that hands out `transport` for every kind.
inline void install_fake(const std::shared_ptr<FakeFabricTransport>& transport) {
  ravok_object_model::integrations::set_fabric_transport_factory(
      [transport](ravok_object_model::integrations::FabricTransportKind) { return transport; });
}

}  // namespace ravok_test
