#include "ravok_object_model/core/files/http.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ravok_object_model/core/json/json_io.hpp"
#include "support/fake_http.hpp"
#include "support/loopback_http_server.hpp"
#include "support/test_support.hpp"

namespace {

namespace http = ravok_object_model::core::http;
using ravok_test::LoopbackHttpServer;
using namespace std::chrono_literals;

class CurlTransportTest : public ravok_test::LoopbackFixture {};

LoopbackHttpServer::Reply text_reply(int status, std::string body) {
  LoopbackHttpServer::Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.headers = {{"Content-Type", "application/json; charset=utf-8"}};
  return reply;
}

TEST_F(CurlTransportTest, SendsDefaultHeadersAndReadsStatusHeadersAndBody) {
  LoopbackHttpServer server([](const LoopbackHttpServer::Request& request) {
    if (request.target == "/missing") return text_reply(404, "{\"message\": \"Not Found\"}");
    return text_reply(200, "[{\"name\": \"2.1.0\", \"type\": \"dir\"}]");
  });
  auto session = http::curl_transport()->open_session();
  session->set_default_header("Accept", "application/vnd.github.v3+json");
  session->set_default_header("User-Agent", "PowerBI-Schema-Fetcher");

  auto ok = session->get(server.base_url() + "/listing", {.timeout = 5s});
  EXPECT_EQ(ok->status_code(), 200);
  EXPECT_EQ(ok->charset(), "utf-8");
  EXPECT_NO_THROW(ok->raise_for_status());
  EXPECT_EQ(ok->json(), ravok_object_model::Json::parse(R"([{"name": "2.1.0", "type": "dir"}])"));
  ok->close();

  auto missing = session->get(server.base_url() + "/missing", {.timeout = 5s});
  EXPECT_EQ(missing->status_code(), 404);
  try {
    missing->raise_for_status();
    FAIL() << "no error";
  } catch (const http::HttpStatusError& e) {
    EXPECT_EQ(e.status(), 404);
  }

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(http::find_header(requests[0].headers, "user-agent"), "PowerBI-Schema-Fetcher");
  EXPECT_EQ(http::find_header(requests[0].headers, "Accept"), "application/vnd.github.v3+json");
  // One session reuses its connection.
  EXPECT_EQ(requests[1].connection, requests[0].connection);
  session->close();
}

TEST_F(CurlTransportTest, StreamsALargeChunkedBodyInPieces) {
  std::string body(300000, 'x');
  for (std::size_t i = 0; i < body.size(); i += 7) body[i] = static_cast<char>('a' + i % 26);
  LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) {
    LoopbackHttpServer::Reply reply = text_reply(200, body);
    reply.chunked = true;
    return reply;
  });
  auto session = http::curl_transport()->open_session();
  auto response = session->get(server.base_url() + "/big", {.timeout = 5s, .stream = true});
  std::string got;
  std::size_t pieces = 0;
  for (;;) {
    std::string chunk = response->read_chunk(8192);
    if (chunk.empty()) break;
    EXPECT_LE(chunk.size(), 8192u);
    got += chunk;
    ++pieces;
  }
  EXPECT_EQ(got, body);
  EXPECT_GE(pieces, body.size() / 8192);
  EXPECT_EQ(response->read_chunk(8192), "");
}

TEST_F(CurlTransportTest, ClosingEarlyStopsTheTransferAndTheSessionGoesOn) {
  std::string body(2000000, 'y');
  LoopbackHttpServer server([&](const LoopbackHttpServer::Request& request) {
    if (request.target == "/small") return text_reply(200, "{}");
    return text_reply(200, body);
  });
  auto session = http::curl_transport()->open_session();
  auto response = session->get(server.base_url() + "/huge", {.timeout = 5s, .stream = true});
  EXPECT_EQ(response->header("content-length"), std::to_string(body.size()));
  EXPECT_FALSE(response->read_chunk(8192).empty());
  response->close();
  auto next = session->get(server.base_url() + "/small", {.timeout = 5s});
  EXPECT_EQ(next->read_all(), "{}");
}

