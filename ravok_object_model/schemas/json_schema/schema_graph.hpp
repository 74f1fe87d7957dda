#pragma once
// Internal to the validator: compiled schemas, the walk over an instance and
// the index of identifiers inside schema documents. Not for use outside this
// folder.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/schemas/json_schema/errors.hpp"

namespace ravok_object_model::schemas::json_schema::detail {

/// A schema inside a held document, with the base address in force for its
/// own references (its own `$id` applied). `owner` keeps the document alive.
struct Located {
  std::shared_ptr<const Json> owner;
  const Json* schema = nullptr;
  std::string base_uri;
};

/// Identifiers found in a document: `$id` addresses (no fragment) and plain
/// name anchors, keyed "address#name".
struct Index {
  std::unordered_map<std::string, Located> ids;
  std::unordered_map<std::string, Located> anchors;
};

/// The base address in force inside `schema` when its parent's is
/// `parent_base`: its `$id` resolved, unless it has a `$ref` (draft 7 ignores
/// every sibling of a reference) or the `$id` is only an anchor.
std::string schema_base(const std::string& parent_base, const Json& schema);

/// Records every `$id` and anchor of `schema` (whose parent's base is
/// `parent_base`; for a document root, the document's address) and of its
/// subschemas. Only places that hold schemas are visited, so an `$id` inside
/// an `enum` or `const` value is no identifier. The first record of an
/// address wins.
void crawl(const std::shared_ptr<const Json>& owner, const Json& schema,
           const std::string& parent_base, Index& index);

/// Follows the JSON pointer `pointer` (percent-decoding done) from `start`,
/// tracking base changes of the subschemas passed through. `ref` and `uri`
/// are for the message of `UnresolvableReference`.
Located walk_pointer(const Located& start, const std::string& pointer, const std::string& ref,
                     const std::string& uri);

struct Node;
class Walker;

/// Compiles schemas and follows references for the keywords.
class Graph {
public:
  virtual ~Graph() = default;
  /// The compiled form of `schema`, whose own base is `base_uri`; compiled
  /// once per schema.
  virtual const Node& compile(const Json& schema, const std::string& base_uri) = 0;
  /// The compiled target of the reference `ref` made inside a schema whose
  /// base is `base_uri`.
  virtual const Node& resolve(const std::string& ref, const std::string& base_uri) = 0;
};

/// One keyword of a compiled schema.
class Keyword {
public:
  Keyword(const std::string& name, const Json& value) : name_(&name), value_(&value) {}
  virtual ~Keyword() = default;
  Keyword(const Keyword&) = delete;
  Keyword& operator=(const Keyword&) = delete;

  /// Checks `instance`; true when it passes. While the walker collects, every
  /// failure is reported before returning; otherwise the first ends the check.
  virtual bool validate(Walker& walker, const Json& instance) const = 0;
  /// Calls `visit` with every compiled subschema, references followed.
  virtual void for_each_child(Graph& graph, const std::function<void(const Node&)>& visit) const;

  const std::string& name() const noexcept { return *name_; }
  const Json& value() const noexcept { return *value_; }

private:
  const std::string* name_;
  const Json* value_;
};

struct Node {
  enum class Kind { accept_all, reject_all, keywords };
  Kind kind = Kind::accept_all;
  const Json* schema = nullptr;
  std::string base_uri;
  std::vector<std::unique_ptr<Keyword>> keywords;
  // The same keywords, cheap checks first. A yes-or-no check may stop at any
  // failure, so it runs this order: most branches of "oneOf" and "anyOf" then
  // fail on a type or a required member before any subschema is walked.
  std::vector<const Keyword*> quick_order;
};

/// Fills `node.keywords` from the object schema `*node.schema`, compiling
/// its subschemas through `graph`. Throws `SchemaError` for keyword values of
/// the wrong shape.
void compile_keywords(Graph& graph, Node& node);

/// Receives the errors of a walk.
class ErrorSink {
public:
  virtual ~ErrorSink() = default;
  virtual void add(ValidationError error) = 0;
};

/// One walk of an instance through a compiled schema. Keeps the instance and
/// schema locations as pointers into the documents and turns them into paths
/// only when an error is reported.
class Walker {
public:
  /// Thrown by a walk that may not follow references when it meets one not
  /// yet followed.
  struct UnfollowedReference {};

  /// `may_follow` false: a reference not yet followed ends the walk with
  /// `UnfollowedReference`, so that the walk retrieves and compiles nothing.
  Walker(Graph& graph, ErrorSink* sink, bool may_follow = true)
      : graph_(graph), sink_(sink), may_follow_(may_follow) {}

  Graph& graph() noexcept { return graph_; }
  bool may_follow() const noexcept { return may_follow_; }
  bool collecting() const noexcept { return sink_ != nullptr; }

  /// Checks `instance` against `node`.
  bool descend(const Node& node, const Json& instance);
  /// Checks without reporting, stopping at the first failure.
  bool is_valid(const Node& node, const Json& instance);
  /// Every error of `instance` against `node`, gathered instead of reported.
  std::vector<ValidationError> collect(const Node& node, const Json& instance);

  /// Reports a failure of `keyword` at the current location.
  void report(const Keyword& keyword, std::string message,
              std::vector<ValidationError> context = {});

  struct Step {
    const std::string* key = nullptr;
    std::size_t index = 0;
  };

  /// Adds location steps for the life of the object, while collecting.
  class Scope {
  public:
    Scope(Walker& walker, std::initializer_list<Step> schema_steps,
          std::initializer_list<Step> instance_steps = {});
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    Walker& walker_;
    std::size_t schema_size_;
    std::size_t instance_size_;
    bool active_;
  };

private:
  Path materialize(const std::vector<Step>& steps) const;
  void report_false(const Json& instance);

  Graph& graph_;
  ErrorSink* sink_;
  bool may_follow_;
  std::vector<Step> schema_path_;
  std::vector<Step> instance_path_;
  std::size_t depth_ = 0;
  // The instance of the innermost descent and how many descents in a row
  // stayed on it: only that count tells a reference cycle from a document
  // that is merely deep.
  const Json* depth_instance_ = nullptr;
  std::size_t same_instance_depth_ = 0;
};

inline Walker::Step key_step(const std::string& key) { return {&key, 0}; }
inline Walker::Step index_step(std::size_t index) { return {nullptr, index}; }

}  // namespace ravok_object_model::schemas::json_schema::detail
