#include "ravok_object_model/models.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"

namespace core = ravok_object_model::core;
namespace models = ravok_object_model::models;
using ravok_object_model::Json;

namespace ravok_object_model::core {
void PrintTo(const FieldError& error, std::ostream* out) { *out << error.key << ": " << error.message; }
}  // namespace ravok_object_model::core

namespace {

using Errors = std::vector<core::FieldError>;

template <class R>
Errors errors_of(const Json& input) {
  try {
    R::validate(input);
  } catch (const core::RecordValidationError& error) {
    return error.errors();
  }
  return {};
}

// One row: an input and either its serialised record or its failures.
struct Row {
  const char* input;
  const char* output;  // nullptr when the input must fail
  Errors errors;
};

template <class R, class Serialize>
void check_rows(const std::vector<Row>& rows, Serialize serialize) {
  for (const auto& row : rows) {
    Json input = Json::parse(row.input);
    if (row.output) {
      EXPECT_EQ(serialize(R::validate(input)).dump(), row.output) << row.input;
    } else {
      EXPECT_EQ(errors_of<R>(input), row.errors) << row.input;
    }
  }
}

const char* const kMeasureTypesMessage =
    "Must be one of: Binary, Boolean, Date, DateTime, DateTimeZone, Decimal, Double, Duration, "
    "Integer, Json, None, Null, Text, Time, Variant (also accepts 'String', 'Int64', 'Unknown' "
    "for compatibility)";

std::string data_type_message(const std::string& input) {
  return "Invalid data_type '" + input + "'. " + kMeasureTypesMessage;
}

}  // namespace

// ---- VisualPosition ----------------------------------------------------------------------

TEST(VisualPosition, ValidationTable) {
  const std::string frac = "Input should be a valid integer, got a number with a fractional part";
  check_rows<models::VisualPosition>(
      {
          {R"({})", R"({"x":0,"y":0,"width":200,"height":200,"z":0})", {}},
          {R"({"x": 10.5, "y": 20.7, "z": 1000, "height": 300.0, "width": 400, "tabOrder": 2, "angle": 0})",
           R"({"x":10,"y":21,"width":400,"height":300,"z":1000,"tabOrder":2,"angle":0})", {}},
          {R"({"x": 11.5, "y": 0.5, "z": 2.5})", R"({"x":12,"y":0,"width":200,"height":200,"z":2})",
           {}},
          {R"({"width": 0.6, "x": -0.4})", R"({"x":0,"y":0,"width":1,"height":200,"z":0})", {}},
          {R"({"width": 1280.5})", R"({"x":0,"y":0,"width":1280,"height":200,"z":0})", {}},
          {R"({"tabOrder": -5})", R"({"x":0,"y":0,"width":200,"height":200,"z":0,"tabOrder":-5})",
           {}},
          {R"({"tabOrder": null, "angle": null})", R"({"x":0,"y":0,"width":200,"height":200,"z":0})",
           {}},
          {R"({"tab_order": 3})", R"({"x":0,"y":0,"width":200,"height":200,"z":0,"tabOrder":3})",
           {}},
          {R"({"width": 0.4})", nullptr, {{"width", "Input should be greater than 0"}}},
          {R"({"x": -0.6})", nullptr, {{"x", "Input should be greater than or equal to 0"}}},
          {R"({"x": null})", nullptr, {{"x", "Input should be a valid integer"}}},
          {R"({"tabOrder": 2.5})", nullptr, {{"tabOrder", frac}}},
          {R"({"y": "abc", "z": [1], "height": {}})", nullptr,
           {{"y", "Input should be a valid integer"},
            {"height", "Input should be a valid integer"},
            {"z", "Input should be a valid integer"}}},
          {R"({"height": -1, "z": -1, "width": 0})", nullptr,
           {{"width", "Input should be greater than 0"},
            {"height", "Input should be greater than 0"},
            {"z", "Input should be greater than or equal to 0"}}},
          {R"({"x": 1e300})", nullptr, {{"x", "Input is out of range for a 64-bit integer"}}},
      },
      [](const models::VisualPosition& p) { return p.to_json(); });
}

