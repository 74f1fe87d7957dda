#include "ravok/core/http.hpp"

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/files/http.hpp"

namespace ravok::core {

namespace rom = ravok_object_model::core;
namespace http = ravok_object_model::core::http;

namespace {

// The command layer's one-shot GET, carried by the library's transport so
// that there is one HTTP client in the program.
class LibraryTransport final : public HttpTransport {
public:
  HttpResponse get(const HttpRequest& request) override {
    try {
      std::unique_ptr<http::Session> session = http::default_transport()->open_session();
      for (const auto& [name, value] : request.headers) session->set_default_header(name, value);
      std::unique_ptr<http::Response> response = session->get(request.url, {.timeout = request.timeout});
      HttpResponse out;
      out.status = response->status_code();
      out.body = response->read_all();
      return out;
    } catch (const http::HttpTimeoutError& e) {
      throw rom::TimeoutError(std::string("timed out: ") + e.what());
    } catch (const http::HttpError& e) {
      throw rom::OSError(e.what());
    }
  }
};

}  // namespace

std::shared_ptr<HttpTransport> default_http_transport() {
  static auto transport = std::make_shared<LibraryTransport>();
  return transport;
}

}  // namespace ravok::core
