#pragma once
// Which tables of a semantic model are joined by its relationships, and by
// which chain. Only active relationships make a join path; inactive ones are
// kept apart so a caller can tell "no path" from "joined only through an
// inactive relationship" (usable in DAX through USERELATIONSHIP). Table names
// compare exactly: names that differ in case are different tables.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::model {

/// One relationship between two tables; values are stored unchecked.
struct Relationship {
  std::string id;
  std::string from_table;  // the many side
  std::string from_column;
  std::string to_table;  // the one side
  std::string to_column;
  bool is_active = true;
  std::string to_cardinality = "one";

  /// From a relationship record (see tmdl_relationships.hpp), key by key.
  /// A missing text field, a value of the wrong kind or an unknown key raises
  /// TypeError naming it.
  static Relationship from_record(const Json& record);

  /// `to_cardinality` is exactly "many".
  bool is_many_to_many() const { return to_cardinality == "many"; }

  /// "Relationship(<from> -> <to>)", with " (inactive)" before the ")" for an
  /// inactive one.
  std::string to_string() const;

  bool operator==(const Relationship&) const = default;
};

class RelationshipGraph {
 public:
  RelationshipGraph() = default;

  void add_relationship(Relationship relationship);

  /// Joined through active relationships; true for two equal names.
  bool has_path(std::string_view table_a, std::string_view table_b) const;
  /// Joined through relationships of either kind; true for two equal names.
  bool has_inactive_path(std::string_view table_a, std::string_view table_b) const;
  /// A shortest chain of tables from `start` to `end` (both included) over
  /// active relationships, or nullopt. Neighbours are tried in name order.
  std::optional<std::vector<std::string>> find_path(std::string_view start, std::string_view end) const;
  /// (has an active path, has a path only through an inactive one); never
  /// (true, true).
  std::pair<bool, bool> check_path_status(std::string_view table_a, std::string_view table_b) const;
  /// Every pair (earlier, later) of `tables`, in their order, with no active
  /// path between them.
  std::vector<std::pair<std::string, std::string>> get_unrelated_tables(
      const std::vector<std::string>& tables) const;

  /// Copies of the records, in the order added (repeats kept).
  std::vector<Relationship> relationships() const { return relationships_; }
  std::vector<Relationship> active_relationships() const;
  std::vector<Relationship> inactive_relationships() const;
  /// Tables with at least one active relationship, in order of first
  /// appearance (from table before to table).
  std::vector<std::string> tables() const { return active_.order; }

  /// "RelationshipGraph(tables=N, relationships=N, active=N)".
  std::string to_string() const;

 private:
  struct Adjacency {
    std::vector<std::string> order;
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> neighbours;
    void add_edge(const std::string& a, const std::string& b);
  };

  Adjacency combined_adjacency() const;
  static std::optional<std::vector<std::string>> find_path_bfs(std::string_view start, std::string_view end,
                                                               const Adjacency& adjacency);

  Adjacency active_;
  Adjacency inactive_;
  std::vector<Relationship> relationships_;
};

}  // namespace ravok_object_model::model