TEST(VisualPosition, NonFiniteNumbersAreRefused) {
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(errors_of<models::VisualPosition>(Json{{"x", bad}}),
              (Errors{{"x", "Input should be a finite number"}}));
  }
}

TEST(VisualPosition, TypedFieldsAndFieldTable) {
  auto p = models::validate_position(Json::parse(R"({"x": 1, "y": 2, "width": 3, "height": 4, "z": 5})"));
  EXPECT_EQ(p.x(), 1);
  EXPECT_EQ(p.y(), 2);
  EXPECT_EQ(p.width(), 3);
  EXPECT_EQ(p.height(), 4);
  EXPECT_EQ(p.z(), 5);
  EXPECT_EQ(p.tab_order(), std::nullopt);
  const auto& fields = models::VisualPosition::field_table().fields();
  ASSERT_EQ(fields.size(), 6u);
  EXPECT_EQ(fields[5].name, "tab_order");
  EXPECT_EQ(fields[5].key(), "tabOrder");
}

TEST(VisualPosition, AssignmentsAreRoundedAndChecked) {
  auto p = models::VisualPosition::validate(Json::object());
  p.set("x", 12.5);
  EXPECT_EQ(p.x(), 12);
  p.set("tab_order", 4);
  EXPECT_EQ(p.tab_order(), 4);
  try {
    p.set("width", 0);
    FAIL();
  } catch (const core::RecordValidationError& error) {
    EXPECT_STREQ(error.what(),
                 "1 validation error for VisualPosition\nwidth\n  Input should be greater than 0");
  }
  EXPECT_EQ(p.width(), 200);
  EXPECT_THROW(p.set("tab_order", 1.5), core::RecordValidationError);
  EXPECT_EQ(p.tab_order(), 4);
  p.set("tab_order", nullptr);
  EXPECT_EQ(p.tab_order(), std::nullopt);
}

TEST(VisualPosition, UncheckedKeepsWhatFailsValidation) {
  Json stored = Json::parse(R"({"x": -5, "width": 10.5, "extra": true})");
  EXPECT_THROW(models::validate_position(stored), core::ValueError);
  auto p = models::VisualPosition::unchecked(stored);
  EXPECT_EQ(p.x(), -5);
  EXPECT_EQ(p.to_json().dump(), R"({"x":-5,"y":0,"width":10.5,"height":200,"z":0,"extra":true})");
  try {
    (void)p.width();
    FAIL();
  } catch (const core::TypeError& error) {
    EXPECT_STREQ(error.what(), "VisualPosition.width holds float, not int");
  }
}

TEST(VisualPosition, NonObjectInputFailsAsAWhole) {
  try {
    models::validate_position(Json::array());
    FAIL();
  } catch (const core::RecordValidationError& error) {
    EXPECT_STREQ(error.what(),
                 "1 validation error for VisualPosition\n  Input should be a valid JSON object");
  }
}

// ---- PageDimensions, PageBackground, PageWatermark -------------------------------------------

TEST(PageDimensions, ValidationTable) {
  const std::string frac = "Input should be a valid integer, got a number with a fractional part";
  check_rows<models::PageDimensions>(
      {
          {R"({})", R"({"width":1280,"height":720})", {}},
          {R"({"width": 1280.0, "height": 1})", R"({"width":1280,"height":1})", {}},
          {R"({"width": 1920, "name": "x"})", R"({"width":1920,"height":720,"name":"x"})", {}},
          {R"({"width": 1280.5})", nullptr, {{"width", frac}}},
          {R"({"width": 0, "height": -720})", nullptr,
           {{"width", "Input should be greater than 0"}, {"height", "Input should be greater than 0"}}},
          {R"({"height": null})", nullptr, {{"height", "Input should be a valid integer"}}},
      },
      [](const models::PageDimensions& d) { return d.to_json(); });
  auto d = models::PageDimensions::validate(Json::object());
  EXPECT_EQ(d.width(), 1280);
  EXPECT_EQ(d.height(), 720);
  // Assignments are not checked on page sizes.
  d.set("width", 0);
  EXPECT_EQ(d.width(), 0);
  EXPECT_EQ(d.serialize({.by_alias = false}).dump(), R"({"width":0,"height":720})");
}

