#include "ravok_object_model/integrations/fabric_rest/arrow_ipc.hpp"

#include <cstring>
#include <functional>
#include <limits>
#include <map>

namespace ravok_object_model::integrations::fabric_rest::arrow_ipc {

namespace {

constexpr std::uint32_t CONTINUATION = 0xFFFFFFFFu;
// Deeper nesting than this is refused rather than followed, so hostile
// metadata cannot exhaust the stack.
constexpr int MAX_DEPTH = 64;

// Metadata versions as the format numbers them (V4 = 3, V5 = 4).
constexpr std::int16_t METADATA_V4 = 3;
constexpr std::int16_t METADATA_V5 = 4;

enum class MessageHeader : std::uint8_t { NONE = 0, Schema = 1, DictionaryBatch = 2, RecordBatch = 3 };

[[noreturn]] void invalid(std::size_t at, const std::string& what) {
  throw ArrowInvalid("Invalid Arrow IPC stream at byte " + std::to_string(at) + ": " + what);
}

std::string type_name(TypeId id) {
  switch (id) {
    case TypeId::NONE: return "NONE";
    case TypeId::Null: return "Null";
    case TypeId::Int: return "Int";
    case TypeId::FloatingPoint: return "FloatingPoint";
    case TypeId::Binary: return "Binary";
    case TypeId::Utf8: return "Utf8";
    case TypeId::Bool: return "Bool";
    case TypeId::Decimal: return "Decimal";
    case TypeId::Date: return "Date";
    case TypeId::Time: return "Time";
    case TypeId::Timestamp: return "Timestamp";
    case TypeId::Interval: return "Interval";
    case TypeId::List: return "List";
    case TypeId::Struct: return "Struct";
    case TypeId::Union: return "Union";
    case TypeId::FixedSizeBinary: return "FixedSizeBinary";
    case TypeId::FixedSizeList: return "FixedSizeList";
    case TypeId::Map: return "Map";
    case TypeId::Duration: return "Duration";
    case TypeId::LargeBinary: return "LargeBinary";
    case TypeId::LargeUtf8: return "LargeUtf8";
    case TypeId::LargeList: return "LargeList";
  }
  return std::to_string(static_cast<int>(id));
}

// ---- flatbuffer access ----------------------------------------------------------
// Every read goes through `Fb::read`, which checks the bounds; `base` is where
// the flatbuffer lies in the whole input, so errors name absolute offsets.

struct Fb {
  std::string_view buf;
  std::size_t base = 0;

  template <typename T>
  T read(std::size_t pos) const {
    if (pos > buf.size() || buf.size() - pos < sizeof(T)) {
      invalid(base + pos, "flatbuffer read of " + std::to_string(sizeof(T)) + " bytes runs past the end of the " +
                              std::to_string(buf.size()) + "-byte message metadata");
    }
    T value;
    std::memcpy(&value, buf.data() + pos, sizeof(T));
    return value;
  }
  // The target of the unsigned offset stored at `pos`.
  std::size_t follow(std::size_t pos) const {
    std::uint32_t offset = read<std::uint32_t>(pos);
    std::size_t target = pos + offset;
    if (target >= buf.size()) invalid(base + pos, "flatbuffer offset points past the end of the message metadata");
    return target;
  }
};

struct FbVector {
  std::size_t pos = 0;  // of the first element
  std::uint32_t count = 0;
};

class FbTable {
public:
  FbTable(const Fb& fb, std::size_t pos) : fb_(&fb), pos_(pos) {
    std::int32_t soffset = fb.read<std::int32_t>(pos);
    std::int64_t vt = static_cast<std::int64_t>(pos) - soffset;
    if (vt < 0 || static_cast<std::uint64_t>(vt) >= fb.buf.size()) {
      invalid(fb.base + pos, "flatbuffer table has its vtable outside the message metadata");
    }
    vt_ = static_cast<std::size_t>(vt);
    vt_size_ = fb.read<std::uint16_t>(vt_);
    table_size_ = fb.read<std::uint16_t>(vt_ + 2);
    if (vt_size_ < 4 || vt_size_ % 2 != 0 || vt_ + vt_size_ > fb.buf.size()) {
      invalid(fb.base + vt_, "flatbuffer vtable of " + std::to_string(vt_size_) + " bytes is malformed");
    }
    if (pos + table_size_ > fb.buf.size() || table_size_ < 4) {
      invalid(fb.base + pos, "flatbuffer table of " + std::to_string(table_size_) + " bytes is malformed");
    }
  }

