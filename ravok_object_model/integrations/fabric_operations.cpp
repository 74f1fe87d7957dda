#include "ravok_object_model/integrations/fabric_operations.hpp"

#include <cstdlib>
#include <utility>

#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::integrations {

namespace {

// Stands in until the REST client and the `fab` runner exist, so that service
// commands fail with a clear, typed error instead of reaching nothing.
class UnavailableTransport final : public FabricTransport {
public:
  explicit UnavailableTransport(FabricTransportKind kind) : kind_(kind) {}
  FabricTransportKind kind() const override { return kind_; }
  void ensure_available() override { fail(); }
  std::string resolve_workspace_id(const std::string&) override { fail(); }
  std::string resolve_item_id(const std::string&, const std::string&, const std::string&) override {
    fail();
  }
  std::vector<FabricItem> find_report(const std::string&) override { fail(); }

private:
  [[noreturn]] void fail() const {
    throw FabricTransportError("The Fabric '" + std::string(value(kind_)) +
                               "' transport is not available in this build.");
  }
  FabricTransportKind kind_;
};

std::shared_ptr<FabricTransport> builtin_factory(FabricTransportKind kind) {
  return std::make_shared<UnavailableTransport>(kind);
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

std::shared_ptr<FabricOperations> get_fabric_operations() {
  FabricTransportKind kind = _transport_kind();
  auto& s = state();
  if (!s.operations || s.operations->transport_kind() != kind) {
    s.operations = std::make_shared<FabricOperations>(s.factory(kind));
  }
  return s.operations;
}

void reset_fabric_operations() { state().operations.reset(); }

FabricTransportFactory set_fabric_transport_factory(FabricTransportFactory factory) {
  auto& s = state();
  FabricTransportFactory previous = std::move(s.factory);
  s.factory = factory ? std::move(factory) : FabricTransportFactory(builtin_factory);
  s.operations.reset();
  return previous;
}

}  // namespace ravok_object_model::integrations
