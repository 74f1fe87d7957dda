#include "ravok_object_model/errors.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace rom = ravok_object_model;
namespace core = ravok_object_model::core;
using rom::Json;

namespace {

std::vector<std::string> numbered(const std::string& prefix, int count) {
  std::vector<std::string> out;
  for (int i = 1; i <= count; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

struct MessageCase {
  std::shared_ptr<rom::RavokError> error;
  const char* type;
  std::string message;
};

template <class E, class... Args>
std::shared_ptr<rom::RavokError> make(Args&&... args) {
  return std::make_shared<E>(std::forward<Args>(args)...);
}

using Strings = std::vector<std::string>;

TEST(RavokErrorMessages, EveryClassAndEdgeCase) {
  const MessageCase cases[] = {
      {make<rom::RavokError>("plain text"), "RavokError", "plain text"},
      // ReportNotFoundError: an empty search path counts as none.
      {make<rom::ReportNotFoundError>("Sales"), "ReportNotFoundError", "Report 'Sales' not found"},
      {make<rom::ReportNotFoundError>("Sales", ""), "ReportNotFoundError", "Report 'Sales' not found"},
      {make<rom::ReportNotFoundError>("Sales", "/tmp/x"), "ReportNotFoundError",
       "Report 'Sales' not found in '/tmp/x'"},
      {make<rom::ReportLoadError>("Sales", "missing report.json"), "ReportLoadError",
       "Failed to load report 'Sales': missing report.json"},
      // Not-found errors list the available names only when there are some.
      {make<rom::PageNotFoundError>("P9", "Sales"), "PageNotFoundError",
       "Page 'P9' not found in report 'Sales'"},
      {make<rom::PageNotFoundError>("P9", "Sales", Strings{}), "PageNotFoundError",
       "Page 'P9' not found in report 'Sales'"},
      {make<rom::PageNotFoundError>("P9", "Sales", Strings{"P1", "P2"}), "PageNotFoundError",
       "Page 'P9' not found in report 'Sales'. Available pages: P1, P2"},
      {make<rom::VisualNotFoundError>("v9", "P1"), "VisualNotFoundError", "Visual 'v9' not found on page 'P1'"},
      {make<rom::VisualNotFoundError>("v9", "P1", Strings{"a", "b", "c"}), "VisualNotFoundError",
       "Visual 'v9' not found on page 'P1'. Available visuals: a, b, c"},
      // InvalidPropertyError always writes the lead-in; values in their text form.
      {make<rom::InvalidPropertyError>("page_type", Json("drillthrough"),
                                       std::vector<Json>{nullptr, "Drillthrough", "Tooltip"}),
       "InvalidPropertyError", "Invalid page_type: 'drillthrough'. Must be one of: None, Drillthrough, Tooltip"},
      {make<rom::InvalidPropertyError>("x", Json("v"), std::vector<Json>{}), "InvalidPropertyError",
       "Invalid x: 'v'. Must be one of: "},
      {make<rom::InvalidPropertyError>("zoom", Json(1.5), std::vector<Json>{1, 2.0, true, Json::array({1, "a"})}),
       "InvalidPropertyError", "Invalid zoom: '1.5'. Must be one of: 1, 2.0, True, [1, 'a']"},
      {make<rom::InvalidPropertyError>("opts", Json::object({{"k", "v"}}), std::vector<Json>{nullptr}),
       "InvalidPropertyError", "Invalid opts: '{'k': 'v'}'. Must be one of: None"},
      // Text is written as it is: no escaping, no extra quotes.
      {make<rom::InvalidPropertyError>("name", Json("it's\n"), std::vector<Json>{"a'b"}), "InvalidPropertyError",
       "Invalid name: 'it's\n'. Must be one of: a'b"},
      {make<rom::InvalidVisualPropertyError>("fontSize", Json(12)), "InvalidVisualPropertyError",
       "Invalid fontSize: '12'"},
      {make<rom::InvalidVisualPropertyError>("fontSize", Json(12), Strings{}), "InvalidVisualPropertyError",
       "Invalid fontSize: '12'"},
      {make<rom::InvalidVisualPropertyError>("align", Json(false), Strings{"left", "right"}),
       "InvalidVisualPropertyError", "Invalid align: 'False'. Must be one of: left, right"},
      // Schema summary: three errors whole, the rest counted.
      {make<rom::SchemaValidationError>("page", Strings{}), "SchemaValidationError",
       "Schema validation failed for 'page': "},
      {make<rom::SchemaValidationError>("page", numbered("e", 3)), "SchemaValidationError",
       "Schema validation failed for 'page': e1; e2; e3"},
      {make<rom::SchemaValidationError>("page", numbered("e", 4)), "SchemaValidationError",
       "Schema validation failed for 'page': e1; e2; e3 ... and 1 more"},
      {make<rom::SchemaValidationError>("visual", numbered("e", 15)), "SchemaValidationError",
       "Schema validation failed for 'visual': e1; e2; e3 ... and 12 more"},
      {make<rom::InvalidFieldReferenceError>("Sales"), "InvalidFieldReferenceError",
       "Invalid field reference: 'Sales'. Expected format: 'Entity.Property'"},
      {make<rom::InvalidFieldReferenceError>("x", "Table[Column]"), "InvalidFieldReferenceError",
       "Invalid field reference: 'x'. Expected format: 'Table[Column]'"},
      // Suggestions: three shown, the rest counted, the question mark last.
      {make<rom::FieldValidationError>("Field 'T.x' not found in model"), "FieldValidationError",
       "Field 'T.x' not found in model"},
      {make<rom::FieldValidationError>("m", std::nullopt, Strings{"a", "b", "c"}), "FieldValidationError",
       "m. Did you mean: a, b, c?"},
      {make<rom::FieldValidationError>("m", "FIELD_NOT_FOUND", Strings{"a", "b", "c", "d"}), "FieldValidationError",
       "m. Did you mean: a, b, c ... (+1 more)?"},
      {make<rom::FieldValidationError>("m", std::nullopt, Strings{"only"}), "FieldValidationError",
       "m. Did you mean: only?"},
      {make<rom::InvalidPathError>("a/b", "no report segment"), "InvalidPathError",
       "Invalid path 'a/b': no report segment"},
      // The lead-in of the expected types is written even for an empty list.
      {make<rom::InvalidPathTypeError>("PathType.FILTER", Strings{"VISUAL", "PAGE", "REPORT"}),
       "InvalidPathTypeError", "Invalid path type 'PathType.FILTER'. Expected one of: VISUAL, PAGE, REPORT"},
      {make<rom::InvalidPathTypeError>("x", Strings{}), "InvalidPathTypeError",
       "Invalid path type 'x'. Expected one of: "},
      {make<rom::ImageError>("logo.bmp", "too large"), "ImageError", "Image error for 'logo.bmp': too large"},
      {make<rom::UnsupportedImageFormatError>("logo.tif", ".tif", Strings{".png", ".jpg"}),
       "UnsupportedImageFormatError",
       "Image error for 'logo.tif': Unsupported format '.tif'. Supported: .png, .jpg"},
      {make<rom::UnsupportedImageFormatError>("logo.tif", ".tif", Strings{}), "UnsupportedImageFormatError",
       "Image error for 'logo.tif': Unsupported format '.tif'. Supported: "},
      {make<rom::InvalidInteractionError>("Unknown interaction 'x'"), "InvalidInteractionError",
       "Unknown interaction 'x'"},
      {make<rom::InvalidInteractionError>("r", Strings{}), "InvalidInteractionError", "r"},
      {make<rom::InvalidInteractionError>("r", Strings{"DataFilter", "NoFilter"}), "InvalidInteractionError",
       "r. Valid types: DataFilter, NoFilter"},
      {make<rom::DrillthroughError>("no fields"), "DrillthroughError", "Drillthrough error: no fields"},
      {make<rom::FilterError>("bad"), "FilterError", "Filter error: bad"},
      {make<rom::InvalidFilterTypeError>("Basicx", Strings{"Categorical", "Range"}), "InvalidFilterTypeError",
       "Filter error: Invalid filter type: 'Basicx'. Must be one of: Categorical, Range"},
      {make<rom::InvalidFilterTypeError>("x", Strings{}), "InvalidFilterTypeError",
       "Filter error: Invalid filter type: 'x'. Must be one of: "},
      {make<rom::ThemeError>("bad"), "ThemeError", "Theme error: bad"},
      // Fonts: ten listed whole; an eleventh turns into "..." right after the tenth.
      {make<rom::InvalidFontError>("Comic"), "InvalidFontError", "Theme error: Font 'Comic' is not supported"},
      {make<rom::InvalidFontError>("Comic", Strings{}), "InvalidFontError",
       "Theme error: Font 'Comic' is not supported"},
      {make<rom::InvalidFontError>("Comic", numbered("f", 10)), "InvalidFontError",
       "Theme error: Font 'Comic' is not supported. Available fonts: f1, f2, f3, f4, f5, f6, f7, f8, f9, f10"},
      {make<rom::InvalidFontError>("Comic", numbered("f", 11)), "InvalidFontError",
       "Theme error: Font 'Comic' is not supported. Available fonts: f1, f2, f3, f4, f5, f6, f7, f8, f9, f10..."},
      // ColorFormatError's format is not quoted, unlike the field reference's.
      {make<rom::ColorFormatError>("red"), "ColorFormatError",
       "Theme error: Invalid color 'red'. Expected format: #RRGGBB"},
      {make<rom::ColorFormatError>("red", "#RGB"), "ColorFormatError",
       "Theme error: Invalid color 'red'. Expected format: #RGB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error->message(), c.message) << c.type;
    EXPECT_STREQ(c.error->what(), c.message.c_str()) << c.type;
    EXPECT_STREQ(c.error->type_name(), c.type);
  }
}

TEST(RavokErrorFields, KeepArguments) {
  rom::ReportNotFoundError report("Sales");
  EXPECT_EQ(report.report_name, "Sales");
  EXPECT_FALSE(report.search_path.has_value());
  EXPECT_EQ(rom::ReportNotFoundError("Sales", "").search_path, std::optional<std::string>(""));

  rom::PageNotFoundError page("P9", "Sales");
  EXPECT_EQ(page.page_name, "P9");
  EXPECT_EQ(page.report_name, "Sales");
  EXPECT_TRUE(page.available.empty());
  EXPECT_TRUE(rom::VisualNotFoundError("v", "p").available.empty());

  rom::InvalidPropertyError property("zoom", Json(1.5), {1, "a"});
  EXPECT_EQ(property.property_name, "zoom");
  EXPECT_EQ(property.value, Json(1.5));
  EXPECT_EQ(property.valid_values, (std::vector<Json>{1, "a"}));

  EXPECT_FALSE(rom::InvalidVisualPropertyError("p", Json("v")).valid_values.has_value());
  EXPECT_EQ(rom::InvalidVisualPropertyError("p", Json("v"), Strings{}).valid_values, Strings{});
  EXPECT_FALSE(rom::InvalidInteractionError("r").valid_types.has_value());

  rom::SchemaValidationError schema("page", numbered("e", 5));
  EXPECT_EQ(schema.schema_type, "page");
  EXPECT_EQ(schema.errors.size(), 5u);

  rom::InvalidFieldReferenceError field_ref("x");
  EXPECT_EQ(field_ref.field_ref, "x");
  EXPECT_EQ(field_ref.expected_format, "Entity.Property");

  rom::FieldValidationError plain("m");
  EXPECT_EQ(plain.message, "m");
  EXPECT_FALSE(plain.code.has_value());
  EXPECT_TRUE(plain.suggestions.empty());
  rom::FieldValidationError suggested("m", "FIELD_NOT_FOUND", {"a", "b", "c", "d", "e"});
  EXPECT_EQ(suggested.message, "m");
  EXPECT_EQ(suggested.code, std::optional<std::string>("FIELD_NOT_FOUND"));
  EXPECT_EQ(suggested.suggestions.size(), 5u);
  EXPECT_EQ(suggested.format_message(), "m. Did you mean: a, b, c ... (+2 more)?");

  rom::InvalidPathTypeError path_type("t", {"PAGE"});
  EXPECT_EQ(path_type.path_type, "t");
  EXPECT_EQ(path_type.expected_types, Strings{"PAGE"});
  rom::InvalidPathError path("p", "r");
  EXPECT_EQ(path.path, "p");
  EXPECT_EQ(path.reason, "r");
  EXPECT_EQ(rom::DrillthroughError("r").reason, "r");
  EXPECT_EQ(rom::ReportLoadError("n", "r").reason, "r");
}

// The subclasses of ImageError, FilterError and ThemeError keep their base's
// fields, with the reason stored without the base's prefix.
TEST(RavokErrorFields, ChainedSubclassesCarryBaseFields) {
  rom::UnsupportedImageFormatError image("logo.tif", ".tif", {".png"});
  EXPECT_EQ(image.path, "logo.tif");
  EXPECT_EQ(image.reason, "Unsupported format '.tif'. Supported: .png");
  EXPECT_EQ(image.extension, ".tif");
  EXPECT_EQ(image.supported, Strings{".png"});

  rom::InvalidFilterTypeError filter("x", {"Range"});
  EXPECT_EQ(filter.reason, "Invalid filter type: 'x'. Must be one of: Range");
  EXPECT_EQ(filter.filter_type, "x");
  EXPECT_EQ(filter.valid_types, Strings{"Range"});

  rom::InvalidFontError font("Comic");
  EXPECT_EQ(font.reason, "Font 'Comic' is not supported");
  EXPECT_EQ(font.font_name, "Comic");
  EXPECT_FALSE(font.available_fonts.has_value());

  rom::ColorFormatError color("red");
  EXPECT_EQ(color.reason, "Invalid color 'red'. Expected format: #RRGGBB");
  EXPECT_EQ(color.color, "red");
  EXPECT_EQ(color.expected_format, "#RRGGBB");
}

TEST(RavokErrorFields, MessageIsFixedAtConstruction) {
  rom::PageNotFoundError page("P9", "Sales");
  page.available = {"P1"};
  page.page_name = "other";
  EXPECT_EQ(page.message(), "Page 'P9' not found in report 'Sales'");

  rom::FieldValidationError field("m", std::nullopt, {"a"});
  field.suggestions.clear();
  field.message = "changed";
  EXPECT_STREQ(field.what(), "m. Did you mean: a?");
  // The field `message` hides the base accessor; the error's text stays reachable.
  EXPECT_EQ(field.RavokError::message(), "m. Did you mean: a?");
  EXPECT_EQ(field.format_message(), "changed");
}

TEST(RavokErrorTree, InvalidPagePropertyErrorIsTheSameClass) {
  static_assert(std::is_same_v<rom::InvalidPagePropertyError, rom::InvalidPropertyError>);
  try {
    throw rom::InvalidPagePropertyError("scaling", Json("fill"), {"Fill", "Fit"});
  } catch (const rom::InvalidPropertyError& e) {
    EXPECT_STREQ(e.type_name(), "InvalidPropertyError");
    EXPECT_EQ(e.message(), "Invalid scaling: 'fill'. Must be one of: Fill, Fit");
  }
}

// Which handler of a ValueError / LookupError / ... / RavokError sequence
// takes the error.
template <class E>
std::string caught_by(const E& error) {
  try {
    throw error;
  } catch (const core::ValueError&) {
    return "ValueError";
  } catch (const core::LookupError&) {
    return "LookupError";
  } catch (const core::TypeError&) {
    return "TypeError";
  } catch (const core::OSError&) {
    return "OSError";
  } catch (const core::RuntimeError&) {
    return "RuntimeError";
  } catch (const rom::RavokError&) {
    return "RavokError";
  } catch (...) {
    return "other";
  }
}

TEST(RavokErrorTree, OnlyRavokHandlersCatchThem) {
  EXPECT_EQ(caught_by(rom::RavokError("x")), "RavokError");
  EXPECT_EQ(caught_by(rom::ReportNotFoundError("r")), "RavokError");
  EXPECT_EQ(caught_by(rom::ReportLoadError("r", "x")), "RavokError");
  EXPECT_EQ(caught_by(rom::PageNotFoundError("p", "r")), "RavokError");
  EXPECT_EQ(caught_by(rom::InvalidPropertyError("p", Json("v"), {})), "RavokError");
  EXPECT_EQ(caught_by(rom::VisualNotFoundError("v", "p")), "RavokError");
  EXPECT_EQ(caught_by(rom::InvalidVisualPropertyError("p", Json("v"))), "RavokError");
  EXPECT_EQ(caught_by(rom::SchemaValidationError("s", {})), "RavokError");
  EXPECT_EQ(caught_by(rom::InvalidFieldReferenceError("f")), "RavokError");
  EXPECT_EQ(caught_by(rom::FieldValidationError("m")), "RavokError");
  EXPECT_EQ(caught_by(rom::InvalidPathError("p", "r")), "RavokError");
  EXPECT_EQ(caught_by(rom::InvalidPathTypeError("p", {})), "RavokError");
  EXPECT_EQ(caught_by(rom::ImageError("p", "r")), "RavokError");
  EXPECT_EQ(caught_by(rom::UnsupportedImageFormatError("p", "e", {})), "RavokError");
  EXPECT_EQ(caught_by(rom::InvalidInteractionError("r")), "RavokError");
  EXPECT_EQ(caught_by(rom::DrillthroughError("r")), "RavokError");
  EXPECT_EQ(caught_by(rom::FilterError("r")), "RavokError");
  EXPECT_EQ(caught_by(rom::InvalidFilterTypeError("f", {})), "RavokError");
  EXPECT_EQ(caught_by(rom::ThemeError("r")), "RavokError");
  EXPECT_EQ(caught_by(rom::InvalidFontError("f")), "RavokError");
  EXPECT_EQ(caught_by(rom::ColorFormatError("c")), "RavokError");
}

template <class Base, class E>
bool base_catches(const E& error) {
  try {
    throw error;
  } catch (const Base&) {
    return true;
  } catch (...) {
    return false;
  }
}

TEST(RavokErrorTree, BaseHandlersCatchTheirSubclasses) {
  EXPECT_TRUE(base_catches<rom::ImageError>(rom::UnsupportedImageFormatError("p", "e", {})));
  EXPECT_TRUE(base_catches<rom::FilterError>(rom::InvalidFilterTypeError("f", {})));
  EXPECT_TRUE(base_catches<rom::ThemeError>(rom::InvalidFontError("f")));
  EXPECT_TRUE(base_catches<rom::ThemeError>(rom::ColorFormatError("c")));
  EXPECT_TRUE(base_catches<core::Exception>(rom::ColorFormatError("c")));
  EXPECT_FALSE(base_catches<rom::ThemeError>(rom::FilterError("r")));
  EXPECT_FALSE(base_catches<rom::ImageError>(rom::ThemeError("r")));
  EXPECT_FALSE(base_catches<rom::UnsupportedImageFormatError>(rom::ImageError("p", "r")));
}

// Errors defined elsewhere with only a message derive through the usual macro.
namespace extra {
using rom::RavokError;
RAVOK_DECLARE_EXCEPTION(MessageOnlyError, RavokError);
}

TEST(RavokErrorTree, MessageOnlySubclasses) {
  extra::MessageOnlyError error("RAVOK_CONFIG must be an absolute path: 'x'");
  EXPECT_EQ(error.message(), "RAVOK_CONFIG must be an absolute path: 'x'");
  EXPECT_STREQ(error.type_name(), "MessageOnlyError");
  EXPECT_EQ(caught_by(error), "RavokError");
}

}  // namespace
