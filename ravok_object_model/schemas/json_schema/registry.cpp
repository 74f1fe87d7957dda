#include "ravok_object_model/schemas/json_schema/registry.hpp"

#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/schemas/json_schema/errors.hpp"
#include "ravok_object_model/schemas/json_schema/schema_graph.hpp"
#include "ravok_object_model/schemas/json_schema/uri.hpp"

namespace ravok_object_model::schemas::json_schema {

namespace {

constexpr std::string_view kDraft7Metaschema = R"json({
    "$schema": "http://json-schema.org/draft-07/schema#",
    "$id": "http://json-schema.org/draft-07/schema#",
    "title": "Core schema meta-schema",
    "definitions": {
        "schemaArray": {
            "type": "array",
            "minItems": 1,
            "items": { "$ref": "#" }
        },
        "nonNegativeInteger": {
            "type": "integer",
            "minimum": 0
        },
        "nonNegativeIntegerDefault0": {
            "allOf": [
                { "$ref": "#/definitions/nonNegativeInteger" },
                { "default": 0 }
            ]
        },
        "simpleTypes": {
            "enum": [
                "array",
                "boolean",
                "integer",
                "null",
                "number",
                "object",
                "string"
            ]
        },
        "stringArray": {
            "type": "array",
            "items": { "type": "string" },
            "uniqueItems": true,
            "default": []
        }
    },
    "type": ["object", "boolean"],
    "properties": {
        "$id": {
            "type": "string",
            "format": "uri-reference"
        },
        "$schema": {
            "type": "string",
            "format": "uri"
        },
        "$ref": {
            "type": "string",
            "format": "uri-reference"
        },
        "$comment": {
            "type": "string"
        },
        "title": {
            "type": "string"
        },
        "description": {
            "type": "string"
        },
        "default": true,
        "readOnly": {
            "type": "boolean",
            "default": false
        },
        "writeOnly": {
            "type": "boolean",
            "default": false
        },
        "examples": {
            "type": "array",
            "items": true
        },
        "multipleOf": {
            "type": "number",
            "exclusiveMinimum": 0
        },
        "maximum": {
            "type": "number"
        },
        "exclusiveMaximum": {
            "type": "number"
        },
        "minimum": {
            "type": "number"
        },
        "exclusiveMinimum": {
            "type": "number"
        },
        "maxLength": { "$ref": "#/definitions/nonNegativeInteger" },
        "minLength": { "$ref": "#/definitions/nonNegativeIntegerDefault0" },
        "pattern": {
            "type": "string",
            "format": "regex"
        },
        "additionalItems": { "$ref": "#" },
        "items": {
            "anyOf": [
                { "$ref": "#" },
                { "$ref": "#/definitions/schemaArray" }
            ],
            "default": true
        },
        "maxItems": { "$ref": "#/definitions/nonNegativeInteger" },
        "minItems": { "$ref": "#/definitions/nonNegativeIntegerDefault0" },
        "uniqueItems": {
            "type": "boolean",
            "default": false
        },
        "contains": { "$ref": "#" },
        "maxProperties": { "$ref": "#/definitions/nonNegativeInteger" },
        "minProperties": { "$ref": "#/definitions/nonNegativeIntegerDefault0" },
        "required": { "$ref": "#/definitions/stringArray" },
        "additionalProperties": { "$ref": "#" },
        "definitions": {
            "type": "object",
            "additionalProperties": { "$ref": "#" },
            "default": {}
        },
        "properties": {
            "type": "object",
            "additionalProperties": { "$ref": "#" },
            "default": {}
        },
        "patternProperties": {
            "type": "object",
            "additionalProperties": { "$ref": "#" },
            "propertyNames": { "format": "regex" },
            "default": {}
        },
        "dependencies": {
            "type": "object",
            "additionalProperties": {
                "anyOf": [
                    { "$ref": "#" },
                    { "$ref": "#/definitions/stringArray" }
                ]
            }
        },
        "propertyNames": { "$ref": "#" },
        "const": true,
        "enum": {
            "type": "array",
            "items": true
        },
        "type": {
            "anyOf": [
                { "$ref": "#/definitions/simpleTypes" },
                {
                    "type": "array",
                    "items": { "$ref": "#/definitions/simpleTypes" },
                    "minItems": 1,
                    "uniqueItems": true
                }
            ]
        },
        "format": { "type": "string" },
        "contentMediaType": { "type": "string" },
        "contentEncoding": { "type": "string" },
        "if": { "$ref": "#" },
        "then": { "$ref": "#" },
        "else": { "$ref": "#" },
        "allOf": { "$ref": "#/definitions/schemaArray" },
        "anyOf": { "$ref": "#/definitions/schemaArray" },
        "oneOf": { "$ref": "#/definitions/schemaArray" },
        "not": { "$ref": "#" }
    },
    "default": true
})json";