TEST(PageBackground, ValidationTable) {
  check_rows<models::PageBackground>(
      {
          {R"({})", R"({"transparency":0})", {}},
          {R"({"imageUrl": "a.png", "fitToPage": true, "transparency": 100})",
           R"({"imageUrl":"a.png","transparency":100,"fitToPage":true})", {}},
          {R"({"image_url": "b.png", "fit_to_page": false})",
           R"({"imageUrl":"b.png","transparency":0,"fitToPage":false})", {}},
          {R"({"transparency": 101})", nullptr,
           {{"transparency", "Input should be less than or equal to 100"}}},
          {R"({"transparency": -1})", nullptr,
           {{"transparency", "Input should be greater than or equal to 0"}}},
          {R"({"transparency": 50.5})", nullptr,
           {{"transparency", "Input should be a valid integer, got a number with a fractional part"}}},
          {R"({"imageUrl": 1, "fitToPage": "yes"})", nullptr,
           {{"imageUrl", "Input should be a valid string"},
            {"fitToPage", "Input should be a valid boolean"}}},
      },
      [](const models::PageBackground& b) { return b.to_json(); });
  auto b = models::validate_background(Json::parse(R"({"imageUrl": "a.png"})"));
  EXPECT_EQ(b.image_url(), "a.png");
  EXPECT_EQ(b.transparency(), 0);
  EXPECT_EQ(b.fit_to_page(), std::nullopt);
}

TEST(PageWatermark, ValidationTable) {
  check_rows<models::PageWatermark>(
      {
          {R"({})", R"({"transparency":0})", {}},
          {R"({"imageUrl": "w.png", "transparency": 100})",
           R"({"imageUrl":"w.png","transparency":100})", {}},
          {R"({"transparency": 101})", nullptr,
           {{"transparency", "Input should be less than or equal to 100"}}},
          {R"({"imageUrl": null, "transparency": null})", nullptr,
           {{"transparency", "Input should be a valid integer"}}},
      },
      [](const models::PageWatermark& w) { return w.to_json(); });
}

// ---- VisualInteraction, Annotation -------------------------------------------------------

TEST(VisualInteraction, ValidationTable) {
  const std::string types = "Input should be 'Default', 'DataFilter', 'HighlightFilter' or 'NoFilter'";
  check_rows<models::VisualInteraction>(
      {
          {R"({"source": "a", "target": "b", "type": "filter"})",
           R"({"source":"a","target":"b","type":"DataFilter"})", {}},
          {R"({"source": "a", "target": "b", "type": "  DATAFILTER "})",
           R"({"source":"a","target":"b","type":"DataFilter"})", {}},
          {R"({"source": "a", "target": "a", "interaction_type": "none"})",
           R"({"source":"a","target":"a","type":"NoFilter"})", {}},
          {R"({"source": "a", "target": "b"})", R"({"source":"a","target":"b","type":"Default"})", {}},
          {R"({"source": "a", "target": "b", "type": "bogus"})", nullptr, {{"type", types}}},
          {R"({"source": "a", "target": "b", "type": null})", nullptr, {{"type", types}}},
          {R"({"target": 5})", nullptr,
           {{"source", "Field required"}, {"target", "Input should be a valid string"}}},
      },
      [](const models::VisualInteraction& i) { return i.serialize(); });
  auto i = models::VisualInteraction::validate(
      Json::parse(R"({"source": "a", "target": "b", "type": "highlight"})"));
  EXPECT_EQ(i.interaction_type(), ravok_object_model::InteractionType::HIGHLIGHT_FILTER);
  EXPECT_EQ(i.source(), "a");
  EXPECT_EQ(i.target(), "b");
}

