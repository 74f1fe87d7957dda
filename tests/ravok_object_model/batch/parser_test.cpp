#include "ravok_object_model/batch/parser.hpp"

#include <gtest/gtest.h>

#include "batch_test_support.hpp"
#include "ravok_object_model/batch/interpolation.hpp"
#include "ravok_object_model/batch/planner.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "support/test_support.hpp"

namespace ravok_object_model::batch {
namespace {

using ravok_batch_test::j;
using ravok_batch_test::thrown_message;

// ---- field checks -----------------------------------------------------------------

TEST(BatchFieldChecks, AcceptAndNormalise) {
  Json word = "  word \t";
  EXPECT_EQ(_ensure_str(&word, "f"), "word");
  Json zero = 0, negative = -3;
  EXPECT_EQ(_ensure_int(&zero, "f"), 0);
  EXPECT_EQ(_ensure_int(&negative, "f"), -3);
  Json yes = true;
  EXPECT_TRUE(_ensure_bool(&yes, "f"));
  Json one = "one", list = j(R"([" a ", "b"])"), empty = Json::array();
  EXPECT_EQ(_ensure_string_list(&one, "f"), (std::vector<std::string>{"one"}));
  EXPECT_EQ(_ensure_string_list(&list, "f"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(_ensure_string_list(&empty, "f").empty());
  Json object = Json::object();
  EXPECT_EQ(&_ensure_dict(&object, "f"), &object);
}

TEST(BatchFieldChecks, RefusalsNameTheField) {
  struct Case {
    const char* check;
    const char* value;  // JSON; nullptr for an absent value
    const char* message;
  };
  const Case cases[] = {
      {"int", "true", "'f' must be an integer"},
      {"int", "5.0", "'f' must be an integer"},
      {"int", R"("5")", "'f' must be an integer"},
      {"int", "18446744073709551615", "'f' must be an integer"},
      {"str", R"("   ")", "'f' must be a non-empty string"},
      {"str", R"("")", "'f' must be a non-empty string"},
      {"str", "null", "'f' must be a non-empty string"},
      {"str", nullptr, "'f' must be a non-empty string"},
      {"bool", "null", "'f' must be a boolean"},
      {"bool", "0", "'f' must be a boolean"},
      {"bool", "1", "'f' must be a boolean"},
      {"dict", "[]", "'f' must be an object"},
      {"dict", nullptr, "'f' must be an object"},
      {"list", R"(["a", " "])", "'f[1]' must be a non-empty string"},
      {"list", "3", "'f' must be a string or list of strings"},
      {"list", "null", "'f' must be a string or list of strings"},
      {"list", "{}", "'f' must be a string or list of strings"},
  };
  for (const auto& c : cases) {
    std::optional<Json> value;
    if (c.value) value = j(c.value);
    const Json* ptr = value ? &*value : nullptr;
    std::string check = c.check;
    std::string got = thrown_message<BatchValidationError>([&] {
      if (check == "int") _ensure_int(ptr, "f");
      if (check == "str") _ensure_str(ptr, "f");
      if (check == "bool") _ensure_bool(ptr, "f");
      if (check == "dict") _ensure_dict(ptr, "f");
      if (check == "list") _ensure_string_list(ptr, "f");
    });
    EXPECT_EQ(got, c.message) << c.check << " " << (c.value ? c.value : "<absent>");
  }
  EXPECT_TRUE((std::is_base_of_v<core::ValueError, BatchValidationError>));
}

// ---- documents --------------------------------------------------------------------

// A one-step document around `step` (a JSON object text) at position 0, or at
// position 1 after a valid step when `second` is set.
std::string with_step(const std::string& step, bool second = false) {
  std::string first = second ? R"({"id": "s0", "op": "remove"}, )" : "";
  return R"({"version": 2, "name": "n", "steps": [)" + first + step + "]}";
}

std::string where(const std::string& tree) { return with_step(R"({"id": "s1", "op": "remove", "where": )" + tree + "}"); }
std::string expect(const std::string& tree) { return with_step(R"({"id": "s1", "op": "remove", "expect": )" + tree + "}"); }

struct Refusal {
  std::string document;
  std::string message;
};

TEST(BatchParser, RefusesWithTheFirstProblemAndItsPlace) {
  const std::string A = R"({"field": "x", "op": "eq", "value": 1})";
  const std::string valid_ops =
      "align, annotation_remove, annotation_set, assert, audit, backup, bind, bookmark_create, bookmark_update, cf, "
      "clear_formatting, clone_page, clone_visual, create_visual, distribute, field_replace, filter_add, "
      "filter_remove, filter_set_hidden, filter_set_locked, filter_update, format_copy, layout_grid, measure_add, "
      "measure_remove, measure_rename, measure_update, move, page_background, page_set_drillthrough, "
      "page_set_tooltip, preset, remove, rename, resize, set, theme_apply, theme_set_colors, validate_report, zorder";
  const Refusal cases[] = {
      // document
      {"[]", "'spec' must be an object"},
      {R"({"zeta": 1, "alpha": 2, "version": 3})", "Unsupported top-level field(s): alpha, zeta"},
      {R"({"name": "n", "steps": [{}]})", "Unsupported spec version 'None'. Expected 2"},
      {R"({"version": null, "name": "n"})", "Unsupported spec version 'None'. Expected 2"},
      {R"({"version": "2", "name": "n"})", "Unsupported spec version '2'. Expected 2"},
      {R"({"version": true, "name": "n"})", "Unsupported spec version 'True'. Expected 2"},
      {R"({"version": 2.5, "name": "n"})", "Unsupported spec version '2.5'. Expected 2"},
      {R"({"version": 2, "name": "n", "steps": []})", "'steps' must be a non-empty list"},
      {R"({"version": 2, "name": "n", "steps": {}})", "'steps' must be a non-empty list"},
      {R"({"version": 2, "steps": [{}]})", "'name' must be a non-empty string"},
      {R"({"version": 2, "name": "   ", "steps": [{}]})", "'name' must be a non-empty string"},
      {R"({"version": 2, "name": "n", "root": "", "steps": [{}]})", "'root' must be a non-empty string"},
      {R"({"version": 2, "name": "n", "stop_on_error": null, "steps": [{}]})", "'stop_on_error' must be a boolean"},
      {R"({"version": 2, "name": "n", "defaults": [], "steps": [{}]})", "'defaults' must be an object"},
      {R"({"version": 2, "name": "n", "defaults": {"max_targets": 5.0}, "steps": [{}]})",
       "'defaults.max_targets' must be an integer"},
      {R"({"version": 2, "name": "n", "defaults": {"max_targets": true}, "steps": [{}]})",
       "'defaults.max_targets' must be an integer"},
      {R"({"version": 2, "name": "n", "defaults": {"limit": 1}, "steps": [{}]})", "Unsupported defaults field(s): limit"},
      {R"({"version": 2, "name": "n", "defaults": {"where": null}, "steps": [{}]})", "'defaults.where' must be an object"},
      {R"({"version": 2, "name": "n", "defaults": {"require_plan_hash": 1}, "steps": [{}]})",
       "'defaults.require_plan_hash' must be a boolean"},
      // steps
      {R"({"version": 2, "name": "n", "steps": [3]})", "'steps[0]' must be an object"},
      {with_step(R"({"op": "remove"})"), "'steps[0].id' must be a non-empty string"},
      {with_step(R"({"id": "s1"})"), "'steps[0].op' must be a non-empty string"},
      {with_step(R"({"id": "s1", "op": "mv"})"), "Unsupported op 'mv' in step 's1'. Valid: " + valid_ops},
      {with_step(R"({"id": "s1", "op": "set", "set": {}, "x": 1})"), "Unsupported field(s) in step 's1': x"},
      {with_step(R"({"id": "s1", "op": "remove", "b": 1, "a": 2})"), "Unsupported field(s) in step 's1': a, b"},
      {with_step(R"({"id": "s1", "op": "measure_add", "name": "m", "expression": "1"})"),
       "Step 's1' requires field(s): data_type, table"},
      {with_step(R"({"id": "s1", "op": "move"})"), "Step 's1' requires at least one of: dx, dy, x, y"},
      {with_step(R"({"id": "s1", "op": "move", "x": 1, "dy": 2})"),
       "Step 's1' cannot mix absolute and delta modes for 'move'"},
      {with_step(R"({"id": "s1", "op": "resize", "dwidth": 1, "height": 2})"),
       "Step 's1' cannot mix absolute and delta modes for 'resize'"},
      {with_step(R"({"id": "s1", "op": "page_background"})"), "Step 's1' requires at least one of: clear, source"},
      {with_step(R"({"id": "s1", "op": "page_background", "source": "a.png", "clear": true})"),
       "Step 's1' cannot mix source and clear for 'page_background'"},
      {with_step(R"({"id": "s1", "op": "remove", "select": ["a", " "]})"), "'steps[0].select[1]' must be a non-empty string"},
      {with_step(R"({"id": "s1", "op": "remove", "select": 3})"), "'steps[0].select' must be a string or list of strings"},
      {with_step(R"({"id": "s1", "op": "remove", "exclude": [1]})"), "'steps[0].exclude[0]' must be a non-empty string"},
      {with_step(R"({"id": "s1", "op": "remove", "max_targets": "3"})"), "'steps[0].max_targets' must be an integer"},
      {with_step(R"({"id": "s1", "op": "remove", "continue_on_error": null})"),
       "'steps[0].continue_on_error' must be a boolean"},
      {with_step(R"({"id": "s1", "op": "assert"})"), "Step 's1' requires field(s): assert"},
      {with_step(R"({"id": "s1", "op": "assert", "assert": null})"), "'steps[0].assert' must be an object"},
      {with_step(R"({"id": "s1", "op": "assert", "assert": {"field": "x", "op": "eq", "value": 1}})"),
       "Unsupported assertion field(s) in 'steps[0].assert': field, value"},
      // predicate trees
      {where("null"), "'steps[0].where' must be an object"},
      {where("[]"), "'steps[0].where' must be an object"},
      {where(R"({"all": []})"), "'steps[0].where.all' must be a non-empty list"},
      {where(R"({"any": {}})"), "'steps[0].where.any' must be a non-empty list"},
      {where(R"({"not": [)" + A + "]}"), "'steps[0].where.not' must be an object"},
      {where(R"({"all": [null]})"), "'steps[0].where.all[0]' must be an object"},
      {where(R"({"all": [)" + A + R"(], "field": "x"})"), "'steps[0].where' cannot mix boolean tree keys with leaf fields"},
      {where(R"({"any": [)" + A + R"(], "note": 1})"), "'steps[0].where' cannot mix boolean tree keys with leaf fields"},
      {where("{}"), "'steps[0].where.field' must be a non-empty string"},
      {where(R"({"field": "raw", "op": "eq", "value": "x"})"), "Unsupported selector field 'raw' in 'steps[0].where'"},
      {where(R"({"field": "x", "op": "EQ", "value": 1})"), "Unsupported selector operator 'EQ' in 'steps[0].where'"},
      {where(R"({"field": "x", "value": 1})"), "'steps[0].where.op' must be a non-empty string"},
      {where(R"({"field": "x", "op": "gt"})"), "'steps[0].where.value' is required for operator 'gt'"},
      {where(R"({"field": "width", "op": "between", "value": [100]})"),
       "'steps[0].where.value' must be a two-item list for operator 'between'"},
      {where(R"({"field": "visual_type", "op": "in", "value": "card"})"),
       "'steps[0].where.value' must be a list for operator 'in'"},
      {where(R"({"field": "visual_type", "op": "not_in", "value": null})"),
       "'steps[0].where.value' must be a list for operator 'not_in'"},
      {where(R"({"field": "x", "op": "eq", "value": 1, "left": 1})"),
       "Unsupported predicate field(s) in 'steps[0].where': left"},
      {R"({"version": 2, "name": "n", "steps": [{"id": "a", "op": "remove"}, {"id": "b", "op": "remove"},
          {"id": "c", "op": "remove", "where": {"all": [)" + A + R"(, {"not": {"field": 3}}]}}]})",
       "'steps[2].where.all[1].not.field' must be a non-empty string"},
      // assertion trees
      {expect("{}"), "'steps[0].expect.op' must be a non-empty string"},
      {expect(R"({"left": 1, "op": "eq", "right": 1, "note": "x"})"),
       "Unsupported assertion field(s) in 'steps[0].expect': note"},
      {expect(R"({"op": "eq", "right": 1})"), "'steps[0].expect.left' is required"},
      {expect(R"({"left": 1, "op": "matches", "right": 1})"),
       "Unsupported assertion operator 'matches' in 'steps[0].expect'"},
      {expect(R"({"left": 1, "op": "gte"})"), "'steps[0].expect.right' is required for operator 'gte'"},
      {expect(R"({"any": [{"left": 1, "op": "eq", "right": 1}, {"left": 1, "op": "in", "right": 1}]})"),
       "'steps[0].expect.any[1].right' must be a list for operator 'in'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(thrown_message<BatchValidationError>([&] { parse_batch_spec(j(c.document)); }), c.message) << c.document;
  }
}

TEST(BatchParser, AcceptsAndNormalises) {
  BatchSpec spec = parse_batch_spec(j(R"({"version": 2.0, "name": "  demo ", "root": null, "defaults": {},
      "steps": [
        {"id": " s1 ", "op": " move ", "select": "A.Report/*", "x": 10},
        {"id": "s1", "op": "remove", "where": {"field": " visual_type ", "op": " eq ", "value": "card"}},
        {"id": "s3", "op": "remove", "where": {"all": [{"field": "x", "op": "gt", "value": 1}],
                                               "any": [{"field": "nope"}]}},
        {"id": "s4", "op": "remove", "where": {"field": "has_bindings", "op": "is_true", "value": "anything"},
         "max_targets": -1, "continue_on_error": false, "select": []},
        {"id": "s5", "op": "assert", "assert": {"left": "${steps.s1.status}", "op": "is_true"},
         "expect": {"left": "${step.target_count}", "op": "gte", "right": 1}}
      ]})"));
  EXPECT_EQ(spec.version, 2);
  EXPECT_EQ(spec.name, "demo");
  EXPECT_FALSE(spec.root);
  EXPECT_TRUE(spec.stop_on_error);
  EXPECT_EQ(spec.defaults, BatchDefaults{});
  ASSERT_EQ(spec.steps.size(), 5u);
  EXPECT_EQ(spec.steps[0].step_id, "s1");
  EXPECT_EQ(spec.steps[0].op, "move");
  EXPECT_EQ(spec.steps[0].select, (std::vector<std::string>{"A.Report/*"}));
  EXPECT_EQ(spec.steps[0].config.dump(), R"({"x":10})");
  EXPECT_EQ(spec.steps[1].where->leaf, (SelectorPredicate{.field = "visual_type", .op = "eq", .value = "card"}));
  // The first boolean key defines the node; the invalid "any" is never read.
  ASSERT_TRUE(spec.steps[2].where->all);
  EXPECT_FALSE(spec.steps[2].where->any);
  EXPECT_EQ(spec.steps[3].where->leaf->value, "anything");
  EXPECT_EQ(spec.steps[3].max_targets, -1);
  EXPECT_EQ(spec.steps[3].continue_on_error, false);
  EXPECT_EQ(spec.steps[4].config.dump(), R"({"assert":{"left":"${steps.s1.status}","op":"is_true","right":null}})");
  EXPECT_EQ(spec.steps[4].expect->to_dict().dump(), R"({"left":"${step.target_count}","op":"gte","right":1})");
  EXPECT_FALSE(spec.steps[1].where->all);
  // Op fields pass the parser as written, null included; the schema judges them.
  BatchStep step = _parse_step(3, j(R"({"id": "s6", "op": "set", "set": null})"));
  EXPECT_EQ(step.config.dump(), R"({"set":null})");
  EXPECT_EQ(step.to_dict().dump(), R"({"id":"s6","op":"set"})");
}

TEST(BatchParser, DefaultsAreRead) {
  BatchSpec spec = parse_batch_spec(j(R"({"version": 2, "name": "n", "stop_on_error": false,
      "defaults": {"select": " A.Report ", "where": {"field": "path_type", "op": "eq", "value": "Visual"},
                   "max_targets": 5, "require_plan_hash": true},
      "steps": [{"id": "a", "op": "remove"}]})"));
  EXPECT_FALSE(spec.stop_on_error);
  EXPECT_EQ(spec.defaults.select, (std::vector<std::string>{"A.Report"}));
  EXPECT_EQ(spec.defaults.max_targets, 5);
  EXPECT_TRUE(spec.defaults.require_plan_hash);
  EXPECT_EQ(spec.defaults.where->leaf->field, "path_type");
  EXPECT_EQ(parse_batch_spec(j(R"({"version": 2, "name": "n", "defaults": null, "steps": [{"id": "a", "op": "remove"}]})"))
                .defaults,
            BatchDefaults{});
}

// ---- schema -----------------------------------------------------------------------

TEST(BatchParser, SchemaIsAppliedLast) {
  const Refusal cases[] = {
      {with_step(R"({"id": "s1", "op": "move", "x": true})", true),
       "Schema validation failed at 'steps[1].x': True is not of type 'number', 'string'"},
      {with_step(R"({"id": "s1", "op": "move", "dx": "left"})", true),
       R"(Schema validation failed at 'steps[1].dx': 'left' does not match '^\\s*[-+]?[0-9]+\\s*$|\\$\\{[^}]+\\}')"},
      {with_step(R"({"id": "s1", "op": "align", "mode": "middle"})"),
       "Schema validation failed at 'steps[0].mode': 'middle' is not one of ['left', 'right', 'top', 'bottom', "
       "'center_x', 'center_y']"},
      {with_step(R"({"id": "s1", "op": "set", "set": null})"),
       "Schema validation failed at 'steps[0].set': None is not of type 'object'"},
      {with_step(R"({"id": "s1", "op": "create_visual", "visual_type": "card", "bindings": [{"field": "T.c"}]})"),
       "Schema validation failed at 'steps[0].bindings[0]': 'role' is a required property"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(thrown_message<BatchValidationError>([&] { parse_batch_spec(j(c.document)); }), c.message) << c.document;
  }
  // References and integer texts stand in for numbers.
  EXPECT_NO_THROW(parse_batch_spec(j(with_step(R"({"id": "r", "op": "resize", "width": "${steps.copy.result.w}"})"))));
  EXPECT_NO_THROW(parse_batch_spec(j(with_step(R"({"id": "r", "op": "move", "dx": " 40 ", "dy": -3.5})"))));
}

TEST(BatchParser, FormatsSchemaPaths) {
  using schemas::json_schema::Path;
  EXPECT_EQ(_format_schema_path(Path{}), "spec");
  EXPECT_EQ(_format_schema_path(Path{std::string("steps"), std::size_t{2}, std::string("select"), std::size_t{0}}),
            "steps[2].select[0]");
  EXPECT_EQ(_format_schema_path(Path{std::string("defaults"), std::string("where")}), "defaults.where");
  EXPECT_EQ(_format_schema_path(Path{std::size_t{1}, std::size_t{2}, std::string("a")}), "[1][2].a");
}

TEST(BatchParser, BestMatchPrefersHighErrorsAndDescendsIntoCombinators) {
  using schemas::json_schema::ValidationError;
  using schemas::json_schema::Path;
  ValidationError deep{.message = "deep", .keyword = "type", .instance_path = Path{std::string("a"), std::string("b")}};
  ValidationError high{.message = "high", .keyword = "type", .instance_path = Path{std::string("a")}};
  ValidationError inner_short{.message = "inner short", .keyword = "type", .instance_path = Path{std::string("c")}};
  ValidationError inner_long{.message = "inner long", .keyword = "const",
                             .instance_path = Path{std::string("c"), std::string("d")}};
  ValidationError any_of{.message = "any", .keyword = "anyOf", .instance_path = Path{std::string("c")},
                         .context = {inner_short, inner_long}};
  ValidationError other{.message = "other", .keyword = "required", .instance_path = Path{std::string("e")}};

  EXPECT_FALSE(best_match({}));
  EXPECT_EQ(best_match({deep, high})->message, "high");
  EXPECT_EQ(best_match({any_of, other})->message, "other");
  EXPECT_EQ(best_match({any_of})->message, "inner long");
  EXPECT_EQ(best_match({deep, any_of})->message, "inner long");
  ValidationError root{.message = "root", .keyword = "required", .instance_path = Path{}};
  EXPECT_EQ(best_match({any_of, root})->message, "root");
}

TEST(BatchParser, SchemaFailureAtTheDocumentRoot) {
  // Every parser check passes; only the packaged schema can refuse this one.
  ravok_test::TempDir dir;
  ravok_test::ScopedEnv env;
  std::filesystem::create_directories(dir / "schemas/batch/v2");
  ravok_test::write_file(dir / "schemas/batch/v2/schema.json", R"({"required": ["root"]})");
  env.set("RAVOK_DATA_DIR", dir.path().string());
  EXPECT_EQ(thrown_message<BatchValidationError>([] { parse_batch_spec(j(with_step(R"({"id": "a", "op": "remove"})"))); }),
            "Schema validation failed: 'root' is a required property");
  // The validator hands over the alternatives of a failed anyOf; the deepest one is reported.
  ravok_test::write_file(dir / "schemas/batch/v2/schema.json", R"({"properties": {"steps": {"items": {"anyOf": [
      {"type": "string"}, {"properties": {"id": {"const": "zz"}}}]}}}})");
  EXPECT_EQ(thrown_message<BatchValidationError>([] { parse_batch_spec(j(with_step(R"({"id": "a", "op": "remove"})"))); }),
            "Schema validation failed at 'steps[0].id': 'zz' was expected");
  // A missing schema is no batch validation error.
  std::filesystem::remove(dir / "schemas/batch/v2/schema.json");
  EXPECT_THROW(parse_batch_spec(j(with_step(R"({"id": "a", "op": "remove"})"))), core::FileNotFoundError);
}

