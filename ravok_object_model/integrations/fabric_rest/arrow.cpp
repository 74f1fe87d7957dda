#include "ravok_object_model/integrations/fabric_rest/arrow.hpp"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "ravok_object_model/core/base/base64.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/integrations/fabric_rest/arrow_ipc.hpp"
#include "ravok_object_model/integrations/fabric_rest/errors.hpp"

namespace ravok_object_model::integrations::fabric_rest {

namespace {

using arrow_ipc::ArrayData;
using arrow_ipc::load;
using arrow_ipc::DataType;
using arrow_ipc::TypeId;
using arrow_ipc::TimeUnit;

constexpr std::int64_t MICROS_PER_DAY = 86'400'000'000LL;

std::string replace_invalid_utf8(std::string_view bytes) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<std::int32_t>(bytes.size())))
      .toUTF8String(out);
  return out;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::string two_digits(std::int64_t v) { return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)}; }

std::string padded(std::int64_t v, int width) {
  std::string text = std::to_string(v);
  return std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(text.size()))), '0') + text;
}

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's algorithm).
std::string civil_date(std::int64_t days) {
  days += 719468;
  std::int64_t era = floor_div(days, 146097);
  std::int64_t doe = days - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t year = yoe + era * 400;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  if (month <= 2) ++year;
  // The rendered forms have four-digit years; anything else goes back to the
  // caller as a failure, which sends the query to the JSON endpoint.
  if (year < 1 || year > 9999) throw core::ValueError("year " + std::to_string(year) + " is out of range");
  return padded(year, 4) + "-" + two_digits(month) + "-" + two_digits(day);
}

std::string clock_text(std::int64_t micros_of_day, bool millis_only) {
  std::int64_t seconds = micros_of_day / 1'000'000;
  std::int64_t micros = micros_of_day % 1'000'000;
  std::string out = two_digits(seconds / 3600) + ":" + two_digits(seconds / 60 % 60) + ":" + two_digits(seconds % 60);
  if (micros != 0) out += millis_only ? "." + padded(micros / 1000, 3) : "." + padded(micros, 6);
  return out;
}

std::string datetime_text(std::int64_t micros) {
  std::int64_t days = floor_div(micros, MICROS_PER_DAY);
  return civil_date(days) + "T" + clock_text(micros - days * MICROS_PER_DAY, true);
}

// A count of `unit` to microseconds; nanoseconds beyond the microsecond are
// dropped, as the rendered forms never show them.
std::int64_t to_micros(std::int64_t value, TimeUnit unit) {
  __int128 wide = value;
  switch (unit) {
    case TimeUnit::SECOND: wide *= 1'000'000; break;
    case TimeUnit::MILLISECOND: wide *= 1'000; break;
    case TimeUnit::MICROSECOND: break;
    case TimeUnit::NANOSECOND: return floor_div(value, 1000);
  }
  if (wide > std::numeric_limits<std::int64_t>::max() || wide < std::numeric_limits<std::int64_t>::min()) {
    throw core::ValueError("timestamp " + std::to_string(value) + " is out of range");
  }
  return static_cast<std::int64_t>(wide);
}

double half_to_double(std::uint16_t h) {
  int sign = (h >> 15) & 1;
  int exponent = (h >> 10) & 0x1f;
  int mantissa = h & 0x3ff;
  double value;
  if (exponent == 0) {
    value = std::ldexp(mantissa, -24);
  } else if (exponent == 31) {
    value = mantissa ? std::nan("") : INFINITY;
  } else {
    value = std::ldexp(mantissa + 1024, exponent - 25);
  }
  return sign ? -value : value;
}