TEST(Annotation, ValidationTable) {
  check_rows<models::Annotation>(
      {
          {R"({"name": "owner", "value": "bi team"})", R"({"name":"owner","value":"bi team"})", {}},
          {R"({"name": "n", "value": "v", "timestamp": "not a date", "category": "TODO", "author": null})",
           R"({"name":"n","value":"v","category":"TODO","timestamp":"not a date"})", {}},
          {R"({"name": "n", "value": 5})", nullptr, {{"value", "Input should be a valid string"}}},
          {R"({"author": 1})", nullptr,
           {{"name", "Field required"},
            {"value", "Field required"},
            {"author", "Input should be a valid string"}}},
      },
      [](const models::Annotation& a) { return a.serialize({.exclude_none = true}); });
  auto a = models::Annotation::validate(Json{{"name", "k"}, {"value", "v"}});
  a.set("value", "changed");
  EXPECT_EQ(a.value(), "changed");
  EXPECT_EQ(a.serialize({.include = std::vector<std::string>{"name", "value"}}).dump(),
            R"({"name":"k","value":"changed"})");
}

// ---- ReportSettings, SlowDataSourceSettings ------------------------------------------------

TEST(ReportSettings, ValidationTable) {
  check_rows<models::ReportSettings>(
      {
          {R"({})", R"({})", {}},
          {R"({"useNewFilterPaneExperience": true, "allowChangeFilterTypes": true, "exportDataMode": "AllowSummarized"})",
           R"({"exportDataMode":"AllowSummarized","allowChangeFilterTypes":true,"useNewFilterPaneExperience":true})",
           {}},
          {R"({"exportDataMode": "None", "queryLimitOption": "None"})",
           R"({"exportDataMode":"None","queryLimitOption":"None"})", {}},
          {R"({"export_data_mode": "AllowSummarized"})", R"({"exportDataMode":"AllowSummarized"})",
           {}},
          {R"({"pagesPosition": "Bottom", "queryLimitOption": "Auto", "customMemoryLimit": "1024"})",
           R"({"pagesPosition":"Bottom","queryLimitOption":"Auto","customMemoryLimit":"1024"})", {}},
          {R"({"pauseQueries": null, "kept": null, "other": 1})", R"({"other":1})", {}},
          {R"({"exportDataMode": "allowsummarized"})", nullptr,
           {{"exportDataMode",
             "Input should be 'None', 'AllowSummarized' or 'AllowSummarizedAndUnderlying'"}}},
          {R"({"customMemoryLimit": 1024, "enableDeveloperMode": "true", "pagesPosition": "bottom"})",
           nullptr,
           {{"pagesPosition", "Input should be 'PagesPane' or 'Bottom'"},
            {"enableDeveloperMode", "Input should be a valid boolean"},
            {"customMemoryLimit", "Input should be a valid string"}}},
          {R"({"queryLimitOption": "custom"})", nullptr,
           {{"queryLimitOption",
             "Input should be 'None', 'Shared', 'Premium', 'SQLServerAS', 'AzureAS', 'Custom' or "
             "'Auto'"}}},
      },
      [](const models::ReportSettings& s) { return s.to_json(); });
  auto s = models::validate_settings(Json::parse(R"({"exportDataMode": "None"})"));
  EXPECT_EQ(s.get("export_data_mode"), "None");  // the value text, not absence
  EXPECT_THROW(models::validate_settings(Json("x")), core::RecordValidationError);
  EXPECT_EQ(models::ReportSettings::field_table().fields().size(), 22u);
}

TEST(SlowDataSourceSettings, ValidationTable) {
  check_rows<models::SlowDataSourceSettings>(
      {
          {R"({})", R"({})", {}},
          {R"({"isApplyAllButtonEnabled": true, "is_cross_highlighting_disabled": false, "x": null})",
           R"({"isCrossHighlightingDisabled":false,"isApplyAllButtonEnabled":true})", {}},
          {R"({"isFieldWellButtonEnabled": 1})", nullptr,
           {{"isFieldWellButtonEnabled", "Input should be a valid boolean"}}},
      },
      [](const models::SlowDataSourceSettings& s) { return s.to_json(); });
  // The settings entity's cycle: serialise by key, merge, validate, write back.
  auto s = models::SlowDataSourceSettings::validate(Json{{"isSlicerSelectionsButtonEnabled", true}});
  Json merged = s.serialize({.exclude_none = true});
  merged["isApplyAllButtonEnabled"] = false;
  auto again = models::SlowDataSourceSettings::validate(merged);
  EXPECT_EQ(again.is_slicer_selections_button_enabled(), true);
  EXPECT_EQ(again.is_apply_all_button_enabled(), false);
  EXPECT_EQ(again.is_cross_highlighting_disabled(), std::nullopt);
  EXPECT_EQ(again.to_json().dump(),
            R"({"isSlicerSelectionsButtonEnabled":true,"isApplyAllButtonEnabled":false})");
}