TEST_F(CurlTransportTest, NoDataWithinTheTimeOutIsATimeout) {
  LoopbackHttpServer server([](const LoopbackHttpServer::Request& request) {
    LoopbackHttpServer::Reply reply = text_reply(200, std::string(50000, 'z'));
    if (request.target == "/slow-start") reply.delay = 2s;
    if (request.target == "/stall") {
      reply.stall_after = 100;
      reply.stall = 2s;
    }
    return reply;
  });
  auto session = http::curl_transport()->open_session();
  EXPECT_THROW(session->get(server.base_url() + "/slow-start", {.timeout = 300ms}), http::HttpTimeoutError);

  auto streamed = session->get(server.base_url() + "/stall", {.timeout = 300ms, .stream = true});
  EXPECT_EQ(streamed->status_code(), 200);
  EXPECT_THROW(streamed->read_all(), http::HttpTimeoutError);

  EXPECT_THROW(session->get(server.base_url() + "/stall", {.timeout = 300ms}), http::HttpTimeoutError);
}

TEST_F(CurlTransportTest, FollowsRedirectsAndReportsTheFinalResponse) {
  LoopbackHttpServer server([&](const LoopbackHttpServer::Request& request) {
    if (request.target == "/old") {
      LoopbackHttpServer::Reply reply = text_reply(302, "moved");
      reply.headers.emplace_back("Location", "/new");
      return reply;
    }
    LoopbackHttpServer::Reply reply = text_reply(200, "{\"at\": \"new\"}");
    reply.headers.emplace_back("X-Final", "yes");
    return reply;
  });
  auto session = http::curl_transport()->open_session();
  auto response = session->get(server.base_url() + "/old", {.timeout = 5s});
  EXPECT_EQ(response->status_code(), 200);
  EXPECT_EQ(response->header("x-final"), "yes");
  EXPECT_FALSE(response->header("Location").has_value());
  EXPECT_EQ(response->read_all(), "{\"at\": \"new\"}");
}

TEST_F(CurlTransportTest, RequestsCarryTheirMethodBodyAndOwnHeadersAndMayKeepRedirects) {
  LoopbackHttpServer server([&](const LoopbackHttpServer::Request& request) {
    LoopbackHttpServer::Reply reply = text_reply(request.target == "/old" ? 302 : 200, request.body);
    if (request.target == "/old") reply.headers.emplace_back("Location", "/new");
    return reply;
  });
  auto session = http::curl_transport()->open_session();
  session->set_default_header("X-Tool", "default");
  auto moved = session->get(server.base_url() + "/old", {.timeout = 5s, .method = "PUT", .body = "payload",
                                                          .headers = {{"x-tool", "own"}, {"X-Extra", "1"}},
                                                          .follow_redirects = false});
  EXPECT_EQ(moved->status_code(), 302);
  EXPECT_EQ(moved->header("Location"), "/new");
  EXPECT_EQ(moved->read_all(), "payload");
  std::vector<LoopbackHttpServer::Request> seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "PUT");
  EXPECT_EQ(seen[0].body, "payload");
  EXPECT_EQ(http::find_header(seen[0].headers, "X-Tool"), "own");
  EXPECT_EQ(http::find_header(seen[0].headers, "X-Extra"), "1");
  // The request's own headers do not stick to the session.
  session->get(server.base_url() + "/new", {.timeout = 5s});
  EXPECT_EQ(http::find_header(server.requests().back().headers, "X-Tool"), "default");
  EXPECT_EQ(http::find_header(server.requests().back().headers, "X-Extra"), std::nullopt);
  EXPECT_EQ(server.requests().back().method, "GET");
}

