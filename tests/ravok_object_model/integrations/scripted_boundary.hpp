#pragma once
// Running the operations boundary's REST road against a scripted transport:
// the shared client is replaced for the fixture's lifetime.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fabric_rest/scripted_transport.hpp"
#include "ravok_object_model/integrations/fabric_lookups.hpp"

namespace ravok_test {

inline const std::string WORKSPACE_GUID = "0f8fad5b-d9cb-469f-a165-70867728950e";

class ScriptedBoundary : public ::testing::Test {
protected:
  ScriptedBoundary() {
    namespace rest = ravok_object_model::integrations::fabric_rest;
    ravok_object_model::integrations::_set_client(std::make_shared<rest::FabricClient>(rest::FabricClientOptions{
        .transport = transport_,
        .tokens = std::make_shared<rest::StaticTokenProvider>("secret-token"),
        .sleep = [](double) {},
        .max_retries = 0,
    }));
  }
  ~ScriptedBoundary() override { ravok_object_model::integrations::reset_fabric_operations(); }

  std::shared_ptr<fabric_rest_test::ScriptedTransport> transport_ =
      std::make_shared<fabric_rest_test::ScriptedTransport>();
};

}  // namespace ravok_test
