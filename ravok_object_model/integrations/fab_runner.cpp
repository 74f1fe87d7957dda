#include "ravok_object_model/integrations/fab_runner.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/files/platform_utils.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/integrations/fabric_rest/auth.hpp"

namespace ravok_object_model::integrations {

namespace {

std::string decode_output(const std::string& raw) {
  return core::universal_newlines(core::utf8_from_code_points(core::utf8_decode(raw)));
}

bool all_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// The end (one past) of the JSON container that opens at `start`, or npos
// when it never closes. Brackets inside strings do not count.
std::size_t container_end(std::string_view text, std::size_t start) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = start; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '{' || c == '[') ++depth;
    else if ((c == '}' || c == ']') && --depth == 0) return i + 1;
  }
  return std::string_view::npos;
}

}  // namespace

FabRun run_fab(const std::vector<std::string>& args, int timeout_seconds, bool check) {
  std::optional<std::string> program =
      core::platform::find_executable("fab", core::platform::host_search_env(), core::platform::host_flavor());
  if (!program) {
    throw FabricTransportError("Microsoft Fabric CLI (fab) not found in PATH.",
                               "Install with 'pipx install ms-fabric-cli', then run 'fab auth login'");
  }
  std::vector<std::string> argv{*program};
  argv.insert(argv.end(), args.begin(), args.end());
  core::ProcessOptions options;
  options.timeout = std::chrono::seconds(timeout_seconds);
  options.environment = {{"PYTHONIOENCODING", "utf-8"}};
  FabRun run;
  try {
    core::ProcessResult raw = core::run_process(*program, argv, options);
    run.exit_status = raw.exit_status;
    run.out = decode_output(raw.out);
    run.err = decode_output(raw.err);
  } catch (const core::TimeoutError&) {
    FabricTimeoutError error("Timed out running fab after " + std::to_string(timeout_seconds) + "s.",
                             "Check 'fab auth status' and retry");
    error.set_cause(std::current_exception());
    throw error;
  } catch (const core::OSError& exc) {
    FabricTransportError error("Could not launch fab: " + exc.message());
    error.set_cause(std::current_exception());
    throw error;
  }
  if (check && run.exit_status != 0) throw FabricServiceError(_fab_detail(run));
  return run;
}

void ensure_fabric_available(std::optional<FabricTransportKind> kind) {
  if (_is_rest(kind)) {
    try {
      fabric_rest::default_token_provider()->token(fabric_rest::FabricApi::FABRIC);
    } catch (const fabric_rest::FabricRestError& exc) {
      raise_mapped_rest_error(exc);
    }
    return;
  }
  FabRun run = run_fab({"auth", "status"}, 15);
  if (run.exit_status != 0) _map_fab_failure(run, "Fabric authentication check")->raise();
}

bool _parse_exists(const FabRun& result, std::string_view subject) {
  const std::string output = core::to_lower(core::strip(result.out));
  const std::string operation = "Could not determine whether " + std::string(subject) + " exists";
  if (result.exit_status != 0) _map_fab_failure(result, operation)->raise();
  if (output.empty()) throw FabricProtocolError(operation + ": no output");
  if (output.find("true") != std::string::npos) return true;
  if (output.find("false") != std::string::npos) return false;
  throw FabricProtocolError(operation + ": unexpected output '" + output + "'");
}

bool is_guid_text(std::string_view value) {
  if (value.size() >= 9 && core::ascii_lower(value.substr(0, 9)) == "urn:uuid:") value.remove_prefix(9);
  if (value.size() >= 2 && value.front() == '{' && value.back() == '}') value = value.substr(1, value.size() - 2);
  if (value.size() == 32) return all_hex(value);
  if (value.size() != 36) return false;
  for (std::size_t dash : {8u, 13u, 18u, 23u}) {
    if (value[dash] != '-') return false;
  }
  std::string digits;
  for (char c : value) {
    if (c != '-') digits.push_back(c);
  }
  return digits.size() == 32 && all_hex(digits);
}

std::string _parse_fab_id(const FabRun& result, std::string_view subject) {
  std::string text = core::strip(result.out);
  std::size_t first = text.find_first_not_of('"');
  std::size_t last = text.find_last_not_of('"');
  text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  if (!is_guid_text(text)) {
    throw FabricProtocolError("Fabric CLI returned an invalid identifier for " + std::string(subject) + ".");
  }
  return text;
}

Json _decode_fab_json(std::string_view raw, std::string_view operation) {
  const std::string invalid = std::string(operation) + " returned invalid JSON.";
  try {
    return core::parse_json(raw);
  } catch (const core::JSONDecodeError&) {
  }
  std::size_t start = std::min(raw.find('{'), raw.find('['));
  if (start == std::string_view::npos) throw FabricProtocolError(invalid);
  std::size_t end = container_end(raw, start);
  try {
    return core::parse_json(raw.substr(start, end == std::string_view::npos ? raw.size() - start : end - start));
  } catch (const core::JSONDecodeError&) {
    FabricProtocolError error(invalid);
    error.set_cause(std::current_exception());
    throw error;
  }
}

}  // namespace ravok_object_model::integrations