// ---- schema and examples ----------------------------------------------------------

TEST(BatchData, SchemaLoads) {
  Json schema = load_batch_schema();
  EXPECT_EQ(schema["$schema"], "http://json-schema.org/draft-07/schema#");
  EXPECT_EQ(load_batch_schema(2), schema);
  EXPECT_EQ(thrown_message<BatchValidationError>([] { load_batch_schema(3); }),
            "Unsupported batch schema version '3'. Expected 2");
}

TEST(BatchData, ExamplesListLoadAndParse) {
  std::vector<std::string> names = list_batch_examples();
  EXPECT_EQ(names, (std::vector<std::string>{"audit-report", "brand-format", "field-measures", "report-polish"}));
  for (const auto& name : names) {
    Json example = load_batch_example(name);
    EXPECT_NO_THROW(parse_batch_spec(example)) << name;
  }
  for (const char* name : {"nope", "../schema", "..\\schema", "examples/audit-report"}) {
    EXPECT_EQ(thrown_message<BatchValidationError>([&] { load_batch_example(name); }),
              std::string("Unknown batch example: ") + name);
  }
  try {
    load_batch_example("nope");
  } catch (const BatchValidationError& e) {
    EXPECT_TRUE(e.cause());
  }
}

TEST(BatchData, ExamplesFolderRules) {
  ravok_test::TempDir dir;
  ravok_test::ScopedEnv env;
  std::filesystem::path examples = dir / "schemas/batch/v2/examples";
  std::filesystem::create_directories(examples);
  for (const char* file : {"b.json", "a.json", "notes.txt", "C.JSON"}) ravok_test::write_file(examples / file, "{\"x\": 1}");
  ravok_test::write_file(examples / "broken.json", R"({"version": 3})");
  env.set("RAVOK_DATA_DIR", dir.path().string());
  EXPECT_EQ(list_batch_examples(), (std::vector<std::string>{"a", "b", "broken"}));
  // Returned as stored, without parsing it as a specification.
  EXPECT_EQ(load_batch_example("broken").dump(), R"({"version":3})");
  std::filesystem::remove_all(examples);
  EXPECT_THROW(list_batch_examples(), core::FileNotFoundError);
}