// The decimal value of a little-endian two's-complement integer of `bytes`
// scaled by 10^-scale, as the nearest double: its digits are written out and
// read back by strtod, which rounds correctly.
double decimal_to_double(std::string_view raw, int scale) {
  std::vector<std::uint32_t> limbs(raw.size() / 4);
  std::memcpy(limbs.data(), raw.data(), raw.size());
  bool negative = (limbs.back() & 0x80000000u) != 0;
  if (negative) {
    std::uint64_t carry = 1;
    for (std::uint32_t& limb : limbs) {
      std::uint64_t v = static_cast<std::uint64_t>(static_cast<std::uint32_t>(~limb)) + carry;
      limb = static_cast<std::uint32_t>(v);
      carry = v >> 32;
    }
  }
  std::string digits;
  auto is_zero = [&] {
    for (std::uint32_t limb : limbs) {
      if (limb) return false;
    }
    return true;
  };
  while (!is_zero()) {
    std::uint64_t rem = 0;
    for (std::size_t i = limbs.size(); i-- > 0;) {
      std::uint64_t cur = (rem << 32) | limbs[i];
      limbs[i] = static_cast<std::uint32_t>(cur / 10);
      rem = cur % 10;
    }
    digits.push_back(static_cast<char>('0' + rem));
  }
  if (digits.empty()) digits = "0";
  std::string text(digits.rbegin(), digits.rend());
  text = (negative ? "-" : "") + text + "e" + std::to_string(-static_cast<long long>(scale));
  return std::strtod(text.c_str(), nullptr);
}

class Renderer {
public:
  explicit Renderer(std::size_t budget) : budget_(budget) {}