// ---- extension measures -------------------------------------------------------------------

TEST(MeasureDataType, LookupByValueAndAlias) {
  using ravok_object_model::from_value;
  using ravok_object_model::value;
  EXPECT_EQ(from_value<models::MeasureDataType>("Null"), models::MeasureDataType::NULL_);
  EXPECT_EQ(from_value<models::MeasureDataType>("String"), models::MeasureDataType::TEXT);
  EXPECT_EQ(from_value<models::MeasureDataType>("Int64"), models::MeasureDataType::INTEGER);
  EXPECT_EQ(from_value<models::MeasureDataType>("Unknown"), models::MeasureDataType::VARIANT);
  EXPECT_EQ(value(models::MeasureDataType::DATETIMEZONE), "DateTimeZone");
  try {
    from_value<models::MeasureDataType>("string");
    FAIL();
  } catch (const core::ValueError& error) {
    EXPECT_STREQ(error.what(), "'string' is not a valid MeasureDataType");
  }
  EXPECT_THROW(from_value<models::MeasureDataType>(Json(3)), core::ValueError);
  std::vector<std::string> values;
  for (auto m : ravok_object_model::members<models::MeasureDataType>()) values.emplace_back(value(m));
  EXPECT_EQ(values.size(), 15u);
  EXPECT_EQ(values.front(), "Binary");
  EXPECT_EQ(values.back(), "Variant");
}

TEST(ExtensionMeasure, ValidationTable) {
  const char* base = R"("table": "Sales", "name": "Total", "expression": "[Amount] * 2")";
  auto with = [&](const std::string& rest) {
    return std::string("{") + base + (rest.empty() ? "" : ", " + rest) + "}";
  };
  std::vector<std::string> inputs;  // keeps the strings alive for the rows
  auto in = [&](const std::string& text) { return inputs.emplace_back(text).c_str(); };
  inputs.reserve(32);
  check_rows<models::ExtensionMeasure>(
      {
          {in(with("")),
           R"({"name":"Total","expression":"[Amount] * 2","dataType":"Double"})", {}},
          {in(with(R"("dataType": null)")),
           R"({"name":"Total","expression":"[Amount] * 2","dataType":"Double"})", {}},
          {in(with(R"("dataType": "String")")),
           R"({"name":"Total","expression":"[Amount] * 2","dataType":"Text"})", {}},
          {in(with(R"("data_type": "Int64")")),
           R"({"name":"Total","expression":"[Amount] * 2","dataType":"Integer"})", {}},
          {in(with(R"("dataType": "Unknown")")),
           R"({"name":"Total","expression":"[Amount] * 2","dataType":"Variant"})", {}},
          {in(with(R"("dataType": "None")")),
           R"({"name":"Total","expression":"[Amount] * 2","dataType":"None"})", {}},
          {in(with(R"("dataType": "Null")")),
           R"({"name":"Total","expression":"[Amount] * 2","dataType":"Null"})", {}},
          {in(with(R"("hidden": true, "formatString": "0.0", "displayFolder": "KPIs", "description": "", "dataCategory": "WebUrl", "extra": 1)")),
           R"({"name":"Total","expression":"[Amount] * 2","dataType":"Double","formatString":"0.0","hidden":true,"dataCategory":"WebUrl","displayFolder":"KPIs"})",
           {}},
          {in(with(R"("hidden": false, "formatString": "")")),
           R"({"name":"Total","expression":"[Amount] * 2","dataType":"Double"})", {}},
          {R"({"table": "T", "name": "  padded  ", "expression": "1"})",
           R"({"name":"  padded  ","expression":"1","dataType":"Double"})", {}},
          {in(with(R"("dataType": "text")")), nullptr, {{"dataType", data_type_message("text")}}},
          {in(with(R"("dataType": "DOUBLE")")), nullptr, {{"dataType", data_type_message("DOUBLE")}}},
          {in(with(R"("dataType": " Text")")), nullptr, {{"dataType", data_type_message(" Text")}}},
          {in(with(R"("dataType": 3)")), nullptr,
           {{"dataType",
             "Input should be 'Binary', 'Boolean', 'Date', 'DateTime', 'DateTimeZone', 'Decimal', "
             "'Double', 'Duration', 'Integer', 'Json', 'None', 'Null', 'Text', 'Time' or "
             "'Variant'"}}},
          {R"({"table": "   ", "name": "", "expression": "\t\n"})", nullptr,
           {{"table", "Cannot be empty or whitespace only"},
            {"name", "String should have at least 1 character"},
            {"expression", "Expression cannot be empty"}}},
          {R"({"table": "T", "name": "\u00a0\u3000", "expression": 5, "hidden": null})", nullptr,
           {{"name", "Cannot be empty or whitespace only"},
            {"expression", "Input should be a valid string"},
            {"hidden", "Input should be a valid boolean"}}},
          {R"({"formatString": 1})", nullptr,
           {{"table", "Field required"},
            {"name", "Field required"},
            {"expression", "Field required"},
            {"formatString", "Input should be a valid string"}}},
      },
      [](const models::ExtensionMeasure& m) { return m.to_json(); });
}

