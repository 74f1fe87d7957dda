#include "ravok_object_model/schemas/json_schema/validator.hpp"

#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/schemas/json_schema/schema_graph.hpp"
#include "ravok_object_model/schemas/json_schema/uri.hpp"

namespace ravok_object_model::schemas::json_schema {

Draft draft_for(const Json&) noexcept { return Draft::draft7; }

namespace detail {

class ValidatorImpl final : public Graph {
public:
  ValidatorImpl(std::shared_ptr<const Json> schema, ValidatorOptions options)
      : schema_(std::move(schema)), registry_(std::move(options.registry)) {
    if (!registry_) registry_ = std::make_shared<Registry>();
    root_address_ = split_fragment(options.base_uri).first;
    crawl(schema_, *schema_, root_address_, root_index_);
    root_ = &compile(*schema_, schema_base(root_address_, *schema_));
  }

  const Node& compile(const Json& schema, const std::string& base_uri) override {
    auto found = nodes_.find(&schema);
    if (found != nodes_.end()) return *found->second;
    auto node = std::make_unique<Node>();
    node->schema = &schema;
    node->base_uri = base_uri;
    if (schema.is_boolean()) {
      node->kind = schema.get<bool>() ? Node::Kind::accept_all : Node::Kind::reject_all;
    } else if (schema.is_object()) {
      node->kind = Node::Kind::keywords;
      compile_keywords(*this, *node);
    } else {
      throw SchemaError(core::py_literal(schema) + " is not a schema: a schema is an object or a boolean");
    }
    const Node& result = *node;
    nodes_.emplace(&schema, std::move(node));
    return result;
  }

  const Node& resolve(const std::string& ref, const std::string& base_uri) override {
    std::lock_guard lock(mutex_);
    std::string target = resolve_uri(base_uri, ref);
    auto [address, fragment] = split_fragment(target);
    Located at = locate(address, ref);
    if (!fragment.empty()) {
      if (fragment[0] == '/') {
        at = walk_pointer(at, percent_decode(fragment), ref, target);
      } else if (!find_anchor(address, fragment, at)) {
        throw UnresolvableReference("Unresolvable reference " + core::py_repr(ref) + ": no anchor " +
                                        core::py_repr(fragment) + " in " + core::py_repr(address),
                                    ref, target);
      }
    }
    return compile(*at.schema, at.base_uri);
  }

  const Node& root() const noexcept { return *root_; }
  const std::shared_ptr<const Json>& schema() const noexcept { return schema_; }
  const std::shared_ptr<Registry>& registry() const noexcept { return registry_; }

private:
  Located locate(const std::string& address, const std::string& ref) {
    if (address == root_address_) {
      return Located{schema_, schema_.get(), schema_base(root_address_, *schema_)};
    }
    auto id = root_index_.ids.find(address);
    if (id != root_index_.ids.end()) return id->second;
    return registry_->locate(address, ref);
  }

  bool find_anchor(const std::string& address, const std::string& name, Located& out) {
    auto found = root_index_.anchors.find(address + "#" + name);
    if (found != root_index_.anchors.end()) {
      out = found->second;
      return true;
    }
    return registry_->find_anchor(address, name, out);
  }

  std::shared_ptr<const Json> schema_;
  std::shared_ptr<Registry> registry_;
  std::string root_address_;
  Index root_index_;
  // Guards `nodes_` while references compile more of the graph lazily.
  std::mutex mutex_;
  std::unordered_map<const Json*, std::unique_ptr<Node>> nodes_;
  const Node* root_ = nullptr;
};

}  // namespace detail

namespace {

class CallbackSink final : public detail::ErrorSink {
public:
  explicit CallbackSink(const std::function<void(ValidationError)>& callback) : callback_(callback) {}
  void add(ValidationError error) override { callback_(std::move(error)); }

private:
  const std::function<void(ValidationError)>& callback_;
};

}  // namespace

Validator::Validator(Json schema, ValidatorOptions options)
    : Validator(std::make_shared<const Json>(std::move(schema)), std::move(options)) {}

Validator::Validator(std::shared_ptr<const Json> schema, ValidatorOptions options)
    : impl_(std::make_shared<detail::ValidatorImpl>(std::move(schema), std::move(options))) {}

Draft Validator::draft() const noexcept { return draft_for(*impl_->schema()); }

const Json& Validator::schema() const noexcept { return *impl_->schema(); }

const std::shared_ptr<Registry>& Validator::registry() const noexcept { return impl_->registry(); }

bool Validator::is_valid(const Json& instance) const {
  detail::Walker walker(*impl_, nullptr);
  return walker.descend(impl_->root(), instance);
}

void Validator::iter_errors(const Json& instance,
                            const std::function<void(ValidationError)>& on_error) const {
  // Most documents pass. A yes-or-no walk settles that without building
  // locations, in the cheap keyword order, and a document that passes it has
  // no errors to report. Anything else, a failure thrown on the way included,
  // is walked again in full, so errors and failures come as that walk meets
  // them.
  // That first walk follows no new reference, so it has no side effect: no
  // retrieval is asked twice.
  try {
    detail::Walker quick(*impl_, nullptr, false);
    if (quick.descend(impl_->root(), instance)) return;
  } catch (...) {
  }
  CallbackSink sink(on_error);
  detail::Walker walker(*impl_, &sink);
  walker.descend(impl_->root(), instance);
}

std::vector<ValidationError> Validator::errors(const Json& instance) const {
  std::vector<ValidationError> out;
  iter_errors(instance, [&](ValidationError error) { out.push_back(std::move(error)); });
  return out;
}

void Validator::resolve_all() const {
  std::unordered_set<const detail::Node*> seen;
  std::vector<const detail::Node*> pending{&impl_->root()};
  while (!pending.empty()) {
    const detail::Node* node = pending.back();
    pending.pop_back();
    if (!seen.insert(node).second) continue;
    for (const auto& keyword : node->keywords) {
      keyword->for_each_child(*impl_, [&](const detail::Node& child) {
        if (!seen.count(&child)) pending.push_back(&child);
      });
    }
  }
}

}  // namespace ravok_object_model::schemas::json_schema