  // One slot as its row value. `top` is true for a top-level column and for
  // the members of a top-level union: only there does a date keep its time of
  // day (it is read as a timestamp in milliseconds).
  Json value(const ArrayData& array, std::int64_t i, bool top) {
    if (budget_ == 0) throw core::ValueError("The DAX response expands to more values than it can hold");
    --budget_;
    if (!array.is_valid(i)) return nullptr;
    if (array.is_dictionary_encoded()) return value(*array.dictionary, array.dictionary_index(i), top);
    const DataType& type = array.type();
    switch (type.id) {
      case TypeId::NONE:
      case TypeId::Null:
      case TypeId::Interval: return nullptr;
      case TypeId::Bool: return arrow_ipc::bit(array.buffers[1], i);
      case TypeId::Int: return integer(array.buffers[1], i, type.bit_width, type.is_signed);
      case TypeId::FloatingPoint:
        switch (type.precision) {
          case arrow_ipc::FloatPrecision::HALF: return half_to_double(load<std::uint16_t>(array.buffers[1], i));
          case arrow_ipc::FloatPrecision::SINGLE: return static_cast<double>(load<float>(array.buffers[1], i));
          case arrow_ipc::FloatPrecision::DOUBLE: return load<double>(array.buffers[1], i);
        }
        return nullptr;
      case TypeId::Utf8:
      case TypeId::LargeUtf8: {
        std::string text(slice(array, i, type.id == TypeId::LargeUtf8));
        core::require_utf8(text);
        return text;
      }
      case TypeId::Binary:
      case TypeId::LargeBinary: return core::base64_encode(slice(array, i, type.id == TypeId::LargeBinary));
      case TypeId::FixedSizeBinary: {
        std::size_t width = static_cast<std::size_t>(type.fixed_size);
        return core::base64_encode(array.buffers[1].substr(static_cast<std::size_t>(i) * width, width));
      }
      case TypeId::Decimal: {
        std::size_t width = static_cast<std::size_t>(type.bit_width / 8);
        return decimal_to_double(array.buffers[1].substr(static_cast<std::size_t>(i) * width, width), type.decimal_scale);
      }
      case TypeId::Date: {
        std::int64_t ms = type.date_unit == arrow_ipc::DateUnit::DAY
                              ? static_cast<std::int64_t>(load<std::int32_t>(array.buffers[1], i)) * 86'400'000
                              : load<std::int64_t>(array.buffers[1], i);
        if (top) return datetime_text(to_micros(ms, TimeUnit::MILLISECOND));
        return civil_date(floor_div(ms, 86'400'000)) + "T00:00:00";
      }
      case TypeId::Timestamp: return timestamp(load<std::int64_t>(array.buffers[1], i), type);
      case TypeId::Time: {
        std::int64_t raw = type.bit_width == 32 ? load<std::int32_t>(array.buffers[1], i) : load<std::int64_t>(array.buffers[1], i);
        std::int64_t micros = to_micros(raw, type.time_unit);
        if (micros < 0 || micros >= MICROS_PER_DAY) {
          throw core::ValueError("time of day " + std::to_string(raw) + " is out of range");
        }
        return clock_text(micros, false);
      }
      case TypeId::Duration: return load<std::int64_t>(array.buffers[1], i);
      case TypeId::Struct: {
        Json out = Json::object();
        for (std::size_t k = 0; k < array.children.size(); ++k) {
          out[type.children[k].name] = value(array.children[k], i, false);
        }
        return out;
      }
      case TypeId::List:
      case TypeId::LargeList:
      case TypeId::Map: {
        bool large = type.id == TypeId::LargeList;
        std::int64_t begin = offset(array.buffers[1], i, large);
        std::int64_t end = offset(array.buffers[1], i + 1, large);
        return items(array.children[0], begin, end, type.id == TypeId::Map);
      }
      case TypeId::FixedSizeList:
        return items(array.children[0], i * type.fixed_size, (i + 1) * type.fixed_size, false);
      case TypeId::Union: {
        std::int8_t code = load<std::int8_t>(array.buffers[0], i);
        std::size_t member = static_cast<std::size_t>(code);
        for (std::size_t k = 0; k < type.type_ids.size(); ++k) {
          if (type.type_ids[k] == code) member = k;
        }
        std::int64_t at = type.union_mode == arrow_ipc::UnionMode::Dense ? load<std::int32_t>(array.buffers[1], i) : i;
        return value(array.children[member], at, top);
      }
    }
    return nullptr;
  }

private:
  static Json integer(std::string_view buffer, std::int64_t i, int bits, bool is_signed) {
    switch (bits) {
      case 8: return is_signed ? Json(load<std::int8_t>(buffer, i)) : Json(load<std::uint8_t>(buffer, i));
      case 16: return is_signed ? Json(load<std::int16_t>(buffer, i)) : Json(load<std::uint16_t>(buffer, i));
      case 32: return is_signed ? Json(load<std::int32_t>(buffer, i)) : Json(load<std::uint32_t>(buffer, i));
      default: return is_signed ? Json(load<std::int64_t>(buffer, i)) : Json(load<std::uint64_t>(buffer, i));
    }
  }
  static std::int64_t offset(std::string_view buffer, std::int64_t i, bool large) {
    return large ? load<std::int64_t>(buffer, i) : load<std::int32_t>(buffer, i);
  }
  static std::string_view slice(const ArrayData& array, std::int64_t i, bool large) {
    std::int64_t begin = offset(array.buffers[1], i, large);
    std::int64_t end = offset(array.buffers[1], i + 1, large);
    return array.buffers[2].substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
  }
  Json items(const ArrayData& child, std::int64_t begin, std::int64_t end, bool map_entries) {
    Json out = Json::array();
    for (std::int64_t k = begin; k < end; ++k) {
      if (!map_entries) {
        out.push_back(value(child, k, false));
        continue;
      }
      // A map's entries become [key, value] pairs, its plain list form.
      out.push_back(Json::array({value(child.children[0], k, false), value(child.children[1], k, false)}));
    }
    return out;
  }

  std::string timestamp(std::int64_t raw, const DataType& type) {
    std::int64_t micros = to_micros(raw, type.time_unit);
    if (!type.timezone) return datetime_text(micros);
    const icu::TimeZone& zone = time_zone(*type.timezone);
    std::int32_t raw_offset = 0;
    std::int32_t dst_offset = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone.getOffset(static_cast<UDate>(floor_div(micros, 1000)), false, raw_offset, dst_offset, status);
    if (U_FAILURE(status)) throw core::ValueError("Cannot resolve the time zone '" + *type.timezone + "'");
    std::int64_t offset_seconds = (static_cast<std::int64_t>(raw_offset) + dst_offset) / 1000;
    __int128 local = static_cast<__int128>(micros) + static_cast<__int128>(offset_seconds) * 1'000'000;
    if (local > std::numeric_limits<std::int64_t>::max() || local < std::numeric_limits<std::int64_t>::min()) {
      throw core::ValueError("timestamp " + std::to_string(raw) + " is out of range");
    }
    std::string text = datetime_text(static_cast<std::int64_t>(local));
    std::int64_t magnitude = std::llabs(offset_seconds);
    text += (offset_seconds < 0 ? "-" : "+") + two_digits(magnitude / 3600) + ":" + two_digits(magnitude / 60 % 60);
    if (magnitude % 60) text += ":" + two_digits(magnitude % 60);
    return text;
  }

