#include "ravok/core/http.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "support/loopback_http_server.hpp"

namespace ravok::core {
namespace {

namespace rom = ravok_object_model::core;
using namespace std::chrono_literals;
using Server = ravok_test::LoopbackHttpServer;

TEST(CommandHttpTransport, SendsHeadersAndReturnsStatusAndBody) {
  Server server([](const Server::Request& r) {
    if (r.target == "/list") return Server::Reply{.status = 200, .body = "[1]"};
    return Server::Reply{.status = 404, .body = "gone"};
  });
  HttpRequest request{server.base_url() + "/list", {{"User-Agent", "ua-test"}, {"Accept", "application/json"}}, 5000ms};
  HttpResponse ok = default_http_transport()->get(request);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "[1]");
  HttpResponse missing = default_http_transport()->get({server.base_url() + "/other", {}, 5000ms});
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "gone");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  bool has_agent = false;
  for (const auto& [name, value] : seen[0].headers) has_agent |= (name == "User-Agent" && value == "ua-test");
  EXPECT_TRUE(has_agent);
}

TEST(CommandHttpTransport, FailuresMapToTimeoutAndOSError) {
  Server slow([](const Server::Request&) { return Server::Reply{.body = "late", .delay = 800ms}; });
  EXPECT_THROW(default_http_transport()->get({slow.base_url() + "/", {}, 200ms}), rom::TimeoutError);

  Server to_file([](const Server::Request&) {
    return Server::Reply{.status = 302, .headers = {{"Location", "file:///etc/passwd"}}};
  });
  EXPECT_THROW(default_http_transport()->get({to_file.base_url() + "/", {}, 2000ms}), rom::OSError);

  int port;
  {
    Server gone([](const Server::Request&) { return Server::Reply{}; });
    port = gone.port();
  }
  EXPECT_THROW(default_http_transport()->get({"http://127.0.0.1:" + std::to_string(port) + "/", {}, 2000ms}),
               rom::OSError);
}

}  // namespace
}  // namespace ravok::core
