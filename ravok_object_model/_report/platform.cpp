#include "ravok_object_model/_report/platform.hpp"

#include <system_error>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/base/py_format.hpp"

namespace ravok_object_model::_report {

std::optional<std::string> read_report_display_name(const std::filesystem::path& report_dir) {
  const std::filesystem::path platform_file = report_dir / ".platform";
  std::error_code ec;
  if (!std::filesystem::exists(platform_file, ec)) return std::nullopt;
  Json payload;
  try {
    payload = core::read_json_file(platform_file);
  } catch (const core::OSError&) {
    return std::nullopt;
  } catch (const core::ValueError&) {  // not UTF-8, not JSON, NaN
    return std::nullopt;
  }
  if (!payload.is_object()) return std::nullopt;
  const Json* metadata = core::find(payload, "metadata");
  if (metadata == nullptr || !metadata->is_object()) return std::nullopt;
  const Json* name = core::find(*metadata, "displayName");
  if (name == nullptr || !core::py_truthy(*name)) return std::nullopt;
  return core::py_str(*name);
}

}  // namespace ravok_object_model::_report