  // The absolute position of field `index`, or 0 when it is absent.
  std::size_t field(int index, std::size_t width) const {
    std::size_t entry = 4 + 2 * static_cast<std::size_t>(index);
    if (entry + 2 > vt_size_) return 0;
    std::uint16_t offset = fb_->read<std::uint16_t>(vt_ + entry);
    if (offset == 0) return 0;
    if (offset < 4 || offset + width > table_size_) {
      invalid(fb_->base + vt_ + entry, "flatbuffer field " + std::to_string(index) + " lies outside its table");
    }
    return pos_ + offset;
  }
  template <typename T>
  T scalar(int index, T fallback) const {
    std::size_t at = field(index, sizeof(T));
    return at ? fb_->read<T>(at) : fallback;
  }
  bool flag(int index) const { return scalar<std::uint8_t>(index, 0) != 0; }
  std::optional<FbTable> table(int index) const {
    std::size_t at = field(index, 4);
    if (!at) return std::nullopt;
    return FbTable(*fb_, fb_->follow(at));
  }
  std::optional<std::string_view> string(int index) const {
    std::size_t at = field(index, 4);
    if (!at) return std::nullopt;
    std::size_t start = fb_->follow(at);
    std::uint32_t size = fb_->read<std::uint32_t>(start);
    if (size > fb_->buf.size() - start - 4) {
      invalid(fb_->base + start, "flatbuffer string of " + std::to_string(size) + " bytes runs past the end of the message metadata");
    }
    return fb_->buf.substr(start + 4, size);
  }
  std::optional<FbVector> vector(int index, std::size_t element_size) const {
    std::size_t at = field(index, 4);
    if (!at) return std::nullopt;
    std::size_t start = fb_->follow(at);
    std::uint32_t count = fb_->read<std::uint32_t>(start);
    if (count > (fb_->buf.size() - start - 4) / element_size) {
      invalid(fb_->base + start, "flatbuffer vector of " + std::to_string(count) +
                                     " elements runs past the end of the message metadata");
    }
    return FbVector{start + 4, count};
  }
  FbTable table_at(const FbVector& vec, std::uint32_t i) const { return FbTable(*fb_, fb_->follow(vec.pos + 4 * i)); }
  const Fb& fb() const { return *fb_; }
  std::size_t pos() const { return pos_; }

private:
  const Fb* fb_;
  std::size_t pos_;
  std::size_t vt_ = 0;
  std::uint16_t vt_size_ = 0;
  std::uint16_t table_size_ = 0;
};

// ---- schema ---------------------------------------------------------------------

KeyValues read_key_values(const FbTable& table, int index) {
  KeyValues out;
  std::optional<FbVector> vec = table.vector(index, 4);
  if (!vec) return out;
  for (std::uint32_t i = 0; i < vec->count; ++i) {
    FbTable kv = table.table_at(*vec, i);
    out.emplace_back(std::string(kv.string(0).value_or("")), std::string(kv.string(1).value_or("")));
  }
  return out;
}

TimeUnit time_unit(const FbTable& t, std::size_t at, TimeUnit fallback) {
  std::int16_t raw = t.scalar<std::int16_t>(0, static_cast<std::int16_t>(fallback));
  if (raw < 0 || raw > 3) invalid(at, "unknown time unit " + std::to_string(raw));
  return static_cast<TimeUnit>(raw);
}

Field read_field(const FbTable& table, int depth);

DataType read_type(std::uint8_t type_type, const std::optional<FbTable>& t, const FbTable& field, int depth) {
  const std::size_t at = field.fb().base + field.pos();
  if (type_type == 0 || type_type > static_cast<std::uint8_t>(TypeId::LargeList)) {
    if (type_type >= 22 && type_type <= 26) {
      throw ArrowNotImplemented("Arrow type " + std::to_string(type_type) + " (run-end encoded or view) is not supported");
    }
    invalid(at, "field has unknown type " + std::to_string(type_type));
  }
  DataType type;
  type.id = static_cast<TypeId>(type_type);
  // A type table with no fields may be left out by a writer; every member then
  // takes its default.
  static const std::string empty_table("\x04\x00\x04\x00\x04\x00\x00\x00", 8);
  static const Fb empty_fb{empty_table, 0};
  FbTable tt = t ? *t : FbTable(empty_fb, 4);
  switch (type.id) {
    case TypeId::Int:
      type.bit_width = tt.scalar<std::int32_t>(0, 0);
      type.is_signed = tt.flag(1);
      if (type.bit_width != 8 && type.bit_width != 16 && type.bit_width != 32 && type.bit_width != 64) {
        invalid(at, "integer type has bit width " + std::to_string(type.bit_width));
      }
      break;
    case TypeId::FloatingPoint: {
      std::int16_t p = tt.scalar<std::int16_t>(0, 0);
      if (p < 0 || p > 2) invalid(at, "unknown floating-point precision " + std::to_string(p));
      type.precision = static_cast<FloatPrecision>(p);
      break;
    }
    case TypeId::Decimal:
      type.decimal_precision = tt.scalar<std::int32_t>(0, 0);
      type.decimal_scale = tt.scalar<std::int32_t>(1, 0);
      type.bit_width = tt.scalar<std::int32_t>(2, 128);
      if (type.bit_width != 128 && type.bit_width != 256) {
        throw ArrowNotImplemented("Arrow decimals of " + std::to_string(type.bit_width) + " bits are not supported");
      }
      break;
    case TypeId::Date: {
      std::int16_t u = tt.scalar<std::int16_t>(0, 1);
      if (u < 0 || u > 1) invalid(at, "unknown date unit " + std::to_string(u));
      type.date_unit = static_cast<DateUnit>(u);
      break;
    }
    case TypeId::Time:
      type.time_unit = time_unit(tt, at, TimeUnit::MILLISECOND);
      type.bit_width = tt.scalar<std::int32_t>(1, 32);
      if (!(type.bit_width == 32 && (type.time_unit == TimeUnit::SECOND || type.time_unit == TimeUnit::MILLISECOND)) &&
          !(type.bit_width == 64 &&
            (type.time_unit == TimeUnit::MICROSECOND || type.time_unit == TimeUnit::NANOSECOND))) {
        invalid(at, "time type has bit width " + std::to_string(type.bit_width) + " for its unit");
      }
      break;
    case TypeId::Timestamp:
      type.time_unit = time_unit(tt, at, TimeUnit::SECOND);
      if (std::optional<std::string_view> tz = tt.string(1)) type.timezone = std::string(*tz);
      break;
    case TypeId::Duration:
      type.time_unit = time_unit(tt, at, TimeUnit::MILLISECOND);
      break;
    case TypeId::Interval:
      throw ArrowNotImplemented("Arrow interval values are not supported");
    case TypeId::Union: {
      std::int16_t mode = tt.scalar<std::int16_t>(0, 0);
      if (mode < 0 || mode > 1) invalid(at, "unknown union mode " + std::to_string(mode));
      type.union_mode = static_cast<UnionMode>(mode);
      if (std::optional<FbVector> ids = tt.vector(1, 4)) {
        for (std::uint32_t i = 0; i < ids->count; ++i) {
          type.type_ids.push_back(tt.fb().read<std::int32_t>(ids->pos + 4 * i));
        }
      }
      break;
    }
    case TypeId::FixedSizeBinary:
      type.fixed_size = tt.scalar<std::int32_t>(0, 0);
      if (type.fixed_size < 0) invalid(at, "fixed-size binary has byte width " + std::to_string(type.fixed_size));
      break;
    case TypeId::FixedSizeList:
      type.fixed_size = tt.scalar<std::int32_t>(0, 0);
      if (type.fixed_size < 0) invalid(at, "fixed-size list has size " + std::to_string(type.fixed_size));
      break;
    default:
      break;
  }
  if (std::optional<FbVector> kids = field.vector(5, 4)) {
    for (std::uint32_t i = 0; i < kids->count; ++i) type.children.push_back(read_field(field.table_at(*kids, i), depth + 1));
  }
  std::size_t need = 0;
  switch (type.id) {
    case TypeId::List:
    case TypeId::LargeList:
    case TypeId::FixedSizeList:
    case TypeId::Map: need = 1; break;
    default: break;
  }
  if (need && type.children.size() != need) {
    invalid(at, type_name(type.id) + " type has " + std::to_string(type.children.size()) + " children, not 1");
  }
  if (type.id == TypeId::Map && (type.children[0].type.id != TypeId::Struct || type.children[0].type.children.size() != 2)) {
    invalid(at, "map entries are not a struct of key and value");
  }
  if (type.id == TypeId::Union) {
    if (!type.type_ids.empty() && type.type_ids.size() != type.children.size()) {
      invalid(at, "union has " + std::to_string(type.type_ids.size()) + " type ids for " +
                      std::to_string(type.children.size()) + " members");
    }
    for (std::int32_t id : type.type_ids) {
      if (id < 0 || id > 127) invalid(at, "union type id " + std::to_string(id) + " is outside 0 to 127");
    }
  }
  return type;
}

Field read_field(const FbTable& table, int depth) {
  if (depth > MAX_DEPTH) invalid(table.fb().base + table.pos(), "fields nest deeper than " + std::to_string(MAX_DEPTH));
  Field field;
  field.name = std::string(table.string(0).value_or(""));
  field.nullable = table.flag(1);
  field.type = read_type(table.scalar<std::uint8_t>(2, 0), table.table(3), table, depth);
  if (std::optional<FbTable> dict = table.table(4)) {
    DictionaryEncoding enc;
    enc.id = dict->scalar<std::int64_t>(0, 0);
    if (std::optional<FbTable> index = dict->table(1)) {
      enc.index_bit_width = index->scalar<std::int32_t>(0, 0);
      enc.index_is_signed = index->flag(1);
    }
    int w = enc.index_bit_width;
    if (w != 8 && w != 16 && w != 32 && w != 64) {
      invalid(dict->fb().base + dict->pos(), "dictionary index type has bit width " + std::to_string(w));
    }
    field.dictionary = enc;
  }
  field.metadata = read_key_values(table, 6);
  return field;
}

// ---- record batches ---------------------------------------------------------------

std::int64_t checked_mul(std::int64_t a, std::int64_t b, std::size_t at) {
  if (a != 0 && b > std::numeric_limits<std::int64_t>::max() / a) invalid(at, "array size overflows");
  return a * b;
}

// Bytes of a bitmap of `n` bits; `n` may be as large as the type allows.
std::int64_t bitmap_bytes(std::int64_t n) { return n / 8 + (n % 8 != 0 ? 1 : 0); }

int fixed_width(const DataType& type) {
  switch (type.id) {
    case TypeId::Int: return type.bit_width / 8;
    case TypeId::FloatingPoint:
      return type.precision == FloatPrecision::HALF ? 2 : type.precision == FloatPrecision::SINGLE ? 4 : 8;
    case TypeId::Decimal: return type.bit_width / 8;
    case TypeId::Date: return type.date_unit == DateUnit::DAY ? 4 : 8;
    case TypeId::Time: return type.bit_width / 8;
    case TypeId::Timestamp:
    case TypeId::Duration: return 8;
    case TypeId::FixedSizeBinary: return type.fixed_size;
    default: return -1;
  }
}

struct BatchContext {
  std::string_view body;
  std::size_t body_at = 0;  // where the body lies in the input
  const Fb* fb = nullptr;
  FbVector nodes{};
  FbVector buffers{};
  std::uint32_t next_node = 0;
  std::uint32_t next_buffer = 0;
  std::int16_t version = METADATA_V5;
  const std::map<std::int64_t, std::shared_ptr<const ArrayData>>* dictionaries = nullptr;
  std::size_t message_at = 0;
};

std::string_view take_buffer(BatchContext& ctx) {
  if (ctx.next_buffer >= ctx.buffers.count) {
    invalid(ctx.message_at, "record batch has fewer buffers than its schema needs");
  }
  std::size_t at = ctx.buffers.pos + 16 * static_cast<std::size_t>(ctx.next_buffer++);
  std::int64_t offset = ctx.fb->read<std::int64_t>(at);
  std::int64_t length = ctx.fb->read<std::int64_t>(at + 8);
  if (offset < 0 || length < 0 || static_cast<std::uint64_t>(offset) > ctx.body.size() ||
      static_cast<std::uint64_t>(length) > ctx.body.size() - static_cast<std::uint64_t>(offset)) {
    invalid(ctx.body_at, "buffer of " + std::to_string(length) + " bytes at body offset " + std::to_string(offset) +
                             " lies outside the " + std::to_string(ctx.body.size()) + "-byte message body");
  }
  return ctx.body.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

std::int64_t load_offset(std::string_view buffer, std::int64_t i, bool large) {
  return large ? load<std::int64_t>(buffer, i) : load<std::int32_t>(buffer, i);
}

void check_size(std::string_view buffer, std::int64_t bytes, const BatchContext& ctx, const std::string& what) {
  if (bytes < 0 || static_cast<std::uint64_t>(bytes) > buffer.size()) {
    invalid(ctx.body_at, what + " need " + std::to_string(bytes) + " bytes but their buffer holds " +
                             std::to_string(buffer.size()));
  }
}

// Checks the offsets of a variable-size layout and returns the last one.
std::int64_t check_offsets(std::string_view offsets, std::int64_t length, bool large, std::int64_t limit,
                           const BatchContext& ctx, const Field& field) {
  if (length == 0 && offsets.empty()) return 0;
  int width = large ? 8 : 4;
  std::int64_t need = checked_mul(length, width, ctx.body_at);
  if (need > std::numeric_limits<std::int64_t>::max() - width) invalid(ctx.body_at, "array size overflows");
  check_size(offsets, need + width, ctx, "the offsets of '" + field.name + "'");
  std::int64_t previous = load_offset(offsets, 0, large);
  if (previous < 0) invalid(ctx.body_at, "the offsets of '" + field.name + "' start below 0");
  for (std::int64_t i = 1; i <= length; ++i) {
    std::int64_t current = load_offset(offsets, i, large);
    if (current < previous) invalid(ctx.body_at, "the offsets of '" + field.name + "' decrease at slot " + std::to_string(i));
    previous = current;
  }
  if (previous > limit) {
    invalid(ctx.body_at, "the offsets of '" + field.name + "' reach " + std::to_string(previous) + " past the " +
                             std::to_string(limit) + " values they index");
  }
  return previous;
}

ArrayData read_array(BatchContext& ctx, const Field& field, bool dictionary_values, int depth);

void check_validity(const ArrayData& array, const BatchContext& ctx) {
  if (array.null_count > 0) {
    check_size(array.buffers[0], bitmap_bytes(array.length), ctx, "the validity bitmap of '" + array.field->name + "'");
  }
}

ArrayData read_array(BatchContext& ctx, const Field& field, bool dictionary_values, int depth) {
  if (depth > MAX_DEPTH) invalid(ctx.message_at, "arrays nest deeper than " + std::to_string(MAX_DEPTH));
  if (ctx.next_node >= ctx.nodes.count) invalid(ctx.message_at, "record batch has fewer field nodes than its schema needs");
  std::size_t node_at = ctx.nodes.pos + 16 * static_cast<std::size_t>(ctx.next_node++);
  ArrayData array;
  array.field = &field;
  array.dictionary_values = dictionary_values;
  array.length = ctx.fb->read<std::int64_t>(node_at);
  array.null_count = ctx.fb->read<std::int64_t>(node_at + 8);
  if (array.length < 0 || array.null_count < 0 || array.null_count > array.length) {
    invalid(ctx.fb->base + node_at, "field node of '" + field.name + "' has length " + std::to_string(array.length) +
                                         " and null count " + std::to_string(array.null_count));
  }
  const std::int64_t n = array.length;

  if (array.is_dictionary_encoded()) {
    array.buffers = {take_buffer(ctx), take_buffer(ctx)};
    check_validity(array, ctx);
    int width = field.dictionary->index_bit_width / 8;
    check_size(array.buffers[1], checked_mul(n, width, ctx.body_at), ctx, "the indices of '" + field.name + "'");
    auto found = ctx.dictionaries->find(field.dictionary->id);
    if (found == ctx.dictionaries->end()) {
      invalid(ctx.message_at, "record batch uses dictionary " + std::to_string(field.dictionary->id) +
                                  " before the stream sent it");
    }
    array.dictionary = found->second;
    for (std::int64_t i = 0; i < n; ++i) {
      if (!array.is_valid(i)) continue;
      std::int64_t index = array.dictionary_index(i);
      if (index < 0 || index >= array.dictionary->length) {
        invalid(ctx.body_at, "dictionary index " + std::to_string(index) + " of '" + field.name + "' is outside the " +
                                 std::to_string(array.dictionary->length) + " dictionary values");
      }
    }
    return array;
  }

  const DataType& type = field.type;
  switch (type.id) {
    case TypeId::NONE:
    case TypeId::Interval:
      invalid(ctx.message_at, "field '" + field.name + "' has no readable type");
    case TypeId::Null:
      break;
    case TypeId::Bool:
      array.buffers = {take_buffer(ctx), take_buffer(ctx)};
      check_validity(array, ctx);
      check_size(array.buffers[1], bitmap_bytes(n), ctx, "the values of '" + field.name + "'");
      break;
    case TypeId::Int:
    case TypeId::FloatingPoint:
    case TypeId::Decimal:
    case TypeId::Date:
    case TypeId::Time:
    case TypeId::Timestamp:
    case TypeId::Duration:
    case TypeId::FixedSizeBinary:
      array.buffers = {take_buffer(ctx), take_buffer(ctx)};
      check_validity(array, ctx);
      check_size(array.buffers[1], checked_mul(n, fixed_width(type), ctx.body_at), ctx, "the values of '" + field.name + "'");
      break;
    case TypeId::Binary:
    case TypeId::Utf8:
    case TypeId::LargeBinary:
    case TypeId::LargeUtf8: {
      array.buffers = {take_buffer(ctx), take_buffer(ctx), take_buffer(ctx)};
      check_validity(array, ctx);
      bool large = type.id == TypeId::LargeBinary || type.id == TypeId::LargeUtf8;
      check_offsets(array.buffers[1], n, large, static_cast<std::int64_t>(array.buffers[2].size()), ctx, field);
      break;
    }
    case TypeId::List:
    case TypeId::LargeList:
    case TypeId::Map: {
      array.buffers = {take_buffer(ctx), take_buffer(ctx)};
      check_validity(array, ctx);
      array.children.push_back(read_array(ctx, type.children[0], false, depth + 1));
      check_offsets(array.buffers[1], n, type.id == TypeId::LargeList, array.children[0].length, ctx, field);
      break;
    }
    case TypeId::FixedSizeList:
      array.buffers = {take_buffer(ctx)};
      check_validity(array, ctx);
      array.children.push_back(read_array(ctx, type.children[0], false, depth + 1));
      if (array.children[0].length < checked_mul(n, type.fixed_size, ctx.body_at)) {
        invalid(ctx.body_at, "the items of fixed-size list '" + field.name + "' are fewer than its slots need");
      }
      break;
    case TypeId::Struct:
      array.buffers = {take_buffer(ctx)};
      check_validity(array, ctx);
      for (const Field& child : type.children) {
        array.children.push_back(read_array(ctx, child, false, depth + 1));
        if (array.children.back().length < n) {
          invalid(ctx.body_at, "struct member '" + child.name + "' is shorter than struct '" + field.name + "'");
        }
      }
      break;
    case TypeId::Union: {
      // Before V5 a union carried a validity bitmap too; it is read past.
      if (ctx.version < METADATA_V5) take_buffer(ctx);
      array.null_count = 0;
      array.buffers.push_back(take_buffer(ctx));
      bool dense = type.union_mode == UnionMode::Dense;
      if (dense) array.buffers.push_back(take_buffer(ctx));
      for (const Field& child : type.children) array.children.push_back(read_array(ctx, child, false, depth + 1));
      check_size(array.buffers[0], n, ctx, "the type ids of union '" + field.name + "'");
      if (dense) check_size(array.buffers[1], checked_mul(n, 4, ctx.body_at), ctx, "the offsets of union '" + field.name + "'");
      for (std::int64_t i = 0; i < n; ++i) {
        std::int8_t code = load<std::int8_t>(array.buffers[0], i);
        std::size_t member = type.children.size();
        if (type.type_ids.empty()) {
          if (code >= 0) member = static_cast<std::size_t>(code);
        } else {
          for (std::size_t k = 0; k < type.type_ids.size(); ++k) {
            if (type.type_ids[k] == code) member = k;
          }
        }
        if (member >= type.children.size()) {
          invalid(ctx.body_at, "union '" + field.name + "' slot " + std::to_string(i) + " has unknown type id " +
                                   std::to_string(code));
        }
        std::int64_t at = dense ? load<std::int32_t>(array.buffers[1], i) : i;
        if (at < 0 || at >= array.children[member].length) {
          invalid(ctx.body_at, "union '" + field.name + "' slot " + std::to_string(i) + " points outside its member");
        }
      }
      break;
    }
  }
  return array;
}

std::vector<ArrayData> read_batch(BatchContext& ctx, const FbTable& batch, const std::vector<const Field*>& fields,
                                  bool dictionary_values, std::int64_t& length) {
  length = batch.scalar<std::int64_t>(0, 0);
  if (length < 0) invalid(ctx.message_at, "record batch has length " + std::to_string(length));
  if (batch.table(3)) throw ArrowNotImplemented("Compressed Arrow record batches are not supported");
  ctx.nodes = batch.vector(1, 16).value_or(FbVector{});
  ctx.buffers = batch.vector(2, 16).value_or(FbVector{});
  std::vector<ArrayData> columns;
  for (const Field* field : fields) {
    columns.push_back(read_array(ctx, *field, dictionary_values, 0));
    if (columns.back().length != length) {
      invalid(ctx.message_at, "column '" + field->name + "' has " + std::to_string(columns.back().length) +
                                  " values in a record batch of " + std::to_string(length) + " rows");
    }
  }
  return columns;
}

void collect_dictionary_fields(const Field& field, std::map<std::int64_t, const Field*>& out, std::size_t at) {
  if (field.dictionary) {
    if (!out.emplace(field.dictionary->id, &field).second) {
      invalid(at, "dictionary id " + std::to_string(field.dictionary->id) + " is used by two fields");
    }
  }
  for (const Field& child : field.type.children) collect_dictionary_fields(child, out, at);
}

// ---- flatbuffer building ------------------------------------------------------------
// Objects are laid out front to back: a table first, then what its offset
// fields point to, so every unsigned offset points forward as it must.

class FbBuilder {
public:
  using Child = std::function<std::size_t(FbBuilder&)>;
  struct Slot {
    int index = 0;
    std::string bytes{};  // inline value; four placeholder bytes for a child
    Child child{};
  };

  template <typename T>
  static Slot scalar(int index, T value) {
    std::string bytes(sizeof(T), '\0');
    std::memcpy(bytes.data(), &value, sizeof(T));
    return Slot{index, std::move(bytes), {}};
  }
  static Slot offset(int index, Child child) { return Slot{index, std::string(4, '\0'), std::move(child)}; }

  std::size_t table(const std::vector<Slot>& slots) {
    pad(8);
    std::size_t table_pos = buf_.size();
    buf_.append(4, '\0');
    std::vector<std::size_t> positions;
    int max_index = -1;
    for (const Slot& slot : slots) {
      pad(slot.bytes.size());
      positions.push_back(buf_.size());
      buf_ += slot.bytes;
      max_index = std::max(max_index, slot.index);
    }
    std::size_t table_size = buf_.size() - table_pos;
    pad(2);
    std::size_t vt_pos = buf_.size();
    std::vector<std::uint16_t> vt(static_cast<std::size_t>(max_index + 1) + 2, 0);
    vt[0] = static_cast<std::uint16_t>(2 * vt.size());
    vt[1] = static_cast<std::uint16_t>(table_size);
    for (std::size_t i = 0; i < slots.size(); ++i) {
      vt[2 + static_cast<std::size_t>(slots[i].index)] = static_cast<std::uint16_t>(positions[i] - table_pos);
    }
    for (std::uint16_t v : vt) put(v);
    patch<std::int32_t>(table_pos, static_cast<std::int32_t>(table_pos) - static_cast<std::int32_t>(vt_pos));
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (slots[i].child) link(positions[i], slots[i].child(*this));
    }
    return table_pos;
  }
  std::size_t string(std::string_view text) {
    pad(4);
    std::size_t pos = buf_.size();
    put(static_cast<std::uint32_t>(text.size()));
    buf_ += text;
    buf_.push_back('\0');
    return pos;
  }
  std::size_t tables(const std::vector<Child>& children) {
    pad(4);
    std::size_t pos = buf_.size();
    put(static_cast<std::uint32_t>(children.size()));
    std::size_t first = buf_.size();
    buf_.append(4 * children.size(), '\0');
    for (std::size_t i = 0; i < children.size(); ++i) link(first + 4 * i, children[i](*this));
    return pos;
  }
  // A vector of 8-byte aligned structs (or of int32 with `align` 4).
  std::size_t raw_vector(const std::string& elements, std::uint32_t count, std::size_t align) {
    while ((buf_.size() + 4) % align != 0) buf_.push_back('\0');
    std::size_t pos = buf_.size();
    put(count);
    buf_ += elements;
    return pos;
  }
  std::string finish(const Child& root) {
    buf_.assign(4, '\0');
    link(0, root(*this));
    pad(8);
    return std::move(buf_);
  }

private:
  void pad(std::size_t align) {
    if (align > 1) {
      while (buf_.size() % align != 0) buf_.push_back('\0');
    }
  }
  template <typename T>
  void put(T value) {
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    buf_.append(raw, sizeof(T));
  }
  template <typename T>
  void patch(std::size_t pos, T value) {
    std::memcpy(buf_.data() + pos, &value, sizeof(T));
  }
  void link(std::size_t at, std::size_t target) { patch<std::uint32_t>(at, static_cast<std::uint32_t>(target - at)); }

  std::string buf_;
};

using Slots = std::vector<FbBuilder::Slot>;

FbBuilder::Child key_values_child(const KeyValues& kvs) {
  return [&kvs](FbBuilder& b) {
    std::vector<FbBuilder::Child> items;
    for (const auto& kv : kvs) {
      items.push_back([&kv](FbBuilder& bb) {
        return bb.table({FbBuilder::offset(0, [&kv](FbBuilder& s) { return s.string(kv.first); }),
                         FbBuilder::offset(1, [&kv](FbBuilder& s) { return s.string(kv.second); })});
      });
    }
    return b.tables(items);
  };
}

Slots type_slots(const DataType& type) {
  switch (type.id) {
    case TypeId::Int:
      return {FbBuilder::scalar<std::int32_t>(0, type.bit_width), FbBuilder::scalar<std::uint8_t>(1, type.is_signed)};
    case TypeId::FloatingPoint: return {FbBuilder::scalar<std::int16_t>(0, static_cast<std::int16_t>(type.precision))};
    case TypeId::Decimal:
      return {FbBuilder::scalar<std::int32_t>(0, type.decimal_precision), FbBuilder::scalar<std::int32_t>(1, type.decimal_scale),
              FbBuilder::scalar<std::int32_t>(2, type.bit_width)};
    case TypeId::Date: return {FbBuilder::scalar<std::int16_t>(0, static_cast<std::int16_t>(type.date_unit))};
    case TypeId::Time:
      return {FbBuilder::scalar<std::int16_t>(0, static_cast<std::int16_t>(type.time_unit)),
              FbBuilder::scalar<std::int32_t>(1, type.bit_width)};
    case TypeId::Timestamp: {
      Slots slots{FbBuilder::scalar<std::int16_t>(0, static_cast<std::int16_t>(type.time_unit))};
      if (type.timezone) {
        slots.push_back(FbBuilder::offset(1, [&type](FbBuilder& b) { return b.string(*type.timezone); }));
      }
      return slots;
    }
    case TypeId::Duration: return {FbBuilder::scalar<std::int16_t>(0, static_cast<std::int16_t>(type.time_unit))};
    case TypeId::Union: {
      Slots slots{FbBuilder::scalar<std::int16_t>(0, static_cast<std::int16_t>(type.union_mode))};
      if (!type.type_ids.empty()) {
        slots.push_back(FbBuilder::offset(1, [&type](FbBuilder& b) {
          std::string raw(4 * type.type_ids.size(), '\0');
          std::memcpy(raw.data(), type.type_ids.data(), raw.size());
          return b.raw_vector(raw, static_cast<std::uint32_t>(type.type_ids.size()), 4);
        }));
      }
      return slots;
    }
    case TypeId::FixedSizeBinary:
    case TypeId::FixedSizeList: return {FbBuilder::scalar<std::int32_t>(0, type.fixed_size)};
    default: return {};
  }
}

std::size_t write_field(FbBuilder& b, const Field& field) {
  Slots slots{
      FbBuilder::offset(0, [&field](FbBuilder& s) { return s.string(field.name); }),
      FbBuilder::scalar<std::uint8_t>(1, field.nullable),
      FbBuilder::scalar<std::uint8_t>(2, static_cast<std::uint8_t>(field.type.id)),
      FbBuilder::offset(3, [&field](FbBuilder& s) { return s.table(type_slots(field.type)); }),
  };
  if (field.dictionary) {
    slots.push_back(FbBuilder::offset(4, [&field](FbBuilder& s) {
      const DictionaryEncoding& enc = *field.dictionary;
      return s.table({FbBuilder::scalar<std::int64_t>(0, enc.id), FbBuilder::offset(1, [&enc](FbBuilder& t) {
                        return t.table({FbBuilder::scalar<std::int32_t>(0, enc.index_bit_width),
                                        FbBuilder::scalar<std::uint8_t>(1, enc.index_is_signed)});
                      })});
    }));
  }
  slots.push_back(FbBuilder::offset(5, [&field](FbBuilder& s) {
    std::vector<FbBuilder::Child> kids;
    for (const Field& child : field.type.children) kids.push_back([&child](FbBuilder& t) { return write_field(t, child); });
    return s.tables(kids);
  }));
  if (!field.metadata.empty()) slots.push_back(FbBuilder::offset(6, key_values_child(field.metadata)));
  return b.table(slots);
}

std::size_t buffer_count(const Field& field, bool dictionary_values) {
  if (field.dictionary && !dictionary_values) return 2;
  switch (field.type.id) {
    case TypeId::Null: return 0;
    case TypeId::Binary:
    case TypeId::Utf8:
    case TypeId::LargeBinary:
    case TypeId::LargeUtf8: return 3;
    case TypeId::FixedSizeList:
    case TypeId::Struct: return 1;
    case TypeId::Union: return field.type.union_mode == UnionMode::Dense ? 2 : 1;
    default: return 2;
  }
}

struct Flattened {
  std::string nodes;
  std::string buffers;
  std::string body;
  std::uint32_t node_count = 0;
  std::uint32_t buffer_count = 0;
};

void append_i64(std::string& out, std::int64_t value) {
  char raw[8];
  std::memcpy(raw, &value, 8);
  out.append(raw, 8);
}

void flatten(const StreamWriter::Array& array, const Field& field, bool dictionary_values, Flattened& out) {
  std::size_t expected = buffer_count(field, dictionary_values);
  if (array.buffers.size() != expected) {
    throw core::ValueError("Arrow column '" + field.name + "' needs " + std::to_string(expected) + " buffers, not " +
                           std::to_string(array.buffers.size()));
  }
  bool nested = !(field.dictionary && !dictionary_values);
  std::size_t kids = nested ? field.type.children.size() : 0;
  if (array.children.size() != kids) {
    throw core::ValueError("Arrow column '" + field.name + "' needs " + std::to_string(kids) + " children, not " +
                           std::to_string(array.children.size()));
  }
  append_i64(out.nodes, array.length);
  append_i64(out.nodes, array.null_count);
  ++out.node_count;
  for (const std::string& buffer : array.buffers) {
    append_i64(out.buffers, static_cast<std::int64_t>(out.body.size()));
    append_i64(out.buffers, static_cast<std::int64_t>(buffer.size()));
    ++out.buffer_count;
    out.body += buffer;
    while (out.body.size() % 8 != 0) out.body.push_back('\0');
  }
  for (std::size_t i = 0; i < kids; ++i) flatten(array.children[i], field.type.children[i], false, out);
}

FbBuilder::Child record_batch_child(std::int64_t length, const Flattened& flat) {
  return [length, &flat](FbBuilder& b) {
    return b.table({
        FbBuilder::scalar<std::int64_t>(0, length),
        FbBuilder::offset(1, [&flat](FbBuilder& s) { return s.raw_vector(flat.nodes, flat.node_count, 8); }),
        FbBuilder::offset(2, [&flat](FbBuilder& s) { return s.raw_vector(flat.buffers, flat.buffer_count, 8); }),
    });
  };
}

// One framed message: continuation marker, metadata length, metadata padded
// so the body starts on an 8-byte boundary, then the body.
void frame(std::string& out, MessageHeader header, const FbBuilder::Child& header_table, std::int64_t body_length,
           std::string_view body) {
  FbBuilder b;
  std::string metadata = b.finish([&](FbBuilder& s) {
    return s.table({
        FbBuilder::scalar<std::int16_t>(0, METADATA_V5),
        FbBuilder::scalar<std::uint8_t>(1, static_cast<std::uint8_t>(header)),
        FbBuilder::offset(2, header_table),
        FbBuilder::scalar<std::int64_t>(3, body_length),
    });
  });
  std::uint32_t marker = CONTINUATION;
  std::int32_t size = static_cast<std::int32_t>(metadata.size());
  char raw[8];
  std::memcpy(raw, &marker, 4);
  std::memcpy(raw + 4, &size, 4);
  out.append(raw, 8);
  out += metadata;
  out += body;
}

}  // namespace

bool ArrayData::is_valid(std::int64_t i) const {
  if (!is_dictionary_encoded() && field->type.id == TypeId::Null) return false;
  if (!is_dictionary_encoded() && field->type.id == TypeId::Union) return true;
  if (null_count == 0 || buffers.empty()) return true;
  return bit(buffers[0], i);
}

std::int64_t ArrayData::dictionary_index(std::int64_t i) const {
  const std::string_view data = buffers[1];
  const bool is_signed = field->dictionary->index_is_signed;
  switch (field->dictionary->index_bit_width) {
    case 8: return is_signed ? load<std::int8_t>(data, i) : load<std::uint8_t>(data, i);
    case 16: return is_signed ? load<std::int16_t>(data, i) : load<std::uint16_t>(data, i);
    case 32: return is_signed ? load<std::int32_t>(data, i) : load<std::uint32_t>(data, i);
    default: {
      // An unsigned 64-bit index beyond the signed range is out of any
      // dictionary's range all the same.
      std::uint64_t raw = load<std::uint64_t>(data, i);
      if (!is_signed && raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return -1;
      return static_cast<std::int64_t>(raw);
    }
  }
}

std::int64_t Table::num_rows() const {
  std::int64_t rows = 0;
  for (const RecordBatch& batch : batches) rows += batch.length;
  return rows;
}

Table read_stream(std::string_view bytes, std::size_t& position) {
  Table table;
  std::shared_ptr<Schema> schema;
  std::map<std::int64_t, const Field*> dictionary_fields;
  std::map<std::int64_t, std::shared_ptr<const ArrayData>> dictionaries;
  std::size_t pos = position;
  std::int16_t schema_version = METADATA_V5;
  while (true) {
    const std::size_t message_at = pos;
    if (pos == bytes.size()) {
      if (!schema) invalid(pos, "the stream ended before its schema");
      break;
    }
    if (bytes.size() - pos < 4) invalid(pos, "message length cut short");
    std::uint32_t first;
    std::memcpy(&first, bytes.data() + pos, 4);
    std::int32_t length;
    if (first == CONTINUATION) {
      if (bytes.size() - pos < 8) invalid(pos, "message length cut short");
      std::memcpy(&length, bytes.data() + pos + 4, 4);
      pos += 8;
    } else {
      length = static_cast<std::int32_t>(first);
      pos += 4;
    }
    if (length == 0) {
      if (!schema) invalid(message_at, "the stream ended before its schema");
      break;
    }
    if (length < 0 || static_cast<std::size_t>(length) > bytes.size() - pos) {
      invalid(message_at, "message metadata of " + std::to_string(length) + " bytes runs past the end of the data (" +
                              std::to_string(bytes.size() - pos) + " bytes left)");
    }
    Fb fb{bytes.substr(pos, static_cast<std::size_t>(length)), pos};
    pos += static_cast<std::size_t>(length);
    FbTable message(fb, fb.follow(0));
    std::int16_t version = message.scalar<std::int16_t>(0, 0);
    if (version < METADATA_V4) {
      throw ArrowNotImplemented("Arrow IPC metadata version " + std::to_string(version + 1) + " is not supported");
    }
    auto header_type = static_cast<MessageHeader>(message.scalar<std::uint8_t>(1, 0));
    std::int64_t body_length = message.scalar<std::int64_t>(3, 0);
    if (body_length < 0 || static_cast<std::uint64_t>(body_length) > bytes.size() - pos) {
      invalid(message_at, "message body of " + std::to_string(body_length) + " bytes runs past the end of the data (" +
                              std::to_string(bytes.size() - pos) + " bytes left)");
    }
    std::string_view body = bytes.substr(pos, static_cast<std::size_t>(body_length));
    const std::size_t body_at = pos;
    pos += static_cast<std::size_t>(body_length);
    std::optional<FbTable> header = message.table(2);
    if (!header) invalid(message_at, "message has no header");

    if (header_type == MessageHeader::Schema) {
      if (schema) invalid(message_at, "a second schema message in one stream");
      if (header->scalar<std::int16_t>(0, 0) != 0) throw ArrowNotImplemented("Big-endian Arrow data is not supported");
      schema = std::make_shared<Schema>();
      schema_version = version;
      if (std::optional<FbVector> fields = header->vector(1, 4)) {
        for (std::uint32_t i = 0; i < fields->count; ++i) schema->fields.push_back(read_field(header->table_at(*fields, i), 0));
      }
      schema->metadata = read_key_values(*header, 2);
      for (const Field& field : schema->fields) collect_dictionary_fields(field, dictionary_fields, message_at);
      table.schema = schema;
      continue;
    }
    if (!schema) invalid(message_at, "a record batch before the schema");
    BatchContext ctx{.body = body, .body_at = body_at, .fb = &fb, .version = schema_version,
                     .dictionaries = &dictionaries, .message_at = message_at};
    if (header_type == MessageHeader::DictionaryBatch) {
      std::int64_t id = header->scalar<std::int64_t>(0, 0);
      auto field = dictionary_fields.find(id);
      if (field == dictionary_fields.end()) invalid(message_at, "dictionary batch for unknown id " + std::to_string(id));
      if (header->flag(2)) throw ArrowNotImplemented("Delta Arrow dictionary batches are not supported");
      std::optional<FbTable> data = header->table(1);
      if (!data) invalid(message_at, "dictionary batch without data");
      std::int64_t length = 0;
      std::vector<ArrayData> columns = read_batch(ctx, *data, {field->second}, true, length);
      dictionaries[id] = std::make_shared<const ArrayData>(std::move(columns[0]));
    } else if (header_type == MessageHeader::RecordBatch) {
      std::vector<const Field*> fields;
      for (const Field& field : schema->fields) fields.push_back(&field);
      RecordBatch batch;
      batch.columns = read_batch(ctx, *header, fields, false, batch.length);
      table.batches.push_back(std::move(batch));
    } else {
      throw ArrowNotImplemented("Arrow IPC message type " + std::to_string(static_cast<int>(header_type)) +
                                " is not supported in a stream");
    }
  }
  position = pos;
  return table;
}

// ---- writing ------------------------------------------------------------------------

StreamWriter::StreamWriter(Schema schema) : schema_(std::move(schema)) {
  frame(out_, MessageHeader::Schema,
        [this](FbBuilder& b) {
          Slots slots{
              FbBuilder::scalar<std::int16_t>(0, 0),
              FbBuilder::offset(1, [this](FbBuilder& s) {
                std::vector<FbBuilder::Child> fields;
                for (const Field& field : schema_.fields) fields.push_back([&field](FbBuilder& t) { return write_field(t, field); });
                return s.tables(fields);
              }),
          };
          if (!schema_.metadata.empty()) slots.push_back(FbBuilder::offset(2, key_values_child(schema_.metadata)));
          return b.table(slots);
        },
        0, {});
}

void StreamWriter::write_batch(std::int64_t length, const std::vector<Array>& columns) {
  if (finished_) throw core::ValueError("The Arrow stream is already finished");
  if (columns.size() != schema_.fields.size()) {
    throw core::ValueError("An Arrow record batch needs " + std::to_string(schema_.fields.size()) + " columns, not " +
                           std::to_string(columns.size()));
  }
  Flattened flat;
  for (std::size_t i = 0; i < columns.size(); ++i) flatten(columns[i], schema_.fields[i], false, flat);
  frame(out_, MessageHeader::RecordBatch, record_batch_child(length, flat), static_cast<std::int64_t>(flat.body.size()),
        flat.body);
}

void StreamWriter::write_dictionary(std::int64_t id, const Array& values, bool is_delta) {
  if (finished_) throw core::ValueError("The Arrow stream is already finished");
  std::map<std::int64_t, const Field*> fields;
  for (const Field& field : schema_.fields) collect_dictionary_fields(field, fields, 0);
  auto found = fields.find(id);
  if (found == fields.end()) throw core::ValueError("No Arrow field uses dictionary " + std::to_string(id));
  Flattened flat;
  flatten(values, *found->second, true, flat);
  frame(out_, MessageHeader::DictionaryBatch,
        [&](FbBuilder& b) {
          return b.table({FbBuilder::scalar<std::int64_t>(0, id), FbBuilder::offset(1, record_batch_child(values.length, flat)),
                          FbBuilder::scalar<std::uint8_t>(2, is_delta)});
        },
        static_cast<std::int64_t>(flat.body.size()), flat.body);
}

std::string StreamWriter::finish() {
  if (finished_) throw core::ValueError("The Arrow stream is already finished");
  finished_ = true;
  out_.append("\xFF\xFF\xFF\xFF\x00\x00\x00\x00", 8);
  return std::move(out_);
}

std::string validity_bitmap(const std::vector<bool>& valid) {
  std::string out((valid.size() + 7) / 8, '\0');
  for (std::size_t i = 0; i < valid.size(); ++i) {
    if (valid[i]) out[i / 8] = static_cast<char>(out[i / 8] | (1 << (i % 8)));
  }
  while (out.size() % 8 != 0) out.push_back('\0');
  return out;
}

}  // namespace ravok_object_model::integrations::fabric_rest::arrow_ipc