// One specification that uses all 40 ops with all of their fields.
TEST(BatchParser, EveryOpWithEveryField) {
  const Json values = j(R"({
    "message": "m", "fields": true, "qa": false, "schema": true, "strict_fields": false, "strict_qa": false,
    "structure": true, "set": {"title.show": true}, "add": ["Values:Sales.Revenue"], "clear": "Values",
    "field_type": "Measure", "remove": "Values:Sales.Revenue", "copy_from": "A.Report/P.Page/v.Visual",
    "measure": "dataPoint.fill Sales.Color", "remove_all": true, "set_color": "dataPoint.fill min=#000000",
    "target_field": "Sales.Region", "theme_colors": "dataPoint.fill", "to_measure": "dataPoint.fill",
    "keep_cf": true, "only_containers": false, "only_objects": false, "name": "n", "force": true,
    "new_name": "copy", "source": "s", "summary": true, "dx": 1, "dy": 2, "x": 3, "y": 4, "dheight": 5,
    "dwidth": 6, "height": 70, "width": 80, "mode": "left", "axis": "x", "cell_height": 10, "cell_width": 10,
    "columns": 2, "gutter_x": 0, "gutter_y": 0, "order": "name", "start_x": 0, "start_y": 0, "action": "back",
    "bindings": [{"field": "Sales.Revenue", "role": "Values", "field_type": "Measure"}],
    "format": {"title.text": "t"}, "title": "t", "visual_type": "card",
    "filter": {"field": {"entity": "Sales", "property": "Region"}, "values": ["West"]},
    "display_name": "d", "filter_name": "f", "hidden": true, "locked": false, "captures_current_page": true,
    "captures_data": false, "captures_display": true, "target_visual_names": ["v"], "bookmark_name": "b",
    "value": {"any": "thing"}, "from": "Sales.Profit", "is_extension": false, "to": "Sales.Margin",
    "data_category": "WebUrl", "data_type": "Double", "description": "d", "display_folder": "KPIs",
    "expression": "1", "format_string": "0.0", "table": "Sales", "old_name": "old", "scaling": "Fill",
    "transparency": 50, "cross_report": true, "fields_list": [{"entity": "Sales", "property": "Region"}],
    "theme_name": "Brand", "colors": {"good": "#00FF00"}, "data_colors": ["#112233"], "data_colors_limit": 8,
    "exclude_containers": ["title"], "include_containers": null, "include_title_text": true,
    "assert": {"all": [{"left": "${steps.backup.status}", "op": "eq", "right": "ok"}]}
  })");
  Json steps = Json::array();
  for (const auto& spec : op_table()) {
    Json step{{"id", spec.op}, {"op", spec.op}};
    for (auto field : spec.fields) {
      std::string key(field);
      // The absolute and delta forms, and source and clear, are exclusive.
      if ((spec.op == "move" && (key == "x" || key == "y")) || (spec.op == "resize" && (key == "width" || key == "height")) ||
          (spec.op == "page_background" && key == "clear")) {
        continue;
      }
      if (key == "fields" && spec.op == "page_set_drillthrough") {
        step[key] = *core::find(values, "fields_list");
      } else if (key == "mode" && spec.op == "distribute") {
        step[key] = "space_between";
      } else {
        const Json* value = core::find(values, key);
        ASSERT_TRUE(value) << key;
        step[key] = *value;
      }
    }
    steps.push_back(std::move(step));
  }
  Json doc{{"version", 2}, {"name", "all ops"}, {"root", "."}, {"steps", steps}};
  ASSERT_EQ(op_table().size(), 40u);
  BatchSpec spec = parse_batch_spec(doc);
  ASSERT_EQ(spec.steps.size(), 40u);
  for (std::size_t i = 0; i < spec.steps.size(); ++i) {
    Json expected_config = steps[i];
    expected_config.erase("id");
    expected_config.erase("op");
    if (spec.steps[i].op == "assert") continue;
    EXPECT_TRUE(core::json_equal(spec.steps[i].config, expected_config)) << spec.steps[i].op;
  }
  // The other forms of move, resize and page_background.
  EXPECT_NO_THROW(parse_batch_spec(j(with_step(R"({"id": "a", "op": "move", "x": 1, "y": 2})"))));
  EXPECT_NO_THROW(parse_batch_spec(j(with_step(R"({"id": "a", "op": "resize", "width": 1, "height": 2})"))));
  EXPECT_NO_THROW(parse_batch_spec(j(with_step(R"({"id": "a", "op": "page_background", "clear": true})"))));
}

}  // namespace
}  // namespace ravok_object_model::batch

