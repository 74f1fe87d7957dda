#include "ravok_object_model/integrations/fabric_rest/arrow.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "arrow_streams.hpp"
#include "ravok_object_model/integrations/fabric_rest/errors.hpp"
#include "support/test_support.hpp"

namespace {

using namespace arrow_test;
using ravok_object_model::Json;
using namespace ravok_object_model::integrations::fabric_rest;
using ravok_test::expect_throw_msg;

constexpr std::int64_t MAR_15_2024 = 19797;                          // days since 1970-01-01
constexpr std::int64_t MAR_15_2024_MS = MAR_15_2024 * 86'400'000;
constexpr std::int64_t JUL_1_2024_NOON_UTC_S = 1'719'835'200;

// The values of the only column of the only result set.
std::vector<Json> column_values(const std::string& body) {
  std::vector<ResultSet> sets = result_sets(body);
  EXPECT_EQ(sets.size(), 1u);
  std::vector<Json> out;
  if (sets.empty()) return out;
  for (const Json& row : sets[0]) {
    EXPECT_EQ(row.size(), 1u);
    out.push_back(row.begin().value());
  }
  return out;
}

std::string error_stream(ipc::KeyValues metadata, bool with_rows = true) {
  ipc::Schema schema;
  schema.fields.push_back(field("x", int_type(64)));
  schema.metadata = std::move(metadata);
  Array column = fixed<std::int64_t>({7});
  return with_rows ? stream(std::move(schema), {{1, {column}}}) : stream(std::move(schema), {});
}

TEST(ArrowResultSets, SplitsTheBodyIntoOneResultSetPerStream) {
  EXPECT_TRUE(result_sets("").empty());

  ipc::Schema empty;
  empty.fields.push_back(field("a", int_type(64)));
  std::vector<ResultSet> no_batch = result_sets(stream(empty, {}));
  ASSERT_EQ(no_batch.size(), 1u);
  EXPECT_TRUE(no_batch[0].empty());

  std::string first = one_column("n", int_type(64), fixed<std::int64_t>({1, 2}));
  std::string second = one_column("s", simple(ipc::TypeId::Utf8), strings({"x"}));
  std::vector<ResultSet> sets = result_sets(first + second);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(Json(sets[0]), Json::parse(R"([{"n": 1}, {"n": 2}])"));
  EXPECT_EQ(Json(sets[1]), Json::parse(R"([{"s": "x"}])"));

  // The end of the body also ends the last stream.
  std::string unterminated = second.substr(0, second.size() - 8);
  EXPECT_EQ(Json(result_sets(first + unterminated)[1]), Json::parse(R"([{"s": "x"}])"));
}

TEST(ArrowResultSets, ErrorRowsetsRaiseTheEnginesError) {
  struct Case {
    ipc::KeyValues metadata;
    bool error;
    std::string message;
    std::optional<std::string> code;
  };
  const std::vector<Case> cases = {
      {{{"IsError", "true"}, {"FaultString", "Bad column"}, {"FaultCode", "0xC10000F6"}}, true, "Bad column", "0xC10000F6"},
      {{{"IsError", "True"}, {"FaultString", "Mixed case"}}, true, "Mixed case", std::nullopt},
      {{{"IsError", "TRUE"}, {"FaultString", ""}, {"FaultCode", ""}}, true, "The DAX query failed.", ""},
      {{{"IsError", "true"}}, true, "The DAX query failed.", std::nullopt},
      {{{"IsError", "1"}, {"FaultString", "ignored"}}, false, "", std::nullopt},
      {{{"IsError", "yes"}}, false, "", std::nullopt},
      {{{"FaultString", "no flag"}}, false, "", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string rows = one_column("x", int_type(64), fixed<std::int64_t>({1}));
    std::string body = rows + error_stream(c.metadata);
    if (!c.error) {
      EXPECT_EQ(result_sets(body).size(), 2u) << c.message;
      continue;
    }
    try {
      result_sets(body);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const FabricDaxError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
      EXPECT_EQ(error.fault_code(), c.code);
      EXPECT_FALSE(error.hint().has_value());
    }
  }
}

TEST(ArrowResultSets, MetadataBytesAreReadWithReplacementCharacters) {
  std::string body = error_stream({{"IsError", "true"}, {"FaultString", "bad \xff byte"}, {"FaultCode", "\xc3"}}, false);
  try {
    result_sets(body);
    ADD_FAILURE() << "no error";
  } catch (const FabricDaxError& error) {
    EXPECT_EQ(std::string(error.what()), "bad \xEF\xBF\xBD byte");
    EXPECT_EQ(error.fault_code(), "\xEF\xBF\xBD");
  }
}

TEST(ArrowResultSets, EveryCutOfABodyEitherDecodesOrIsCutShort) {
  ipc::Schema schema;
  schema.fields.push_back(field("n", int_type(32)));
  schema.fields.push_back(field("s", simple(ipc::TypeId::Utf8)));
  std::string body = stream(schema, {{2, {fixed<std::int32_t>({1, std::nullopt}), strings({"a", "bc"})}}});
  for (std::size_t cut = 1; cut < body.size(); ++cut) {
    try {
      result_sets(body.substr(0, cut));
    } catch (const FabricRestError& error) {
      EXPECT_EQ(std::string(error.what()).rfind("The DAX response was cut short: Invalid Arrow IPC stream at byte ", 0), 0u)
          << cut << ": " << error.what();
      EXPECT_FALSE(error.hint().has_value());
      EXPECT_TRUE(error.cause());
    }
  }
  expect_throw_msg<FabricRestError>([&] { result_sets(body.substr(0, body.size() - 20)); },
                                    "The DAX response was cut short: Invalid Arrow IPC stream at byte 224: "
                                    "message body of 40 bytes runs past the end of the data (28 bytes left)");
}

TEST(ArrowResultSets, RowsFollowTheSchemaAndTheChunks) {
  ipc::Schema schema;
  schema.fields.push_back(field("k", int_type(64)));
  schema.fields.push_back(field("v", simple(ipc::TypeId::Utf8)));
  schema.fields.push_back(field("k", int_type(64)));
  std::string body = stream(schema, {{2, {fixed<std::int64_t>({1, 2}), strings({"a", std::nullopt}), fixed<std::int64_t>({10, 20})}},
                                     {1, {fixed<std::int64_t>({3}), strings({"c"}), fixed<std::int64_t>({30})}}});
  EXPECT_EQ(Json(result_sets(body)[0]),
            Json::parse(R"([{"k": 10, "v": "a"}, {"k": 20, "v": null}, {"k": 30, "v": "c"}])"));

  ipc::Schema no_columns;
  EXPECT_TRUE(result_sets(stream(no_columns, {{5, {}}}))[0].empty());
}

TEST(ArrowResultSets, DictionaryColumnsGiveTheirValues) {
  ipc::Field city = field("city", simple(ipc::TypeId::Utf8));
  city.dictionary = ipc::DictionaryEncoding{.id = 4, .index_bit_width = 8};
  ipc::Schema schema;
  schema.fields.push_back(city);
  std::string body = stream(schema, {{4, {fixed<std::int8_t>({1, 0, std::nullopt, 1})}}}, {{4, strings({"Oslo", "Rome"})}});
  EXPECT_EQ(Json(column_values(body)), Json::parse(R"(["Rome", "Oslo", null, "Rome"])"));
}

TEST(ArrowResultSets, ScalarForms) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ipc::DataType date32{.id = ipc::TypeId::Date, .date_unit = ipc::DateUnit::DAY};
  ipc::DataType date64{.id = ipc::TypeId::Date, .date_unit = ipc::DateUnit::MILLISECOND};
  ipc::DataType ts_us{.id = ipc::TypeId::Timestamp, .time_unit = ipc::TimeUnit::MICROSECOND};
  ipc::DataType ts_ns{.id = ipc::TypeId::Timestamp, .time_unit = ipc::TimeUnit::NANOSECOND};
  auto ts_zone = [](std::string zone) {
    return ipc::DataType{.id = ipc::TypeId::Timestamp, .time_unit = ipc::TimeUnit::SECOND, .timezone = std::move(zone)};
  };
  ipc::DataType time32{.id = ipc::TypeId::Time, .bit_width = 32, .time_unit = ipc::TimeUnit::SECOND};
  ipc::DataType time64{.id = ipc::TypeId::Time, .bit_width = 64, .time_unit = ipc::TimeUnit::MICROSECOND};
  ipc::DataType dec128{.id = ipc::TypeId::Decimal, .bit_width = 128, .decimal_precision = 10, .decimal_scale = 2};
  ipc::DataType dec256{.id = ipc::TypeId::Decimal, .bit_width = 256, .decimal_precision = 40, .decimal_scale = -3};
  const std::int64_t noon_us = MAR_15_2024_MS * 1000 + 12LL * 3600 * 1'000'000;
  auto wide = [](std::vector<std::int64_t> words) { return raw(words); };

  struct Case {
    const char* name;
    ipc::DataType type;
    Array column;
    Json expected;
  };
  const std::vector<Case> cases = {
      {"int8", int_type(8), fixed<std::int8_t>({-5, std::nullopt}), Json::parse("[-5, null]")},
      {"uint64", int_type(64, false), fixed<std::uint64_t>({std::numeric_limits<std::uint64_t>::max()}),
       Json::array({std::numeric_limits<std::uint64_t>::max()})},
      {"int64", int_type(64), fixed<std::int64_t>({std::numeric_limits<std::int64_t>::min()}),
       Json::array({std::numeric_limits<std::int64_t>::min()})},
      {"bool", simple(ipc::TypeId::Bool), booleans({true, false, std::nullopt}), Json::parse("[true, false, null]")},
      {"double", {.id = ipc::TypeId::FloatingPoint}, fixed<double>({1.5, -0.0}), Json::parse("[1.5, -0.0]")},
      {"float", {.id = ipc::TypeId::FloatingPoint, .precision = ipc::FloatPrecision::SINGLE}, fixed<float>({0.25f}),
       Json::parse("[0.25]")},
      {"half", {.id = ipc::TypeId::FloatingPoint, .precision = ipc::FloatPrecision::HALF},
       fixed<std::uint16_t>({0x3C00, 0xC000, 0x0001}), Json::array({1.0, -2.0, std::ldexp(1.0, -24)})},
      {"null", simple(ipc::TypeId::Null), Array{.length = 2, .null_count = 2}, Json::parse("[null, null]")},
      {"large text", simple(ipc::TypeId::LargeUtf8), strings<std::int64_t>({"grüß", ""}), Json::parse(R"(["grüß", ""])")},
      {"binary", simple(ipc::TypeId::Binary), strings({std::string("\x00\xff\x10", 3), std::nullopt}),
       Json::parse(R"(["AP8Q", null])")},
      {"large binary", simple(ipc::TypeId::LargeBinary), strings<std::int64_t>({"ab"}), Json::parse(R"(["YWI="])")},
      {"fixed binary", {.id = ipc::TypeId::FixedSizeBinary, .fixed_size = 2}, Array{.length = 2, .buffers = {"", "abcd"}},
       Json::parse(R"(["YWI=", "Y2Q="])")},
      {"date32", date32, fixed<std::int32_t>({static_cast<std::int32_t>(MAR_15_2024), -1}),
       Json::parse(R"(["2024-03-15T00:00:00", "1969-12-31T00:00:00"])")},
      {"date64 with time", date64,
       fixed<std::int64_t>({MAR_15_2024_MS + 49'530'250, MAR_15_2024_MS + 49'530'000}),
       Json::parse(R"(["2024-03-15T13:45:30.250", "2024-03-15T13:45:30"])")},
      {"timestamp fractions", ts_us, fixed<std::int64_t>({noon_us + 123'456, noon_us + 500, noon_us}),
       Json::parse(R"(["2024-03-15T12:00:00.123", "2024-03-15T12:00:00.000", "2024-03-15T12:00:00"])")},
      {"timestamp nanoseconds", ts_ns, fixed<std::int64_t>({noon_us * 1000 + 1, noon_us * 1000 + 1'999'999}),
       Json::parse(R"(["2024-03-15T12:00:00", "2024-03-15T12:00:00.001"])")},
      {"timestamp UTC", ts_zone("UTC"), fixed<std::int64_t>({JUL_1_2024_NOON_UTC_S}),
       Json::parse(R"(["2024-07-01T12:00:00+00:00"])")},
      {"timestamp named zone", ts_zone("Europe/Amsterdam"), fixed<std::int64_t>({JUL_1_2024_NOON_UTC_S}),
       Json::parse(R"(["2024-07-01T14:00:00+02:00"])")},
      {"timestamp fixed offset", ts_zone("-03:30"), fixed<std::int64_t>({JUL_1_2024_NOON_UTC_S}),
       Json::parse(R"(["2024-07-01T08:30:00-03:30"])")},
      {"time32", time32, fixed<std::int32_t>({8 * 3600 + 5 * 60}), Json::parse(R"(["08:05:00"])")},
      {"time64", time64, fixed<std::int64_t>({(8LL * 3600 + 5 * 60) * 1'000'000 + 1}), Json::parse(R"(["08:05:00.000001"])")},
      {"decimal128", dec128, Array{.length = 2, .buffers = {"", wide({12345, 0, -12345, -1})}}, Json::array({123.45, -123.45})},
      {"decimal256", dec256, Array{.length = 1, .buffers = {"", wide({7, 0, 0, 0})}}, Json::array({7000.0})},
      {"duration", {.id = ipc::TypeId::Duration, .time_unit = ipc::TimeUnit::SECOND}, fixed<std::int64_t>({90}),
       Json::parse("[90]")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Json(column_values(one_column("c", c.type, c.column))), c.expected) << c.name;
  }
  std::vector<Json> nan_values = column_values(one_column("c", {.id = ipc::TypeId::FloatingPoint}, fixed<double>({nan, INFINITY})));
  EXPECT_TRUE(std::isnan(nan_values[0].get<double>()));
  EXPECT_EQ(nan_values[1].get<double>(), INFINITY);
}

TEST(ArrowResultSets, DecimalsAreTheNearestDouble) {
  ipc::DataType dec{.id = ipc::TypeId::Decimal, .bit_width = 128, .decimal_precision = 38, .decimal_scale = 20};
  // 10^20 + 1 at scale 20: 1.00000000000000000001, whose nearest double is 1.0;
  // a double-based scaling of the integer would already round the integer.
  std::uint64_t low = 7766279631452241921ULL;  // (10^20 + 1) mod 2^64
  std::string bytes = raw(std::vector<std::uint64_t>{low, 5});
  EXPECT_EQ(column_values(one_column("d", dec, Array{.length = 1, .buffers = {"", bytes}}))[0].get<double>(), 1.0);
  dec.decimal_scale = 1;
  std::string third = raw(std::vector<std::int64_t>{1, 0});
  EXPECT_EQ(column_values(one_column("d", dec, Array{.length = 1, .buffers = {"", third}}))[0].get<double>(), 0.1);
}

TEST(ArrowResultSets, NestedValues) {
  ipc::DataType date64{.id = ipc::TypeId::Date, .date_unit = ipc::DateUnit::MILLISECOND};
  ipc::DataType point{.id = ipc::TypeId::Struct, .children = {field("x", int_type(32)), field("when", date64)}};
  Array points{.length = 2, .null_count = 1, .buffers = {ipc::validity_bitmap({true, false})},
               .children = {fixed<std::int32_t>({4, 5}), fixed<std::int64_t>({MAR_15_2024_MS + 49'530'250, 0})}};
  EXPECT_EQ(Json(column_values(one_column("p", point, points))),
            Json::parse(R"([{"x": 4, "when": "2024-03-15T00:00:00"}, null])"));

  ipc::DataType list{.id = ipc::TypeId::List, .children = {field("item", simple(ipc::TypeId::Utf8))}};
  Array lists{.length = 3, .null_count = 1, .buffers = {ipc::validity_bitmap({true, false, true}), raw<std::int32_t>({0, 2, 2, 3})},
              .children = {strings({"a", std::nullopt, "c"})}};
  EXPECT_EQ(Json(column_values(one_column("l", list, lists))), Json::parse(R"([["a", null], null, ["c"]])"));

  ipc::DataType large{.id = ipc::TypeId::LargeList, .children = {field("item", int_type(8))}};
  Array larges{.length = 1, .buffers = {"", raw<std::int64_t>({0, 2})}, .children = {fixed<std::int8_t>({1, 2})}};
  EXPECT_EQ(Json(column_values(one_column("l", large, larges))), Json::parse("[[1, 2]]"));

  ipc::DataType fixed_list{.id = ipc::TypeId::FixedSizeList, .fixed_size = 2, .children = {field("item", int_type(16))}};
  Array fixed_lists{.length = 2, .buffers = {""}, .children = {fixed<std::int16_t>({1, 2, 3, 4})}};
  EXPECT_EQ(Json(column_values(one_column("l", fixed_list, fixed_lists))), Json::parse("[[1, 2], [3, 4]]"));

  ipc::DataType entries{.id = ipc::TypeId::Struct,
                        .children = {field("key", simple(ipc::TypeId::Utf8)), field("value", int_type(64))}};
  ipc::DataType map{.id = ipc::TypeId::Map, .children = {field("entries", entries)}};
  Array maps{.length = 1, .buffers = {"", raw<std::int32_t>({0, 2})},
             .children = {Array{.length = 2, .buffers = {""}, .children = {strings({"a", "b"}), fixed<std::int64_t>({1, 2})}}}};
  EXPECT_EQ(Json(column_values(one_column("m", map, maps))), Json::parse(R"([[["a", 1], ["b", 2]]])"));
}

TEST(ArrowResultSets, UnionsSelectTheirMembersSlotBySlot) {
  ipc::DataType date64{.id = ipc::TypeId::Date, .date_unit = ipc::DateUnit::MILLISECOND};
  ipc::DataType dense{.id = ipc::TypeId::Union, .union_mode = ipc::UnionMode::Dense, .type_ids = {5, 9, 2},
                      .children = {field("i", int_type(64)), field("s", simple(ipc::TypeId::Utf8)), field("d", date64)}};
  Array dense_column{.length = 4,
                     .buffers = {raw<std::int8_t>({5, 9, 5, 2}), raw<std::int32_t>({0, 0, 1, 0})},
                     .children = {fixed<std::int64_t>({42, std::nullopt}), strings({"x"}),
                                  fixed<std::int64_t>({MAR_15_2024_MS + 49'530'250})}};
  EXPECT_EQ(Json(column_values(one_column("u", dense, dense_column))),
            Json::parse(R"([42, "x", null, "2024-03-15T13:45:30.250"])"));

  ipc::DataType sparse{.id = ipc::TypeId::Union, .union_mode = ipc::UnionMode::Sparse,
                       .children = {field("i", int_type(32)), field("b", simple(ipc::TypeId::Bool))}};
  Array sparse_column{.length = 3, .buffers = {raw<std::int8_t>({1, 0, 1})},
                      .children = {fixed<std::int32_t>({0, 7, 0}), booleans({true, false, false})}};
  EXPECT_EQ(Json(column_values(one_column("u", sparse, sparse_column))), Json::parse("[true, 7, false]"));
}

TEST(ArrowResultSets, OtherFailuresPropagateUnchanged) {
  ipc::DataType date32{.id = ipc::TypeId::Date, .date_unit = ipc::DateUnit::DAY};
  expect_throw_msg<ravok_object_model::core::ValueError>(
      [&] { result_sets(one_column("d", date32, fixed<std::int32_t>({3'000'000}))); }, "year 10183 is out of range");
  ipc::DataType zone{.id = ipc::TypeId::Timestamp, .time_unit = ipc::TimeUnit::SECOND, .timezone = "Nowhere/Land"};
  expect_throw_msg<ravok_object_model::core::ValueError>(
      [&] { result_sets(one_column("t", zone, fixed<std::int64_t>({0}))); }, "Unknown time zone 'Nowhere/Land'");
  EXPECT_THROW(result_sets(one_column("s", simple(ipc::TypeId::Utf8), strings({"\xff"}))),
               ravok_object_model::core::UnicodeDecodeError);
  ipc::DataType time32{.id = ipc::TypeId::Time, .bit_width = 32, .time_unit = ipc::TimeUnit::SECOND};
  expect_throw_msg<ravok_object_model::core::ValueError>(
      [&] { result_sets(one_column("t", time32, fixed<std::int32_t>({86400}))); }, "time of day 86400 is out of range");
}

}  // namespace