const std::shared_ptr<const Json>& metaschema_document() {
  static const std::shared_ptr<const Json> document =
      std::make_shared<const Json>(Json::parse(kDraft7Metaschema));
  return document;
}

// Keywords of draft 7 whose value is a schema, a list of schemas, or a map of
// schemas; `items` is a schema or a list depending on its value.
bool is_schema_keyword(std::string_view k) {
  return k == "additionalItems" || k == "additionalProperties" || k == "contains" || k == "else" ||
         k == "if" || k == "not" || k == "propertyNames" || k == "then";
}
bool is_schema_list_keyword(std::string_view k) { return k == "allOf" || k == "anyOf" || k == "oneOf"; }
bool is_schema_map_keyword(std::string_view k) {
  return k == "definitions" || k == "patternProperties" || k == "properties" || k == "dependencies";
}

bool is_schema_value(const Json& value) { return value.is_object() || value.is_boolean(); }

void crawl_children(const std::shared_ptr<const Json>& owner, const Json& schema,
                    const std::string& base, detail::Index& index) {
  for (auto it = schema.begin(); it != schema.end(); ++it) {
    const std::string& key = it.key();
    const Json& value = it.value();
    if (key == "items") {
      if (value.is_array()) {
        for (const auto& item : value) detail::crawl(owner, item, base, index);
      } else {
        detail::crawl(owner, value, base, index);
      }
    } else if (is_schema_keyword(key)) {
      detail::crawl(owner, value, base, index);
    } else if (is_schema_list_keyword(key)) {
      if (value.is_array()) {
        for (const auto& item : value) detail::crawl(owner, item, base, index);
      }
    } else if (is_schema_map_keyword(key)) {
      if (value.is_object()) {
        for (auto member = value.begin(); member != value.end(); ++member) {
          detail::crawl(owner, member.value(), base, index);
        }
      }
    }
  }
}

// "~1" is "/" and "~0" is "~", read in one pass so that "~01" is "~1".
std::string unescape_segment(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '~' && i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
      out.push_back(raw[i + 1] == '1' ? '/' : '~');
      ++i;
    } else {
      out.push_back(raw[i]);
    }
  }
  return out;
}

// Array positions in a pointer are plain decimal without leading zeros.
bool parse_index(const std::string& text, std::size_t& out) {
  if (text.empty() || text.size() > 18) return false;
  if (text.size() > 1 && text[0] == '0') return false;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  out = value;
  return true;
}

}  // namespace

const Json& draft7_metaschema() { return *metaschema_document(); }