namespace ravok_object_model::batch {
namespace {

// Deep documents, as deep as the reader admits, pass through every recursive
// walk of the batch code without exhausting the stack.
TEST(BatchParser, DeepDocuments) {
  const int depth = 4900;
  std::string nested = std::string(depth, '[') + std::string(depth, ']');
  std::string not_chain;
  for (int i = 0; i < 2400; ++i) not_chain += R"({"not": )";
  not_chain += R"({"field": "x", "op": "eq", "value": 1})" + std::string(2400, '}');
  Json doc = j(R"({"version": 2, "name": "n", "steps": [{"id": "a", "op": "set", "set": {"v": )" + nested +
               R"(}, "where": )" + not_chain + "}]}");
  BatchSpec spec = parse_batch_spec(doc);
  EXPECT_EQ(spec.steps[0].to_dict()["set"]["v"].dump().size(), static_cast<std::size_t>(2 * depth));
  EXPECT_EQ(_normalize_value(spec)["steps"][0]["config"]["set"]["v"].dump().size(), static_cast<std::size_t>(2 * depth));
  Json context = Json::object();
  EXPECT_EQ(interpolate_value(spec.steps[0].config, context), spec.steps[0].config);
  EXPECT_TRUE(referenced_step_ids(spec.steps[0].config).empty());
  Json form = spec.steps[0].where->to_dict();
  EXPECT_EQ(*_parse_selector_tree(&form, "where"), *spec.steps[0].where);
  EXPECT_FALSE(_evaluate_target_predicate({.raw = "A.Report", .path_type = "Report"}, &*spec.steps[0].where));
}

}  // namespace
}  // namespace ravok_object_model::batch
