#include "ravok_object_model/integrations/fabric_rest/transport.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/integrations/fabric_rest/errors.hpp"
#include "support/fake_http.hpp"
#include "support/loopback_http_server.hpp"
#include "support/test_support.hpp"

namespace {

using namespace ravok_object_model::integrations::fabric_rest;
using ravok_object_model::Json;
using ravok_test::FakeHttpTransport;
using ravok_test::FakeReply;
using ravok_test::LoopbackHttpServer;
using namespace std::chrono_literals;

template <typename Body>
std::pair<std::string, std::optional<std::string>> rest_failure(Body body) {
  try {
    body();
  } catch (const FabricRestError& error) {
    EXPECT_TRUE(error.cause()) << "the HTTP client's failure is kept as the cause";
    return {error.what(), error.hint()};
  }
  ADD_FAILURE() << "expected FabricRestError";
  return {};
}

// ---- the response record --------------------------------------------------------------

TEST(HttpResponseTest, HeaderLookupIgnoresCaseAndTakesTheFirst) {
  HttpResponse response{200, {{"Content-Type", "application/json"}, {"X-Dup", "first"}, {"x-dup", "second"}}};
  EXPECT_EQ(response.header("content-type"), "application/json");
  EXPECT_EQ(response.header("X-DUP"), "first");
  EXPECT_EQ(response.header("missing"), std::nullopt);
  EXPECT_EQ(response.location(), std::nullopt);
}

TEST(HttpResponseTest, RetryAfterTable) {
  struct Case {
    const char* header;
    std::optional<double> seconds;
  };
  for (const Case& c : {Case{"120", 120.0}, Case{" 2.5 ", 2.5}, Case{"-4", -4.0}, Case{".5", 0.5}, Case{"5.", 5.0},
                        Case{"1e2", 100.0}, Case{"+3", 3.0}, Case{"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt},
                        Case{"", std::nullopt}, Case{"12s", std::nullopt}, Case{".", std::nullopt},
                        Case{"1e", std::nullopt}}) {
    HttpResponse response{429, {{"retry-after", c.header}}};
    EXPECT_EQ(response.retry_after(), c.seconds) << "'" << c.header << "'";
  }
  EXPECT_EQ(HttpResponse{429}.retry_after(), std::nullopt);
  EXPECT_TRUE(std::isinf(*HttpResponse{429, {{"Retry-After", "Infinity"}}}.retry_after()));
  EXPECT_TRUE(std::isnan(*HttpResponse{429, {{"Retry-After", "NaN"}}}.retry_after()));
}

TEST(HttpResponseTest, TextualTypes) {
  for (const char* type : {"", "TEXT/HTML; charset=utf-8", "application/json", "application/soap+xml; charset=utf-8",
                           "application/vnd.custom+json"}) {
    EXPECT_TRUE(_is_textual(std::string(type))) << type;
  }
  EXPECT_TRUE(_is_textual(std::nullopt));
  for (const char* type : {"application/vnd.apache.arrow.stream", "application/octet-stream", "image/png"}) {
    EXPECT_FALSE(_is_textual(std::string(type))) << type;
  }
}

// ---- the live transport over a fake HTTP client ------------------------------------------

class RequestsTransportFakeTest : public ::testing::Test {
protected:
  std::shared_ptr<FakeHttpTransport> http = std::make_shared<FakeHttpTransport>();
  RequestsTransport transport{{.http = http}};
};

TEST_F(RequestsTransportFakeTest, BuildsTheRequest) {
  http->set_reply("https://h/x", FakeReply{200, {{"Content-Type", "application/json"}}, "{}"});
  transport.request("post", "https://h/x", "tok", {.json_body = Json{{"b", "é"}}, .timeout = 2.5, .accept = ""});
  ravok_test::FakeRequest sent = http->requests().at(0);
  EXPECT_EQ(sent.options.method, "POST");
  EXPECT_EQ(sent.options.body, "{\"b\":\"é\"}");
  EXPECT_FALSE(sent.options.follow_redirects);
  EXPECT_EQ(sent.options.timeout, 2500ms);
  using ravok_object_model::core::http::find_header;
  EXPECT_EQ(find_header(sent.headers, "Authorization"), "Bearer tok");
  EXPECT_EQ(find_header(sent.headers, "User-Agent"), "ravok");
  EXPECT_EQ(find_header(sent.headers, "Content-Type"), "application/json");
  EXPECT_EQ(find_header(sent.headers, "Accept"), std::nullopt);

  http->set_reply("https://h/y", FakeReply{204});
  transport.request("get", "https://h/y", "tok", {.accept = "application/vnd.apache.arrow.stream"});
  sent = http->requests().at(1);
  EXPECT_EQ(sent.options.method, "GET");
  EXPECT_EQ(sent.options.body, std::nullopt);
  EXPECT_EQ(find_header(sent.headers, "Accept"), "application/vnd.apache.arrow.stream");
  EXPECT_EQ(find_header(sent.headers, "Content-Type"), std::nullopt);
}

TEST_F(RequestsTransportFakeTest, DecodesTextAndKeepsBytes) {
  http->set_reply("https://h/arrow", FakeReply{200, {{"Content-Type", "application/vnd.apache.arrow.stream"}},
                                               std::string("\x00\xFF\x01", 3)});
  HttpResponse arrow = transport.request("GET", "https://h/arrow", "t");
  EXPECT_EQ(arrow.body, "");
  EXPECT_EQ(arrow.content, std::string("\x00\xFF\x01", 3));
  http->set_reply("https://h/latin", FakeReply{200, {{"content-type", "text/plain; charset=ISO-8859-1"}}, "caf\xE9"});
  HttpResponse latin = transport.request("GET", "https://h/latin", "t");
  EXPECT_EQ(latin.body, "caf\xC3\xA9");
  EXPECT_EQ(latin.content, "caf\xE9");
  http->set_reply("https://h/bad", FakeReply{500, {}, "a\xFF" "b"});
  HttpResponse bad = transport.request("GET", "https://h/bad", "t");
  EXPECT_EQ(bad.status, 500);
  EXPECT_EQ(bad.body, "a\xEF\xBF\xBD" "b");
}

TEST_F(RequestsTransportFakeTest, TranslatesClientFailures) {
  http->set_reply("https://h/slow", FakeReply{.failure = FakeReply::Failure::TimeoutInBody});
  auto [timeout, hint] = rest_failure([&] { transport.request("GET", "https://h/slow", "t"); });
  EXPECT_EQ(timeout, "Timed out after 100s calling the Fabric API.");
  EXPECT_EQ(hint, "Check your network connection, then retry");
  EXPECT_EQ(rest_failure([&] { transport.request("GET", "https://h/slow", "t", {.timeout = 2.5}); }).first,
            "Timed out after 2.5s calling the Fabric API.");
  http->set_reply("https://h/down",
                  FakeReply{.failure = FakeReply::Failure::TransportOnConnect, .failure_text = "Could not resolve host: h"});
  auto [down, down_hint] = rest_failure([&] { transport.request("GET", "https://h/down", "t"); });
  EXPECT_EQ(down, "Could not reach the Fabric API: Could not resolve host: h");
  EXPECT_EQ(down_hint, std::nullopt);
  auto [not_json, _] = rest_failure(
      [&] { transport.request("POST", "https://h/x", "t", {.json_body = Json{{"v", std::nan("")}}}); });
  EXPECT_EQ(not_json.rfind("Could not reach the Fabric API: ", 0), 0u) << not_json;
}

// ---- the live transport against a loopback HTTPS server ------------------------------------

class LoopbackTransportTest : public ravok_test::LoopbackFixture {};

LoopbackHttpServer::Reply json_reply(int status, std::string body, LoopbackHttpServer::Reply extra = {}) {
  extra.status = status;
  extra.body = std::move(body);
  extra.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  return extra;
}

TEST_F(LoopbackTransportTest, ExchangesOverVerifiedTls) {
  LoopbackHttpServer server(
      [](const LoopbackHttpServer::Request& request) {
        if (request.target == "/gzip") {
          LoopbackHttpServer::Reply reply = json_reply(200, ravok_test::gzip("{\"zipped\": true}"));
          reply.headers.emplace_back("Content-Encoding", "gzip");
          return reply;
        }
        if (request.target == "/moved") {
          LoopbackHttpServer::Reply reply = json_reply(302, "");
          reply.headers.emplace_back("Location", "/elsewhere");
          return reply;
        }
        if (request.target == "/fail") return json_reply(500, "{\"error\": \"x\"}");
        return json_reply(200, "{\"echo\": " + (request.body.empty() ? std::string("null") : request.body) + "}");
      },
      LoopbackHttpServer::Scheme::Https);
  RequestsTransport transport({.ca_file = server.ca_file()});
  HttpResponse echoed = transport.request("post", server.base_url() + "/items", "tok-1", {.json_body = Json{{"a", 1}}});
  EXPECT_EQ(echoed.status, 200);
  EXPECT_EQ(ravok_object_model::core::parse_json(echoed.body), (Json{{"echo", {{"a", 1}}}}));
  HttpResponse zipped = transport.request("GET", server.base_url() + "/gzip", "tok-1");
  EXPECT_EQ(zipped.body, "{\"zipped\": true}");
  EXPECT_EQ(zipped.content, "{\"zipped\": true}");
  HttpResponse moved = transport.request("GET", server.base_url() + "/moved", "tok-1");
  EXPECT_EQ(moved.status, 302);
  EXPECT_EQ(moved.location(), "/elsewhere");
  EXPECT_EQ(transport.request("GET", server.base_url() + "/fail", "tok-1").status, 500);
  HttpResponse empty_post = transport.request("POST", server.base_url() + "/items", "tok-1");
  EXPECT_EQ(ravok_object_model::core::parse_json(empty_post.body), (Json{{"echo", nullptr}}));
  EXPECT_EQ(transport.request("delete", server.base_url() + "/items/1", "tok-1").status, 200);

  std::vector<LoopbackHttpServer::Request> seen = server.requests();
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[5].method, "DELETE");
  seen.pop_back();
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, "{\"a\":1}");
  EXPECT_EQ(seen[4].method, "POST");
  EXPECT_EQ(ravok_object_model::core::http::find_header(seen[4].headers, "Content-Length"), "0");
  for (const auto& request : seen) {
    EXPECT_EQ(ravok_object_model::core::http::find_header(request.headers, "Authorization"), "Bearer tok-1");
    EXPECT_EQ(ravok_object_model::core::http::find_header(request.headers, "User-Agent"), "ravok");
  }
  EXPECT_EQ(seen.back().connection, seen.front().connection) << "the session reuses its connection";
  EXPECT_EQ(server.requests().back().connection, seen.front().connection);
  EXPECT_EQ(server.connections_accepted(), 1);
}

