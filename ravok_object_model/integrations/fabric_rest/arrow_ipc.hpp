#pragma once
// A small reader and writer of the Apache Arrow IPC streaming format: the
// schema, dictionary and record-batch messages, with every flatbuffer field
// and buffer bounds-checked against the bytes it came from. The reader keeps
// views into the caller's bytes, so those must outlive what it returns.

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"

namespace ravok_object_model::integrations::fabric_rest::arrow_ipc {

/// The data is not a well-formed Arrow IPC stream (cut short, or corrupt).
/// The message names the byte offset in the input where the reader stopped.
RAVOK_DECLARE_EXCEPTION(ArrowInvalid, core::ValueError);
/// The stream is well formed but uses a feature this reader does not decode
/// (compressed bodies, big-endian data, view types, ...).
RAVOK_DECLARE_EXCEPTION(ArrowNotImplemented, core::NotImplementedError);

/// The members of the format's Type union, numbered as the format numbers them.
enum class TypeId : std::uint8_t {
  NONE = 0,
  Null = 1,
  Int = 2,
  FloatingPoint = 3,
  Binary = 4,
  Utf8 = 5,
  Bool = 6,
  Decimal = 7,
  Date = 8,
  Time = 9,
  Timestamp = 10,
  Interval = 11,
  List = 12,
  Struct = 13,
  Union = 14,
  FixedSizeBinary = 15,
  FixedSizeList = 16,
  Map = 17,
  Duration = 18,
  LargeBinary = 19,
  LargeUtf8 = 20,
  LargeList = 21,
};

/// Units of dates, times, timestamps and durations as the format numbers them.
enum class TimeUnit : std::int16_t { SECOND = 0, MILLISECOND = 1, MICROSECOND = 2, NANOSECOND = 3 };
enum class DateUnit : std::int16_t { DAY = 0, MILLISECOND = 1 };
enum class FloatPrecision : std::int16_t { HALF = 0, SINGLE = 1, DOUBLE = 2 };
enum class UnionMode : std::int16_t { Sparse = 0, Dense = 1 };

using KeyValues = std::vector<std::pair<std::string, std::string>>;

struct Field;

struct DataType {
  TypeId id = TypeId::Null;
  /// Int, Decimal (128 or 256) and Time (32 or 64).
  int bit_width = 0;
  bool is_signed = true;
  FloatPrecision precision = FloatPrecision::DOUBLE;
  int decimal_precision = 0;
  int decimal_scale = 0;
  DateUnit date_unit = DateUnit::MILLISECOND;
  /// Time, Timestamp and Duration.
  TimeUnit time_unit = TimeUnit::MILLISECOND;
  std::optional<std::string> timezone{};
  UnionMode union_mode = UnionMode::Sparse;
  /// Union type codes, one per child; empty means 0, 1, 2, ...
  std::vector<std::int32_t> type_ids{};
  /// FixedSizeBinary byte width or FixedSizeList item count.
  std::int32_t fixed_size = 0;
  /// Struct, List, LargeList, FixedSizeList, Map and Union members.
  std::vector<Field> children;
};

struct DictionaryEncoding {
  std::int64_t id = 0;
  /// The integer type of the indices: 8, 16, 32 or 64 bits.
  int index_bit_width = 32;
  bool index_is_signed = true;
};

struct Field {
  std::string name{};
  bool nullable = true;
  /// For a dictionary-encoded field: the type of the dictionary's values.
  DataType type{};
  std::optional<DictionaryEncoding> dictionary{};
  KeyValues metadata{};
};

struct Schema {
  std::vector<Field> fields{};
  KeyValues metadata{};
};

/// One array of a record batch or dictionary: views of its buffers in the
/// order the format lays them out for its type.
struct ArrayData {
  const Field* field = nullptr;
  std::int64_t length = 0;
  std::int64_t null_count = 0;
  std::vector<std::string_view> buffers{};
  std::vector<ArrayData> children{};
  /// The values a dictionary-encoded array's indices select.
  std::shared_ptr<const ArrayData> dictionary{};
  /// Set on the values of a dictionary: they are plain values of `field`'s type.
  bool dictionary_values = false;

  const DataType& type() const { return field->type; }
  bool is_dictionary_encoded() const { return !dictionary_values && field->dictionary.has_value(); }
  /// False for a null slot. `i` must be below `length`.
  bool is_valid(std::int64_t i) const;
  /// The dictionary index of slot `i` of a dictionary-encoded array.
  std::int64_t dictionary_index(std::int64_t i) const;
};

struct RecordBatch {
  std::int64_t length = 0;
  std::vector<ArrayData> columns{};
};

/// One whole stream: its schema and every record batch, in order.
struct Table {
  std::shared_ptr<const Schema> schema{};
  std::vector<RecordBatch> batches{};
  /// Rows over all batches.
  std::int64_t num_rows() const;
};

/// Reads the stream that starts at `position` in `bytes` up to and including
/// its end-of-stream marker (or to the end of `bytes`) and moves `position`
/// just past it. Raises ArrowInvalid or ArrowNotImplemented.
Table read_stream(std::string_view bytes, std::size_t& position);

/// Builds one stream in memory.
class StreamWriter {
public:
  explicit StreamWriter(Schema schema);

  /// A plain array to write: its buffers in the format's order for its type.
  struct Array {
    std::int64_t length = 0;
    std::int64_t null_count = 0;
    std::vector<std::string> buffers{};
    std::vector<Array> children{};
  };

  /// Raises ValueError when the columns do not match the schema's fields.
  void write_batch(std::int64_t length, const std::vector<Array>& columns);
  void write_dictionary(std::int64_t id, const Array& values, bool is_delta = false);
  /// Ends the stream and returns its bytes; the writer is spent.
  std::string finish();

  const Schema& schema() const { return schema_; }

private:
  Schema schema_;
  std::string out_;
  bool finished_ = false;
};

/// Element `i` of a buffer of `T`; the caller has checked the buffer's size.
template <typename T>
T load(std::string_view buffer, std::int64_t i) {
  T value;
  std::memcpy(&value, buffer.data() + static_cast<std::size_t>(i) * sizeof(T), sizeof(T));
  return value;
}

/// Bit `i` of a bitmap (validity or boolean values), least significant first.
inline bool bit(std::string_view bitmap, std::int64_t i) {
  return (static_cast<unsigned char>(bitmap[static_cast<std::size_t>(i / 8)]) >> (i % 8)) & 1;
}

/// The validity bitmap of `valid` (true: a value, false: null), padded to 8 bytes.
std::string validity_bitmap(const std::vector<bool>& valid);

}  // namespace ravok_object_model::integrations::fabric_rest::arrow_ipc