namespace detail {

std::string schema_base(const std::string& parent_base, const Json& schema) {
  if (!schema.is_object() || schema.contains("$ref")) return parent_base;
  const Json* id = core::find(schema, "$id");
  if (!id || !id->is_string()) return parent_base;
  return split_fragment(resolve_uri(parent_base, id->get_ref<const std::string&>())).first;
}

void crawl(const std::shared_ptr<const Json>& owner, const Json& schema,
           const std::string& parent_base, Index& index) {
  if (!schema.is_object()) return;
  std::string base = parent_base;
  const Json* id = core::find(schema, "$id");
  if (id && id->is_string() && !schema.contains("$ref")) {
    const std::string& text = id->get_ref<const std::string&>();
    auto [address, fragment] = split_fragment(resolve_uri(parent_base, text));
    base = address;
    if (text.empty() || text[0] != '#') index.ids.emplace(address, Located{owner, &schema, address});
    if (!fragment.empty() && fragment[0] != '/') {
      index.anchors.emplace(address + "#" + fragment, Located{owner, &schema, address});
    }
  }
  crawl_children(owner, schema, base, index);
}

Located walk_pointer(const Located& start, const std::string& pointer, const std::string& ref,
                     const std::string& uri) {
  enum class Expect { keyword, list_member, map_member, nothing };
  Located at = start;
  Expect expect = Expect::keyword;
  std::size_t pos = 1;  // past the leading "/"
  while (pos <= pointer.size()) {
    std::size_t end = pointer.find('/', pos);
    if (end == std::string::npos) end = pointer.size();
    std::string segment = unescape_segment(std::string_view(pointer).substr(pos, end - pos));
    pos = end + 1;

    const Json* child = nullptr;
    std::size_t index = 0;
    if (at.schema->is_array()) {
      if (parse_index(segment, index) && index < at.schema->size()) child = &(*at.schema)[index];
    } else if (at.schema->is_object()) {
      child = core::find(*at.schema, segment);
    }
    if (!child) {
      throw UnresolvableReference("Unresolvable JSON pointer: " + core::py_repr(pointer), ref, uri);
    }
    switch (expect) {
      case Expect::keyword:
        if (is_schema_keyword(segment) || (segment == "items" && is_schema_value(*child))) {
          at.base_uri = schema_base(at.base_uri, *child);
          expect = Expect::keyword;
        } else if (is_schema_list_keyword(segment) || (segment == "items" && child->is_array())) {
          expect = Expect::list_member;
        } else if (is_schema_map_keyword(segment)) {
          expect = Expect::map_member;
        } else {
          expect = Expect::nothing;
        }
        break;
      case Expect::list_member:
      case Expect::map_member:
        at.base_uri = schema_base(at.base_uri, *child);
        expect = Expect::keyword;
        break;
      case Expect::nothing:
        break;
    }
    at.schema = child;
  }
  return at;
}

}  // namespace detail

namespace {

// A process often holds several registries (one per declared schema) that
// retrieve the same documents; one copy serves them all. Only a document equal
// to the held one to the letter is shared, member order and number spelling
// included, since both show in what a validation reports.
bool same_to_the_letter(const Json& a, const Json& b) {
  // An explicit stack: documents built in code may be nested without bound.
  std::vector<std::pair<const Json*, const Json*>> pending{{&a, &b}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    if (x->type() != y->type()) return false;
    if (x->is_object()) {
      if (x->size() != y->size()) return false;
      for (auto i = x->begin(), j = y->begin(); i != x->end(); ++i, ++j) {
        if (i.key() != j.key()) return false;
        pending.emplace_back(&i.value(), &j.value());
      }
    } else if (x->is_array()) {
      if (x->size() != y->size()) return false;
      for (std::size_t k = 0; k < x->size(); ++k) pending.emplace_back(&(*x)[k], &(*y)[k]);
    } else if (x->is_number_float()) {
      // By bits: -0.0 and 0.0 are equal numbers but are written apart.
      double u = x->get<double>(), v = y->get<double>();
      if (std::memcmp(&u, &v, sizeof u) != 0) return false;
    } else if (*x != *y) {
      return false;
    }
  }
  return true;
}

std::shared_ptr<const Json> shared_document(const std::string& uri, Json document) {
  static std::mutex mutex;
  static std::unordered_map<std::string, std::weak_ptr<const Json>> held;
  std::lock_guard lock(mutex);
  std::weak_ptr<const Json>& slot = held[uri];
  if (std::shared_ptr<const Json> existing = slot.lock()) {
    if (same_to_the_letter(*existing, document)) return existing;
  }
  auto fresh = std::make_shared<const Json>(std::move(document));
  slot = fresh;
  return fresh;
}

}  // namespace