TEST(ExtensionMeasure, FullErrorTextAndAccessors) {
  try {
    models::ExtensionMeasure::validate(
        Json::parse(R"({"table": " ", "name": "n", "expression": "", "dataType": "int"})"));
    FAIL();
  } catch (const core::ValueError& error) {
    EXPECT_EQ(std::string(error.what()),
              "3 validation errors for ExtensionMeasure\n"
              "table\n  Cannot be empty or whitespace only\n"
              "expression\n  String should have at least 1 character\n"
              "dataType\n  " + data_type_message("int"));
  }
  auto m = models::ExtensionMeasure::validate(Json::parse(
      R"({"table": "Sales", "name": "M", "expression": "1", "dataType": "Int64", "keep": [1]})"));
  EXPECT_EQ(m.table(), "Sales");
  EXPECT_EQ(m.name(), "M");
  EXPECT_EQ(m.expression(), "1");
  EXPECT_EQ(m.data_type(), models::MeasureDataType::INTEGER);
  EXPECT_FALSE(m.hidden());
  EXPECT_EQ(m.format_string(), std::nullopt);
  EXPECT_EQ(m.get("keep"), Json::parse("[1]"));
  EXPECT_FALSE(m.to_json().contains("table"));
  EXPECT_FALSE(m.to_json().contains("keep"));
  m.set("hidden", true);  // unchecked assignment
  EXPECT_EQ(m.to_json().dump(), R"({"name":"M","expression":"1","dataType":"Integer","hidden":true})");
}

TEST(ExtensionMeasureInfo, FromStoredMeasure) {
  using Info = models::ExtensionMeasureInfo;
  EXPECT_EQ(Info::from_json("T", Json::object()), (Info{.table = "T", .data_type = "Double"}));
  EXPECT_EQ(Info::from_json("Sales", Json::parse(R"({"name": "M", "expression": "1", "dataType": "Int64",
      "formatString": "0", "hidden": true, "description": "d", "dataCategory": "c", "displayFolder": "f"})")),
            (Info{.table = "Sales", .name = "M", .expression = "1", .data_type = "Int64",
                  .format_string = "0", .hidden = true, .description = "d", .data_category = "c",
                  .display_folder = "f"}));
  // Nulls count as missing; other types are carried as their text.
  EXPECT_EQ(Info::from_json("T", Json::parse(R"({"name": 12, "hidden": null, "description": null, "dataType": "text"})")),
            (Info{.table = "T", .name = "12", .data_type = "text"}));
}

// ---- FilterCardStyle -----------------------------------------------------------------------

