// Writes the seed corpus of arrow_ipc_fuzz (fuzz/corpus/arrow_ipc/) into the
// folder given as the only argument: streams of every decoded type, made with
// the library's writer.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "ravok_object_model/integrations/fabric_rest/arrow_ipc.hpp"
#include "ravok_object_model/integrations/fabric_rest/arrow_streams.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_seeds <folder>\n";
    return 2;
  }
  using namespace arrow_test;
  std::vector<std::string> seeds;
  ipc::DataType date64{.id = ipc::TypeId::Date, .date_unit = ipc::DateUnit::MILLISECOND};
  ipc::DataType zone{.id = ipc::TypeId::Timestamp, .time_unit = ipc::TimeUnit::MICROSECOND, .timezone = "Europe/Oslo"};
  ipc::DataType dec{.id = ipc::TypeId::Decimal, .bit_width = 128, .decimal_precision = 10, .decimal_scale = 2};
  ipc::DataType time64{.id = ipc::TypeId::Time, .bit_width = 64, .time_unit = ipc::TimeUnit::NANOSECOND};
  seeds.push_back(one_column("n", int_type(64), fixed<std::int64_t>({1, std::nullopt, 3})));
  seeds.push_back(one_column("s", simple(ipc::TypeId::Utf8), strings({"a", std::nullopt, "ccc"})));
  seeds.push_back(one_column("d", date64, fixed<std::int64_t>({1710510330250})));
  seeds.push_back(one_column("t", zone, fixed<std::int64_t>({1719835200000000})));
  seeds.push_back(one_column("m", dec, Array{.length = 1, .buffers = {"", raw<std::int64_t>({12345, 0})}}));
  seeds.push_back(one_column("h", time64, fixed<std::int64_t>({1000})));
  seeds.push_back(one_column("b", simple(ipc::TypeId::Bool), booleans({true, std::nullopt})));
  ipc::DataType list{.id = ipc::TypeId::List, .children = {field("item", simple(ipc::TypeId::Binary))}};
  seeds.push_back(one_column("l", list, Array{.length = 2, .buffers = {"", raw<std::int32_t>({0, 1, 2})},
                                              .children = {strings({"x", "y"})}}));
  ipc::DataType point{.id = ipc::TypeId::Struct, .children = {field("x", int_type(8)), field("when", date64)}};
  seeds.push_back(one_column("p", point, Array{.length = 1, .buffers = {""},
                                               .children = {fixed<std::int8_t>({4}), fixed<std::int64_t>({0})}}));
  ipc::DataType dense{.id = ipc::TypeId::Union, .union_mode = ipc::UnionMode::Dense, .type_ids = {5, 9},
                      .children = {field("i", int_type(64)), field("s", simple(ipc::TypeId::Utf8))}};
  seeds.push_back(one_column("u", dense, Array{.length = 2, .buffers = {raw<std::int8_t>({5, 9}), raw<std::int32_t>({0, 0})},
                                               .children = {fixed<std::int64_t>({42}), strings({"x"})}}));
  ipc::DataType map{.id = ipc::TypeId::Map,
                    .children = {field("entries", ipc::DataType{.id = ipc::TypeId::Struct,
                                                                .children = {field("key", simple(ipc::TypeId::Utf8)),
                                                                             field("value", int_type(32))}})}};
  seeds.push_back(one_column("m", map, Array{.length = 1, .buffers = {"", raw<std::int32_t>({0, 1})},
                                             .children = {Array{.length = 1, .buffers = {""},
                                                                .children = {strings({"k"}), fixed<std::int32_t>({1})}}}}));
  ipc::Field coded = field("c", simple(ipc::TypeId::Utf8));
  coded.dictionary = ipc::DictionaryEncoding{.id = 1, .index_bit_width = 16};
  ipc::Schema schema;
  schema.fields.push_back(coded);
  schema.metadata = {{"IsError", "false"}, {"FaultString", "x"}};
  seeds.push_back(stream(schema, {{2, {fixed<std::int16_t>({1, 0})}}}, {{1, strings({"p", "q"})}}));
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    std::ofstream(std::string(argv[1]) + "/seed_" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1), std::ios::binary) << seeds[i];
  }
  std::ofstream(std::string(argv[1]) + "/seed_two_streams", std::ios::binary) << seeds[0] + seeds[1];
  return 0;
}
