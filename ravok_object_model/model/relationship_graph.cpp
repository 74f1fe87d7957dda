#include "ravok_object_model/model/relationship_graph.hpp"

#include <deque>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model::model {

namespace {

constexpr std::string_view kTextFields[] = {"id", "from_table", "from_column", "to_table", "to_column"};

std::string required_text(const Json& record, std::string_view key) {
  const Json* value = core::find(record, key);
  if (value == nullptr) {
    throw core::TypeError("Relationship record is missing the field " + core::py_repr(key));
  }
  if (!value->is_string()) {
    throw core::TypeError("Relationship field " + core::py_repr(key) + " must be text, not " +
                          core::py_type_name(*value));
  }
  return value->get<std::string>();
}

}  // namespace

Relationship Relationship::from_record(const Json& record) {
  if (!record.is_object()) {
    throw core::TypeError("Relationship record must be an object, not " + core::py_type_name(record));
  }
  for (const auto& [key, value] : record.items()) {
    bool known = key == "is_active" || key == "to_cardinality";
    for (std::string_view field : kTextFields) known = known || key == field;
    if (!known) throw core::TypeError("Relationship has no field " + core::py_repr(key));
  }
  Relationship relationship{required_text(record, "id"), required_text(record, "from_table"),
                            required_text(record, "from_column"), required_text(record, "to_table"),
                            required_text(record, "to_column")};
  if (const Json* active = core::find(record, "is_active")) {
    if (!active->is_boolean()) {
      throw core::TypeError("Relationship field 'is_active' must be a bool, not " +
                            core::py_type_name(*active));
    }
    relationship.is_active = active->get<bool>();
  }
  if (core::find(record, "to_cardinality") != nullptr) {
    relationship.to_cardinality = required_text(record, "to_cardinality");
  }
  return relationship;
}

std::string Relationship::to_string() const {
  return "Relationship(" + from_table + " -> " + to_table + (is_active ? "" : " (inactive)") + ")";
}

void RelationshipGraph::Adjacency::add_edge(const std::string& a, const std::string& b) {
  for (const std::string* table : {&a, &b}) {
    if (neighbours.find(*table) == neighbours.end()) {
      order.push_back(*table);
      neighbours.emplace(*table, std::set<std::string, std::less<>>{});
    }
  }
  neighbours.find(a)->second.insert(b);
  neighbours.find(b)->second.insert(a);
}

void RelationshipGraph::add_relationship(Relationship relationship) {
  (relationship.is_active ? active_ : inactive_).add_edge(relationship.from_table, relationship.to_table);
  relationships_.push_back(std::move(relationship));
}

RelationshipGraph::Adjacency RelationshipGraph::combined_adjacency() const {
  Adjacency combined = active_;
  for (const std::string& table : inactive_.order) {
    for (const std::string& neighbour : inactive_.neighbours.find(table)->second) {
      combined.add_edge(table, neighbour);
    }
  }
  return combined;
}

std::optional<std::vector<std::string>> RelationshipGraph::find_path_bfs(std::string_view start,
                                                                         std::string_view end,
                                                                         const Adjacency& adjacency) {
  if (adjacency.neighbours.find(start) == adjacency.neighbours.end()) return std::nullopt;
  std::deque<std::pair<std::string, std::vector<std::string>>> queue;
  queue.emplace_back(std::string(start), std::vector<std::string>{std::string(start)});
  std::set<std::string, std::less<>> visited{std::string(start)};
  while (!queue.empty()) {
    auto [current, path] = std::move(queue.front());
    queue.pop_front();
    auto found = adjacency.neighbours.find(current);
    if (found == adjacency.neighbours.end()) continue;
    for (const std::string& neighbour : found->second) {
      if (neighbour == end) {
        path.push_back(neighbour);
        return path;
      }
      if (visited.insert(neighbour).second) {
        std::vector<std::string> longer = path;
        longer.push_back(neighbour);
        queue.emplace_back(neighbour, std::move(longer));
      }
    }
  }
  return std::nullopt;
}

bool RelationshipGraph::has_path(std::string_view table_a, std::string_view table_b) const {
  return table_a == table_b || find_path_bfs(table_a, table_b, active_).has_value();
}

bool RelationshipGraph::has_inactive_path(std::string_view table_a, std::string_view table_b) const {
  return table_a == table_b || find_path_bfs(table_a, table_b, combined_adjacency()).has_value();
}

std::optional<std::vector<std::string>> RelationshipGraph::find_path(std::string_view start,
                                                                     std::string_view end) const {
  if (start == end) return std::vector<std::string>{std::string(start)};
  return find_path_bfs(start, end, active_);
}

std::pair<bool, bool> RelationshipGraph::check_path_status(std::string_view table_a,
                                                           std::string_view table_b) const {
  if (has_path(table_a, table_b)) return {true, false};
  return {false, has_inactive_path(table_a, table_b)};
}

std::vector<std::pair<std::string, std::string>> RelationshipGraph::get_unrelated_tables(
    const std::vector<std::string>& tables) const {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    for (std::size_t j = i + 1; j < tables.size(); ++j) {
      if (!has_path(tables[i], tables[j])) pairs.emplace_back(tables[i], tables[j]);
    }
  }
  return pairs;
}

std::vector<Relationship> RelationshipGraph::active_relationships() const {
  std::vector<Relationship> out;
  for (const Relationship& r : relationships_) {
    if (r.is_active) out.push_back(r);
  }
  return out;
}

std::vector<Relationship> RelationshipGraph::inactive_relationships() const {
  std::vector<Relationship> out;
  for (const Relationship& r : relationships_) {
    if (!r.is_active) out.push_back(r);
  }
  return out;
}

std::string RelationshipGraph::to_string() const {
  std::size_t active = 0;
  for (const Relationship& r : relationships_) active += r.is_active ? 1 : 0;
  return "RelationshipGraph(tables=" + std::to_string(active_.order.size()) +
         ", relationships=" + std::to_string(relationships_.size()) + ", active=" + std::to_string(active) +
         ")";
}

}  // namespace ravok_object_model::model