TEST(FilterCardStyle, PropertiesOfTheGivenValuesOnly) {
  EXPECT_EQ(models::FilterCardStyle{}.to_pbir_properties().dump(), "{}");
  models::FilterCardStyle style{.background_color = "#FFFFFF", .transparency = 0, .border = false,
                                .border_color = "#FF0000"};
  EXPECT_EQ(style.to_pbir_properties().dump(),
            R"({"backgroundColor":{"solid":{"color":"#FFFFFF"}},"borderColor":{"solid":{"color":"#FF0000"}},"transparency":0,"border":false})");
  models::FilterCardStyle everything{"#1", 150, true, "#2", "#3", 12, "", "Segoe UI"};
  EXPECT_EQ(everything.to_pbir_properties().dump(),
            R"({"backgroundColor":{"solid":{"color":"#1"}},"borderColor":{"solid":{"color":"#2"}},"foregroundColor":{"solid":{"color":"#3"}},"inputBoxColor":{"solid":{"color":""}},"transparency":150,"border":true,"textSize":12,"fontFamily":"Segoe UI"})");
  Json first = style.to_pbir_properties();
  first["border"] = true;
  EXPECT_EQ(style.to_pbir_properties()["border"], false);
  EXPECT_EQ(style, (models::FilterCardStyle{"#FFFFFF", 0, false, "#FF0000"}));
  EXPECT_FALSE(style == everything);
}

// ---- ThemeColors, TextClass ----------------------------------------------------------------

TEST(ThemeColors, ValidationTable) {
  check_rows<models::ThemeColors>(
      {
          {R"({"name": "Corp", "dataColors": ["#111", "#222"], "background": "#FFF", "visualStyles": {"*": {}}, "textClasses": {"title": {"fontSize": 12}}})",
           R"({"dataColors":["#111","#222"],"background":"#FFF","name":"Corp","visualStyles":{"*":{}},"textClasses":{"title":{"fontSize":12}}})",
           {}},
          {R"({"table_accent": "#A"})", R"({"tableAccent":"#A"})", {}},
          {R"({"null": "#0", "good": "not a colour", "bad": null})", R"({"good":"not a colour","null":"#0"})",
           {}},
          {R"({"foreground": 1, "dataColors": "#111", "shapeStroke": []})", nullptr,
           {{"dataColors", "Input should be a valid list"},
            {"foreground", "Input should be a valid string"},
            {"shapeStroke", "Input should be a valid string"}}},
          {R"({"dataColors": ["#1", 2]})", nullptr,
           {{"dataColors", "Item 1: Input should be a valid string"}}},
      },
      [](const models::ThemeColors& t) { return t.serialize({.exclude_none = true}); });
}

TEST(ThemeColors, FieldTableAndCopies) {
  const auto& schema = models::ThemeColors::field_table();
  const auto& fields = schema.fields();
  ASSERT_EQ(fields.size(), 35u);
  EXPECT_EQ(fields[0].key(), "dataColors");
  EXPECT_EQ(fields[11].name, "null");
  EXPECT_EQ(fields[23].key(), "foregroundNeutralSecondaryAlt2");
  EXPECT_EQ(fields[34].name, "shape_stroke");
  EXPECT_EQ(fields[34].key(), "shapeStroke");
  EXPECT_EQ(schema.find_field("visitedHyperlink"), schema.find_field("visited_hyperlink"));

  auto theme = models::ThemeColors::validate(Json::parse(R"({"name": "T", "good": "#0F0"})"));
  auto changed = theme.copy_with(Json{{"good", "#00FF00"}, {"bad", 5}});  // unchecked
  EXPECT_EQ(changed.serialize({.exclude_none = true}).dump(),
            R"({"good":"#00FF00","bad":5,"name":"T"})");
  EXPECT_EQ(theme.get("good"), "#0F0");
}

TEST(TextClass, ValidationTable) {
  check_rows<models::TextClass>(
      {
          {R"({"fontSize": 12})", R"({"fontSize":12})", {}},
          {R"({"fontSize": 10.5, "fontFace": "Segoe UI", "color": "#000", "fontWeight": "bold", "x": 1})",
           R"({"fontFace":"Segoe UI","fontSize":10.5,"color":"#000","fontWeight":"bold","x":1})", {}},
          {R"({"font_size": 12.0})", R"({"fontSize":12.0})", {}},
          {R"({"fontSize": "12", "fontFace": 1, "color": true, "fontWeight": 700})", nullptr,
           {{"fontFace", "Input should be a valid string"},
            {"fontSize", "Input should be a valid number"},
            {"color", "Input should be a valid string"},
            {"fontWeight", "Input should be a valid string"}}},
      },
      [](const models::TextClass& t) { return t.serialize({.exclude_none = true}); });
  auto text = models::TextClass::validate(Json::parse(R"({"fontSize": 9})"));
  text.set("font_size", 14.5);
  text.set("font_face", "Arial");
  EXPECT_EQ(text.font_size().dump(), "14.5");
  EXPECT_EQ(text.font_face(), "Arial");
  EXPECT_EQ(text.color(), std::nullopt);
  EXPECT_EQ(text.serialize({.exclude_none = true}).dump(), R"({"fontFace":"Arial","fontSize":14.5})");
}

// ---- query records ---------------------------------------------------------------------------

TEST(QueryProjectionModel, ValidationTable) {
  check_rows<models::QueryProjectionModel>(
      {
          {R"({"field": {"Column": {}}, "queryRef": "T.c"})",
           R"({"field":{"Column":{}},"queryRef":"T.c"})", {}},
          {R"({"field": {}, "queryRef": "", "active": false, "displayName": "D", "nativeQueryRef": "c", "aggregation": "Sum", "extra": 1})",
           R"({"field":{},"queryRef":"","nativeQueryRef":"c","displayName":"D","active":false,"aggregation":"Sum","extra":1})",
           {}},
          {R"({"field": {}, "query_ref": "r", "active": null})", R"({"field":{},"queryRef":"r"})", {}},
          {R"({"field": {}})", nullptr, {{"queryRef", "Field required"}}},
          {R"({"field": [], "queryRef": 1, "active": "true", "aggregation": 3})", nullptr,
           {{"field", "Input should be a valid JSON object"},
            {"queryRef", "Input should be a valid string"},
            {"active", "Input should be a valid boolean"},
            {"aggregation", "Input should be a valid string"}}},
      },
      [](const models::QueryProjectionModel& q) { return q.serialize({.exclude_none = true}); });
  auto q = models::QueryProjectionModel::validate(Json::parse(R"({"field": {"a": 1}, "queryRef": "r", "active": false})"));
  EXPECT_EQ(q.active(), false);
  EXPECT_EQ(q.field().dump(), R"({"a":1})");
  EXPECT_EQ(q.query_ref(), "r");
  EXPECT_EQ(q.display_name(), std::nullopt);
  // The query model falls back to the unchecked record.
  auto raw = models::QueryProjectionModel::unchecked(Json::parse(R"({"field": [], "queryRef": 3})"));
  EXPECT_EQ(raw.get("query_ref"), 3);
}

TEST(QuerySortModel, ValidationTable) {
  const std::string directions = "Input should be 'Ascending' or 'Descending'";
  check_rows<models::QuerySortModel>(
      {
          {R"({"field": {}})", R"({"field":{},"direction":"Ascending"})", {}},
          {R"({"field": {}, "direction": "Descending", "x": 1})",
           R"({"field":{},"direction":"Descending","x":1})", {}},
          {R"({"field": {}, "direction": "descending"})", nullptr, {{"direction", directions}}},
          {R"({"field": {}, "direction": "Desc"})", nullptr, {{"direction", directions}}},
          {R"({"field": {}, "direction": null})", nullptr, {{"direction", directions}}},
          {R"({"field": []})", nullptr, {{"field", "Input should be a valid JSON object"}}},
      },
      [](const models::QuerySortModel& s) { return s.serialize(); });
  auto s = models::QuerySortModel::validate(Json{{"field", Json::object()}});
  EXPECT_EQ(s.direction(), ravok_object_model::SortDirection::ASCENDING);
}
