#pragma once
// A scripted stand-in for the REST transport: answers come from a queue (or a
// handler), every exchange is recorded, and nothing reaches the network. A
// fake clock moves only when the client sleeps.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ravok_object_model/integrations/fabric_rest/client.hpp"
#include "ravok_object_model/integrations/fabric_rest/errors.hpp"

namespace fabric_rest_test {

namespace rest = ravok_object_model::integrations::fabric_rest;
using ravok_object_model::Json;

struct Exchange {
  std::string method;
  std::string url;
  std::string bearer;
  std::optional<Json> body;
  double timeout = 0;
  std::optional<std::string> accept;
};

inline rest::HttpResponse reply(int status, std::string body = "", ravok_object_model::core::http::Headers headers = {}) {
  rest::HttpResponse response;
  response.status = status;
  response.headers = std::move(headers);
  response.body = body;
  response.content = std::move(body);
  return response;
}

inline rest::HttpResponse json_reply(int status, const Json& body, ravok_object_model::core::http::Headers headers = {}) {
  headers.emplace_back("Content-Type", "application/json");
  return reply(status, body.dump(), std::move(headers));
}

class ScriptedTransport : public rest::Transport {
public:
  using Handler = std::function<rest::HttpResponse(const Exchange&)>;

  void push(rest::HttpResponse response) { queue_.push_back(std::move(response)); }
  void set_handler(Handler handler) { handler_ = std::move(handler); }
  const std::vector<Exchange>& exchanges() const { return exchanges_; }
  std::vector<std::string> urls() const {
    std::vector<std::string> out;
    for (const Exchange& e : exchanges_) out.push_back(e.url);
    return out;
  }

  rest::HttpResponse request(std::string_view method, const std::string& url, const std::string& bearer,
                             const rest::TransportRequest& options) override {
    exchanges_.push_back(Exchange{std::string(method), url, bearer, options.json_body, options.timeout, options.accept});
    if (handler_) return handler_(exchanges_.back());
    if (queue_.empty()) {
      ADD_FAILURE() << "unexpected request " << method << " " << url;
      throw rest::FabricRestError("no scripted answer");
    }
    rest::HttpResponse next = std::move(queue_.front());
    queue_.pop_front();
    return next;
  }

private:
  std::deque<rest::HttpResponse> queue_;
  Handler handler_;
  std::vector<Exchange> exchanges_;
};

/// A client over a scripted transport with a fake clock and recorded sleeps.
struct ScriptedClient {
  std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
  std::vector<double> sleeps;
  double now = 1000.0;
  std::unique_ptr<rest::FabricClient> client;

  explicit ScriptedClient(int max_retries = 3, rest::PollPolicy policy = rest::DEFAULT_POLL_POLICY) {
    client = std::make_unique<rest::FabricClient>(rest::FabricClientOptions{
        .transport = transport,
        .tokens = std::make_shared<rest::StaticTokenProvider>("secret-token"),
        .poll_policy = policy,
        .sleep = [this](double s) {
          sleeps.push_back(s);
          now += s;
        },
        .clock = [this] { return now; },
        .max_retries = max_retries,
    });
  }
  rest::FabricClient* operator->() { return client.get(); }
};

}  // namespace fabric_rest_test