TEST_F(CurlTransportTest, TransportFailuresAreTyped) {
  auto session = http::curl_transport()->open_session();
  int port;
  {
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) { return text_reply(200, ""); });
    port = server.port();
  }
  // Nothing listens there any more.
  struct Case {
    std::string url;
    const char* kind;
  };
  for (const Case& c : {Case{"http://127.0.0.1:" + std::to_string(port) + "/x", "connection failed"},
                        Case{"ftp://127.0.0.1/x", "invalid address"}, Case{"http://[::1/x", "invalid address"}}) {
    try {
      session->get(c.url, {.timeout = 5s});
      ADD_FAILURE() << "expected HttpTransportError for " << c.url;
    } catch (const http::HttpTransportError& error) {
      EXPECT_EQ(error.kind(), c.kind) << c.url;
    }
  }
}

TEST_F(CurlTransportTest, OneSessionServesConcurrentCallsAndSharesItsConnections) {
  LoopbackHttpServer server([](const LoopbackHttpServer::Request& request) {
    LoopbackHttpServer::Reply reply = text_reply(200, request.target);
    reply.delay = 10ms;
    return reply;
  });
  auto session = http::curl_transport()->open_session();
  session->set_default_header("X-Caller", "tests");
  constexpr int kThreads = 6;
  constexpr int kCalls = 5;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        std::string target = "/t" + std::to_string(t) + "/" + std::to_string(i);
        if (session->get(server.base_url() + target, {.timeout = 5s})->read_all() == target) ++good;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(good.load(), kThreads * kCalls);
  EXPECT_LE(server.connections_accepted(), kThreads);
  for (const auto& request : server.requests()) {
    EXPECT_EQ(http::find_header(request.headers, "x-caller"), "tests");
  }

  // Closing drops the kept connections; the session still works afterwards.
  const int before = server.connections_accepted();
  session->close();
  EXPECT_EQ(session->get(server.base_url() + "/after", {.timeout = 5s})->read_all(), "/after");
  EXPECT_EQ(server.connections_accepted(), before + 1);
}

TEST_F(CurlTransportTest, BodyThatIsNotJsonRaisesTheDecodeError) {
  LoopbackHttpServer server([](const LoopbackHttpServer::Request&) { return text_reply(200, "<html>"); });
  auto session = http::curl_transport()->open_session();
  auto response = session->get(server.base_url() + "/", {.timeout = 5s});
  EXPECT_THROW(response->json(), ravok_object_model::core::JSONDecodeError);
}

TEST_F(CurlTransportTest, BodyWithoutLengthEndsAtClose) {
  LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
    LoopbackHttpServer::Reply reply = text_reply(200, "streamed to the end");
    reply.omit_length = true;
    return reply;
  });
  auto session = http::curl_transport()->open_session();
  auto response = session->get(server.base_url() + "/", {.timeout = 5s, .stream = true});
  EXPECT_FALSE(response->header("Content-Length").has_value());
  EXPECT_EQ(response->read_all(), "streamed to the end");
}

TEST(HttpHeaders, CharsetAndLookupIgnoreLetterCase) {
  ravok_test::FakeHttpTransport fake;
  ravok_test::FakeReply reply;
  reply.headers = {{"content-TYPE", "text/plain; Charset=\"ISO-8859-1\""}};
  fake.set_reply("https://example.invalid/", reply);
  auto session = fake.open_session();
  auto response = session->get("https://example.invalid/");
  EXPECT_EQ(response->charset(), "iso-8859-1");
  EXPECT_EQ(response->header("Content-Type"), "text/plain; Charset=\"ISO-8859-1\"");
}

TEST(HttpDefaultTransport, CanBeReplacedAndRestored) {
  auto fake = std::make_shared<ravok_test::FakeHttpTransport>();
  {
    ravok_test::ScopedDefaultTransport scoped(fake);
    EXPECT_EQ(http::default_transport(), fake);
  }
  EXPECT_EQ(http::default_transport(), http::curl_transport());
}

}  // namespace
