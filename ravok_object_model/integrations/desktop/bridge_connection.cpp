#include "ravok_object_model/integrations/desktop/bridge_connection.hpp"

#include <atomic>

#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model::integrations::desktop {

namespace {

constexpr std::size_t kReadChunk = 8192;

// This build has no bridge: nothing to list, nothing to open.
class UnavailablePipeSystem final : public PipeSystem {
public:
  bool available() const override { return IS_WINDOWS; }
  std::vector<std::string> list_pipe_names() const override { return {}; }
  std::unique_ptr<PipeHandle> open(const std::string&) override { return nullptr; }
};

std::shared_ptr<PipeSystem>& system_slot() {
  static std::shared_ptr<PipeSystem> slot = std::make_shared<UnavailablePipeSystem>();
  return slot;
}

bool is_response_to(const Json& message, std::int64_t request_id) {
  const Json* id = core::find(message, "id");
  if (!id) return false;
  if (id->is_number_integer()) {
    return id->is_number_unsigned() ? id->get<std::uint64_t>() == static_cast<std::uint64_t>(request_id)
                                    : id->get<std::int64_t>() == request_id;
  }
  if (id->is_number_float()) return id->get<double>() == static_cast<double>(request_id);
  return false;
}

}  // namespace

std::shared_ptr<PipeSystem> pipe_system() { return std::atomic_load(&system_slot()); }

void set_pipe_system(std::shared_ptr<PipeSystem> system) {
  if (!system) system = std::make_shared<UnavailablePipeSystem>();
  std::atomic_store(&system_slot(), std::move(system));
}

std::string pipe_path(std::int64_t pid) {
  return std::string(PIPE_NAMESPACE) + "\\" + std::string(PIPE_PREFIX) + std::to_string(pid);
}

std::vector<std::int64_t> discover_pids() {
  const auto system = pipe_system();
  if (!system->available()) return {};
  std::vector<std::int64_t> pids;
  try {
    for (const std::string& name : system->list_pipe_names()) {
      if (!name.starts_with(PIPE_PREFIX)) continue;
      const std::string rest = name.substr(PIPE_PREFIX.size());
      if (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos) continue;
      const auto first = rest.find_first_not_of('0');
      const std::string digits = first == std::string::npos ? "0" : rest.substr(first);
      if (digits.size() > 18) continue;  // no process id is that long
      pids.push_back(std::stoll(digits));
    }
  } catch (const std::exception&) {
    return {};
  }
  return pids;
}

PipeConnection::PipeConnection(std::int64_t pid) : system_(pipe_system()), path_(pipe_path(pid)) {
  if (!system_->available()) throw DesktopBridgeError("Desktop bridge is only available on Windows.");
}

PipeConnection::~PipeConnection() { close(); }

PipeConnection& PipeConnection::open() {
  handle_ = system_->open(path_);
  if (!handle_) {
    throw DesktopBridgeError("Could not open bridge pipe: " + path_ + ". " + std::string(PREVIEW_FEATURE_HINT));
  }
  return *this;
}

void PipeConnection::close() noexcept { handle_.reset(); }

Json PipeConnection::request(std::string_view method, const std::optional<Json>& params) {
  if (!handle_) throw core::RuntimeError("Bridge connection to " + path_ + " is not open");
  const std::int64_t request_id = ++next_id_;
  if (!handle_->write(encode_message(method, request_id, wrap_params(params)))) {
    throw pipe_transport_error(method, "WriteFile failed");
  }
  std::string received;
  while (true) {
    auto [message, rest] = decode_message(received);
    received = std::move(rest);
    if (message) {
      if (message->is_null()) continue;
      if (!message->is_object()) {
        throw BridgeFrameError("Bridge message for " + std::string(method) + " is not a JSON object");
      }
      if (!is_response_to(*message, request_id)) continue;
      if (const Json* error = core::find(*message, "error")) throw parse_bridge_error(method, *error);
      const Json* result = core::find(*message, "result");
      return result ? *result : Json(nullptr);
    }
    auto chunk = handle_->read(kReadChunk);
    if (!chunk) throw pipe_transport_error(method, "ReadFile failed");
    if (chunk->empty()) throw pipe_transport_error(method, "Bridge closed the pipe");
    received += *chunk;
  }
}

Json request_with_retry(std::int64_t pid, std::string_view method, const std::optional<Json>& args,
                        double budget_seconds) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                           std::chrono::duration<double>(budget_seconds));
  while (true) {
    try {
      PipeConnection connection(pid);
      connection.open();
      return connection.request(method, args);
    } catch (const DesktopBridgeError& error) {
      // A negative wait from the bridge is taken as no wait.
      const std::int64_t wait_ms = std::max<std::int64_t>(0, error.retry_after_ms().value_or(500));
      const auto wait = std::chrono::duration_cast<clock::duration>(std::chrono::milliseconds(wait_ms));
      if (!error.retryable() || clock::now() + wait > deadline) throw;
      std::this_thread::sleep_for(wait);
    }
  }
}

}  // namespace ravok_object_model::integrations::desktop