TEST_F(LoopbackTransportTest, TimeOutsDropsAndUntrustedCertificatesFail) {
  LoopbackHttpServer server(
      [](const LoopbackHttpServer::Request& request) {
        LoopbackHttpServer::Reply reply = json_reply(200, "{}");
        if (request.target == "/slow") reply.delay = 1500ms;
        if (request.target == "/drop") reply.drop = true;
        return reply;
      },
      LoopbackHttpServer::Scheme::Https);
  RequestsTransport transport({.ca_file = server.ca_file()});
  auto [slow, hint] = rest_failure([&] { transport.request("GET", server.base_url() + "/slow", "t", {.timeout = 0.3}); });
  EXPECT_EQ(slow, "Timed out after 0.3s calling the Fabric API.");
  EXPECT_EQ(hint, "Check your network connection, then retry");
  auto [dropped, dropped_hint] = rest_failure([&] { transport.request("GET", server.base_url() + "/drop", "t"); });
  EXPECT_EQ(dropped.rfind("Could not reach the Fabric API: ", 0), 0u) << dropped;
  EXPECT_EQ(dropped_hint, std::nullopt);

  // Without the server's certificate as a trust anchor the exchange fails:
  // there is no way to switch verification off.
  RequestsTransport system_trust;
  auto [untrusted, _] = rest_failure([&] { system_trust.request("GET", server.base_url() + "/x", "t"); });
  EXPECT_EQ(untrusted.rfind("Could not reach the Fabric API: ", 0), 0u) << untrusted;
}

}  // namespace