  const icu::TimeZone& time_zone(const std::string& name) {
    auto found = zones_.find(name);
    if (found != zones_.end()) return *found->second;
    // Arrow writes fixed offsets as "+HH:MM"; ICU reads them with a "GMT" prefix.
    std::string id = (!name.empty() && (name[0] == '+' || name[0] == '-')) ? "GMT" + name : name;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
    icu::UnicodeString resolved;
    zone->getID(resolved);
    if (resolved == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID)) {
      throw core::ValueError("Unknown time zone '" + name + "'");
    }
    return *zones_.emplace(name, std::move(zone)).first->second;
  }

  std::size_t budget_;
  std::map<std::string, std::unique_ptr<icu::TimeZone>> zones_;
};

// Values a body may expand to: far beyond what any real answer holds (each
// value costs its bytes), yet a few hostile bytes that repeat dictionary
// entries or zero-width slots cannot exhaust memory.
std::size_t value_budget(std::size_t payload_size) { return (std::size_t{1} << 24) + 64 * payload_size; }

ResultSet rows_with(const arrow_ipc::Table& table, Renderer& renderer) {
  std::vector<std::pair<std::string, std::vector<Json>>> columns;
  for (std::size_t f = 0; f < table.schema->fields.size(); ++f) {
    std::vector<Json> values;
    for (const arrow_ipc::RecordBatch& batch : table.batches) {
      const ArrayData& chunk = batch.columns[f];
      for (std::int64_t i = 0; i < chunk.length; ++i) values.push_back(renderer.value(chunk, i, true));
    }
    const std::string& name = table.schema->fields[f].name;
    auto same = std::find_if(columns.begin(), columns.end(), [&](const auto& c) { return c.first == name; });
    if (same != columns.end()) {
      same->second = std::move(values);
    } else {
      columns.emplace_back(name, std::move(values));
    }
  }
  ResultSet rows;
  if (columns.empty()) return rows;
  std::size_t count = columns.front().second.size();
  rows.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    Json row = Json::object();
    for (auto& [name, values] : columns) row[name] = std::move(values[i]);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

ResultSet _rows(const arrow_ipc::Table& table) {
  Renderer renderer(value_budget(0));
  return rows_with(table, renderer);
}

std::vector<ResultSet> result_sets(std::string_view payload) {
  std::vector<ResultSet> out;
  Renderer renderer(value_budget(payload.size()));
  std::size_t position = 0;
  while (position < payload.size()) {
    arrow_ipc::Table table;
    try {
      table = arrow_ipc::read_stream(payload, position);
    } catch (const arrow_ipc::ArrowInvalid& error) {
      FabricRestError failure("The DAX response was cut short: " + error.message());
      failure.set_cause(std::current_exception());
      throw failure;
    }
    std::map<std::string, std::string> metadata;
    for (const auto& [key, value] : table.schema->metadata) {
      metadata[replace_invalid_utf8(key)] = replace_invalid_utf8(value);
    }
    auto is_error = metadata.find("IsError");
    if (is_error != metadata.end() && core::to_lower(is_error->second) == "true") {
      auto fault = metadata.find("FaultString");
      auto code = metadata.find("FaultCode");
      throw FabricDaxError(fault != metadata.end() && !fault->second.empty() ? fault->second : "The DAX query failed.",
                           code != metadata.end() ? std::optional<std::string>(code->second) : std::nullopt);
    }
    out.push_back(rows_with(table, renderer));
  }
  return out;
}

}  // namespace ravok_object_model::integrations::fabric_rest
