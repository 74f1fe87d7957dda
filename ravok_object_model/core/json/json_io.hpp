#pragma once
// Reading JSON: the one reader for files the program consumes. Accepts UTF-8
// with or without a byte-order mark, refuses NaN/Infinity, and reports errors
// with character (not byte) positions.

#include <filesystem>
#include <string>
#include <string_view>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {

/// Failure of every JSON parse. `pos` counts characters into `doc`.
class JSONDecodeError : public ValueError {
public:
  JSONDecodeError(std::string msg, std::string doc, std::size_t pos);
  const char* type_name() const noexcept override { return "JSONDecodeError"; }
  const std::string& msg() const noexcept { return msg_; }
  const std::string& doc() const noexcept { return doc_; }
  std::size_t pos() const noexcept { return pos_; }
  std::size_t lineno() const noexcept { return lineno_; }
  std::size_t colno() const noexcept { return colno_; }

private:
  std::string msg_;
  std::string doc_;
  std::size_t pos_, lineno_, colno_;
};

/// Always throws the refusal of a non-finite token: msg "<token> is not valid
/// JSON", doc the token, pos 0.
[[noreturn]] void reject_non_finite(std::string_view token);

/// Parses one JSON document from UTF-8 text. Member order is kept; a
/// duplicate member keeps its first place and its last value. Integers beyond
/// 64 bits and numbers too large for a double are refused; a number too small
/// for one reads as the nearest double (zero included). Containers nest at
/// most 5000 deep, whatever the thread's stack. Text that is not UTF-8
/// (encoded surrogates included) raises UnicodeDecodeError, as a file would.
Json parse_json(std::string_view text);

struct ParseJsonOptions {
  /// Read NaN, Infinity and -Infinity as doubles instead of refusing them:
  /// for texts that other programs' JSON writers produce.
  bool allow_non_finite = false;
};

/// parse_json with the reader's optional leniencies.
Json parse_json(std::string_view text, const ParseJsonOptions& options);

/// Reads a whole file as JSON: one leading byte-order mark is dropped, line
/// breaks are read as line feeds, and a parse error is raised again with the
/// path in front of its message. Missing files and folders raise OSError kinds;
/// bytes that are not UTF-8 raise UnicodeDecodeError.
Json read_json_file(const std::filesystem::path& path);

/// Reads a file as text the same way read_json_file does (BOM dropped, UTF-8
/// checked, universal newlines), without parsing.
std::string read_text_file(const std::filesystem::path& path);

}  // namespace ravok_object_model::core