struct Registry::State {
  Retriever retrieve;
  mutable std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<const Json>> documents;
  detail::Index index;

  // Caller holds the mutex.
  bool find(const std::string& uri, detail::Located& out) const {
    auto doc = documents.find(uri);
    if (doc != documents.end()) {
      out = detail::Located{doc->second, doc->second.get(), detail::schema_base(uri, *doc->second)};
      return true;
    }
    auto id = index.ids.find(uri);
    if (id != index.ids.end()) {
      out = id->second;
      return true;
    }
    return false;
  }

  // Caller holds the mutex. Keeps a document already held under `uri`.
  void hold(const std::string& uri, std::shared_ptr<const Json> document) {
    auto [it, inserted] = documents.emplace(uri, std::move(document));
    if (inserted) detail::crawl(it->second, *it->second, uri, index);
  }
};

Registry::Registry(Retriever retrieve) : state_(std::make_unique<State>()) {
  state_->retrieve = std::move(retrieve);
}

Registry::~Registry() = default;

void Registry::add(std::string_view uri, Json document) {
  add(uri, shared_document(split_fragment(uri).first, std::move(document)));
}

void Registry::add(std::string_view uri, std::shared_ptr<const Json> document) {
  if (!document) throw core::ValueError("A schema document is required");
  std::string address = split_fragment(uri).first;
  std::lock_guard lock(state_->mutex);
  if (state_->documents.count(address)) {
    throw core::ValueError("A schema is already registered under " + core::py_repr(address));
  }
  state_->hold(address, std::move(document));
}

bool Registry::contains(std::string_view uri) const {
  std::string address = split_fragment(uri).first;
  std::lock_guard lock(state_->mutex);
  return state_->documents.count(address) > 0 || state_->index.ids.count(address) > 0;
}

std::vector<std::string> Registry::uris() const {
  std::lock_guard lock(state_->mutex);
  std::vector<std::string> out;
  out.reserve(state_->documents.size());
  for (const auto& [uri, document] : state_->documents) out.push_back(uri);
  return out;
}

std::shared_ptr<const Json> Registry::get_or_retrieve(std::string_view uri) {
  std::string address = split_fragment(uri).first;
  detail::Located found = locate(address, std::string(uri));
  return std::shared_ptr<const Json>(found.owner, found.schema);
}

detail::Located Registry::locate(const std::string& uri, const std::string& ref) {
  detail::Located found;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->find(uri, found)) return found;
    if (uri == kDraft7MetaschemaUri) {
      state_->hold(uri, metaschema_document());
      state_->find(uri, found);
      return found;
    }
  }
  if (!state_->retrieve) {
    throw UnresolvableReference("Unresolvable reference " + core::py_repr(ref) +
                                    ": no schema is registered under " + core::py_repr(uri),
                                ref, uri);
  }
  // The callback runs without the lock: it may be slow (a download) and must
  // not hold up validators that need only what is already here.
  Json document;
  try {
    document = state_->retrieve(uri);
  } catch (...) {
    auto cause = std::current_exception();
    UnretrievableReference error("Unretrievable reference " + core::py_repr(ref) + ": retrieving " +
                                     core::py_repr(uri) + " failed: " + core::exception_text(cause),
                                 ref, uri);
    error.set_cause(cause);
    throw error;
  }
  std::shared_ptr<const Json> shared = shared_document(uri, std::move(document));
  std::lock_guard lock(state_->mutex);
  state_->hold(uri, std::move(shared));
  state_->find(uri, found);
  return found;
}

bool Registry::find_anchor(const std::string& uri, const std::string& name,
                           detail::Located& out) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->index.anchors.find(uri + "#" + name);
  if (it == state_->index.anchors.end()) return false;
  out = it->second;
  return true;
}

}  // namespace ravok_object_model::schemas::json_schema
