#include "ravok_object_model/integrations/fabric_rest/arrow_ipc.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "arrow_streams.hpp"
#include "ravok_object_model/integrations/fabric_rest/arrow.hpp"
#include "support/test_support.hpp"

namespace {

using namespace arrow_test;
using ravok_object_model::Json;
using ravok_object_model::integrations::fabric_rest::result_sets;
using ravok_test::expect_throw_msg;

template <typename T>
void put(std::string& buf, std::size_t at, T value) {
  std::memcpy(buf.data() + at, &value, sizeof(T));
}

// A stream laid out by hand the way the flatbuffers compiler lays objects
// out (each vtable before its table, positive table-to-vtable offsets), not
// the way our writer does: schema {x: int32}, one batch [7, -1].
std::string hand_laid_stream() {
  std::string schema(136, '\0');
  put<std::uint32_t>(schema, 0, 16);  // root: Message at 16
  for (auto [at, v] : std::vector<std::pair<int, int>>{{4, 12}, {6, 24}, {8, 4}, {10, 6}, {12, 8}, {14, 16}}) {
    put<std::uint16_t>(schema, at, static_cast<std::uint16_t>(v));  // Message vtable
  }
  put<std::int32_t>(schema, 16, 12);  // Message: vtable 12 bytes back
  put<std::int16_t>(schema, 20, 4);   // version V5
  put<std::uint8_t>(schema, 22, 1);   // header type: Schema
  put<std::uint32_t>(schema, 24, 48 - 24);
  put<std::int64_t>(schema, 32, 0);   // body length
  for (auto [at, v] : std::vector<std::pair<int, int>>{{40, 8}, {42, 8}, {44, 0}, {46, 4}}) {
    put<std::uint16_t>(schema, at, static_cast<std::uint16_t>(v));  // Schema vtable: fields only
  }
  put<std::int32_t>(schema, 48, 8);
  put<std::uint32_t>(schema, 52, 56 - 52);
  put<std::uint32_t>(schema, 56, 1);  // one field
  put<std::uint32_t>(schema, 60, 80 - 60);
  for (auto [at, v] : std::vector<std::pair<int, int>>{{64, 16}, {66, 20}, {68, 4}, {70, 16}, {72, 17}, {74, 8}, {76, 0}, {78, 12}}) {
    put<std::uint16_t>(schema, at, static_cast<std::uint16_t>(v));  // Field vtable
  }
  put<std::int32_t>(schema, 80, 16);
  put<std::uint32_t>(schema, 84, 100 - 84);   // name
  put<std::uint32_t>(schema, 88, 116 - 88);   // type
  put<std::uint32_t>(schema, 92, 128 - 92);   // children
  put<std::uint8_t>(schema, 96, 1);           // nullable
  put<std::uint8_t>(schema, 97, 2);           // type: Int
  put<std::uint32_t>(schema, 100, 1);
  schema[104] = 'x';
  for (auto [at, v] : std::vector<std::pair<int, int>>{{108, 8}, {110, 12}, {112, 4}, {114, 8}}) {
    put<std::uint16_t>(schema, at, static_cast<std::uint16_t>(v));  // Int vtable
  }
  put<std::int32_t>(schema, 116, 8);
  put<std::int32_t>(schema, 120, 32);
  put<std::uint8_t>(schema, 124, 1);
  put<std::uint32_t>(schema, 128, 0);  // no children

  std::string batch(144, '\0');
  put<std::uint32_t>(batch, 0, 16);
  for (auto [at, v] : std::vector<std::pair<int, int>>{{4, 12}, {6, 24}, {8, 4}, {10, 6}, {12, 8}, {14, 16}}) {
    put<std::uint16_t>(batch, at, static_cast<std::uint16_t>(v));
  }
  put<std::int32_t>(batch, 16, 12);
  put<std::int16_t>(batch, 20, 4);
  put<std::uint8_t>(batch, 22, 3);  // header type: RecordBatch
  put<std::uint32_t>(batch, 24, 56 - 24);
  put<std::int64_t>(batch, 32, 8);  // body length
  for (auto [at, v] : std::vector<std::pair<int, int>>{{40, 10}, {42, 24}, {44, 8}, {46, 4}, {48, 16}}) {
    put<std::uint16_t>(batch, at, static_cast<std::uint16_t>(v));  // RecordBatch vtable
  }
  put<std::int32_t>(batch, 56, 16);
  put<std::uint32_t>(batch, 60, 84 - 60);   // nodes
  put<std::int64_t>(batch, 64, 2);          // length
  put<std::uint32_t>(batch, 72, 108 - 72);  // buffers
  put<std::uint32_t>(batch, 84, 1);
  put<std::int64_t>(batch, 88, 2);   // node length
  put<std::int64_t>(batch, 96, 0);   // null count
  put<std::uint32_t>(batch, 108, 2);
  put<std::int64_t>(batch, 112, 0);  // validity: none
  put<std::int64_t>(batch, 120, 0);
  put<std::int64_t>(batch, 128, 0);  // values
  put<std::int64_t>(batch, 136, 8);
  std::string body(8, '\0');
  put<std::int32_t>(body, 0, 7);
  put<std::int32_t>(body, 4, -1);

  auto framed = [](const std::string& metadata) {
    std::string out(8, '\0');
    put<std::uint32_t>(out, 0, 0xFFFFFFFFu);
    put<std::int32_t>(out, 4, static_cast<std::int32_t>(metadata.size()));
    return out + metadata;
  };
  return framed(schema) + framed(batch) + body + std::string("\xFF\xFF\xFF\xFF\0\0\0\0", 8);
}

TEST(ArrowIpcReader, ReadsAStreamItDidNotWrite) {
  std::string bytes = hand_laid_stream();
  std::size_t position = 0;
  ipc::Table table = ipc::read_stream(bytes, position);
  EXPECT_EQ(position, bytes.size());
  ASSERT_EQ(table.schema->fields.size(), 1u);
  EXPECT_EQ(table.schema->fields[0].name, "x");
  EXPECT_EQ(table.schema->fields[0].type.bit_width, 32);
  EXPECT_EQ(Json(result_sets(bytes)[0]), Json::parse(R"([{"x": 7}, {"x": -1}])"));

  // The legacy framing without the continuation marker reads alike.
  std::string legacy = bytes.substr(4, 4 + 136) + bytes.substr(148, 4 + 144 + 8) + std::string(4, '\0');
  EXPECT_EQ(Json(result_sets(legacy)[0]), Json::parse(R"([{"x": 7}, {"x": -1}])"));
}

TEST(ArrowIpcReader, CorruptStreamsSayWhere) {
  std::string good = hand_laid_stream();
  struct Case {
    const char* name;
    std::size_t at;
    std::string patch;
    std::string message;
  };
  auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  const std::vector<Case> cases = {
      {"metadata longer than the data", 4, u32(100000),
       "Invalid Arrow IPC stream at byte 0: message metadata of 100000 bytes runs past the end of the data (304 bytes left)"},
      {"root offset past the metadata", 8, u32(5000),
       "Invalid Arrow IPC stream at byte 8: flatbuffer offset points past the end of the message metadata"},
      {"vtable outside", 8 + 16, u32(0x7fffffff),
       "Invalid Arrow IPC stream at byte 24: flatbuffer table has its vtable outside the message metadata"},
      {"string longer than the metadata", 8 + 100, u32(1000),
       "Invalid Arrow IPC stream at byte 108: flatbuffer string of 1000 bytes runs past the end of the message metadata"},
      {"bad integer width", 8 + 120, u32(12), "Invalid Arrow IPC stream at byte 88: integer type has bit width 12"},
      {"buffer outside the body", 144 + 8 + 136, u32(64),
       "Invalid Arrow IPC stream at byte 296: buffer of 64 bytes at body offset 0 lies outside the 8-byte message body"},
      {"column shorter than the batch", 144 + 8 + 88, u32(1),
       "Invalid Arrow IPC stream at byte 144: column 'x' has 1 values in a record batch of 2 rows"},
      {"record batch before the schema", 8 + 22, std::string(1, '\3'),
       "Invalid Arrow IPC stream at byte 0: a record batch before the schema"},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    bytes.replace(c.at, c.patch.size(), c.patch);
    std::size_t position = 0;
    expect_throw_msg<ipc::ArrowInvalid>([&] { ipc::read_stream(bytes, position); }, c.message);
  }
  std::size_t position = 0;
  expect_throw_msg<ipc::ArrowInvalid>([&] { ipc::read_stream(std::string(8, '\0'), position); },
                                      "Invalid Arrow IPC stream at byte 0: the stream ended before its schema");
}

TEST(ArrowIpcReader, InconsistentArraysAreRefused) {
  Array decreasing{.length = 2, .buffers = {"", raw<std::int32_t>({0, 3, 1}), "abc"}};
  std::string bytes = one_column("s", simple(ipc::TypeId::Utf8), decreasing);
  std::size_t position = 0;
  expect_throw_msg<ipc::ArrowInvalid>([&] { ipc::read_stream(bytes, position); },
                                      "Invalid Arrow IPC stream at byte 320: the offsets of 's' decrease at slot 2");

  ipc::DataType sparse{.id = ipc::TypeId::Union, .type_ids = {3}, .children = {field("i", int_type(8))}};
  bytes = one_column("u", sparse, Array{.length = 1, .buffers = {raw<std::int8_t>({4})}, .children = {fixed<std::int8_t>({1})}});
  position = 0;
  expect_throw_msg<ipc::ArrowInvalid>([&] { ipc::read_stream(bytes, position); },
                                      "Invalid Arrow IPC stream at byte 432: union 'u' slot 0 has unknown type id 4");

  ipc::Field coded = field("c", simple(ipc::TypeId::Utf8));
  coded.dictionary = ipc::DictionaryEncoding{.id = 1};
  ipc::Schema schema;
  schema.fields.push_back(coded);
  bytes = stream(schema, {{1, {fixed<std::int32_t>({0})}}});
  position = 0;
  expect_throw_msg<ipc::ArrowInvalid>([&] { ipc::read_stream(bytes, position); },
                                      "Invalid Arrow IPC stream at byte 200: record batch uses dictionary 1 before the stream sent it");
  bytes = stream(schema, {{1, {fixed<std::int32_t>({1})}}}, {{1, strings({"only"})}});
  position = 0;
  EXPECT_THROW(ipc::read_stream(bytes, position), ipc::ArrowInvalid);

  // Found by fuzzing: a length at the top of the integer range once
  // overflowed the size of its offsets.
  const std::int64_t huge = std::numeric_limits<std::int64_t>::max() - 1;
  bytes = one_column("s", simple(ipc::TypeId::Utf8), Array{.length = huge, .buffers = {"", "", ""}});
  position = 0;
  expect_throw_msg<ipc::ArrowInvalid>([&] { ipc::read_stream(bytes, position); },
                                      "Invalid Arrow IPC stream at byte 320: array size overflows");
  bytes = one_column("b", simple(ipc::TypeId::Bool), Array{.length = huge + 1, .buffers = {"", ""}});
  position = 0;
  expect_throw_msg<ipc::ArrowInvalid>(
      [&] { ipc::read_stream(bytes, position); },
      "Invalid Arrow IPC stream at byte 304: the values of 'b' need 1152921504606846976 bytes but their buffer holds 0");

  ipc::DataType deep = int_type(8);
  for (int i = 0; i < 70; ++i) deep = ipc::DataType{.id = ipc::TypeId::Struct, .children = {field("f", deep)}};
  ipc::Schema deep_schema;
  deep_schema.fields.push_back(field("d", deep));
  ipc::StreamWriter writer(deep_schema);
  bytes = writer.finish();
  position = 0;
  EXPECT_THROW(ipc::read_stream(bytes, position), ipc::ArrowInvalid);
}

TEST(ArrowIpcReader, UnsupportedFeaturesAreNotImplemented) {
  ipc::Field coded = field("c", simple(ipc::TypeId::Utf8));
  coded.dictionary = ipc::DictionaryEncoding{.id = 1};
  ipc::Schema schema;
  schema.fields.push_back(coded);
  ipc::StreamWriter writer(schema);
  writer.write_dictionary(1, strings({"a"}));
  writer.write_dictionary(1, strings({"b"}), true);
  std::string bytes = writer.finish();
  std::size_t position = 0;
  expect_throw_msg<ipc::ArrowNotImplemented>([&] { ipc::read_stream(bytes, position); },
                                             "Delta Arrow dictionary batches are not supported");

  ipc::Schema interval;
  interval.fields.push_back(field("i", simple(ipc::TypeId::Interval)));
  bytes = ipc::StreamWriter(interval).finish();
  position = 0;
  expect_throw_msg<ipc::ArrowNotImplemented>([&] { ipc::read_stream(bytes, position); },
                                             "Arrow interval values are not supported");
}

TEST(ArrowIpcWriter, RefusesColumnsThatDoNotMatchTheSchema) {
  ipc::Schema schema;
  schema.fields.push_back(field("n", int_type(64)));
  ipc::StreamWriter writer(schema);
  expect_throw_msg<ravok_object_model::core::ValueError>([&] { writer.write_batch(1, {}); },
                                                         "An Arrow record batch needs 1 columns, not 0");
  expect_throw_msg<ravok_object_model::core::ValueError>(
      [&] { writer.write_batch(1, {Array{.length = 1, .buffers = {""}}}); }, "Arrow column 'n' needs 2 buffers, not 1");
  writer.finish();
  expect_throw_msg<ravok_object_model::core::ValueError>([&] { writer.finish(); }, "The Arrow stream is already finished");
}

}  // namespace
