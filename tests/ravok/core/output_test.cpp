#include "ravok/core/output.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "output_fixture.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/warnings.hpp"

namespace ravok::core {
namespace {

namespace rom = ravok_object_model::core;
using ravok_test::OutputTest;
using term::ColorSystem;

class Formats : public OutputTest {};

TEST_F(Formats, TextIsCoercedIgnoringBlanksAndCase) {
  set_output_format(" JSON ");
  EXPECT_EQ(get_output_format(), OutputFormat::JSON);
  set_output_format("Text");
  EXPECT_EQ(get_output_format(), OutputFormat::TEXT);
  set_error_format("Json");
  EXPECT_EQ(get_error_format(), OutputFormat::JSON);
  EXPECT_EQ(_coerce_format("json", "--x"), OutputFormat::JSON);
}

TEST_F(Formats, UnknownFormatFailsAndKeepsTheFormat) {
  set_output_format(OutputFormat::JSON);
  try {
    set_output_format("yaml");
    FAIL() << "no error";
  } catch (const rom::ValueError& e) {
    EXPECT_STREQ(e.what(), "--output-format must be one of: text, json");
    EXPECT_TRUE(e.cause());
  }
  EXPECT_EQ(get_output_format(), OutputFormat::JSON);
  try {
    set_error_format("xml");
    FAIL() << "no error";
  } catch (const rom::ValueError& e) {
    EXPECT_STREQ(e.what(), "--error-format must be one of: text, json");
  }
  EXPECT_EQ(get_error_format(), OutputFormat::TEXT);
}

TEST_F(Formats, WantsJson) {
  EXPECT_FALSE(wants_json());
  EXPECT_FALSE(wants_json(false));
  EXPECT_TRUE(wants_json(true));
  set_output_format(OutputFormat::JSON);
  EXPECT_TRUE(wants_json(false));
  EXPECT_TRUE(wants_json(true));
}

struct FakeExpression {
  Json to_json() const { return Json{{"expr", {{"Literal", {{"Value", "'x'"}}}}}}; }
};

struct Streamable {
  friend std::ostream& operator<<(std::ostream& os, const Streamable&) { return os << "streamed"; }
};

class JsonText : public OutputTest {};

TEST_F(JsonText, ValuesWithoutJsonUseTheirJsonFormOrText) {
  Json data = Json::object();
  data["b"] = object_model_json_default(FakeExpression{});
  data["a"] = object_model_json_default(std::filesystem::path("/tmp/Sales.Report"));
  data["s"] = object_model_json_default(Streamable{});
  EXPECT_EQ(dumps_json(data),
            "{\n"
            "  \"b\": {\n"
            "    \"expr\": {\n"
            "      \"Literal\": {\n"
            "        \"Value\": \"'x'\"\n"
            "      }\n"
            "    }\n"
            "  },\n"
            "  \"a\": \"/tmp/Sales.Report\",\n"
            "  \"s\": \"streamed\"\n"
            "}");
}

TEST_F(JsonText, OneLineWithoutIndent) {
  Json data = Json::object();
  data["z"] = 1;
  data["a"] = Json::array({1, 2.5, true, nullptr});
  data["e"] = Json::object();
  EXPECT_EQ(dumps_json(data, JsonOutputOptions{.indent = std::nullopt}),
            "{\"z\": 1, \"a\": [1, 2.5, true, null], \"e\": {}}");
}

TEST_F(JsonText, EveryNonAsciiCharacterIsEscaped) {
  Json data = Json::object();
  data["café"] = "naïve 😀\t\"q\"\\";
  EXPECT_EQ(dumps_json(data, JsonOutputOptions{.indent = std::nullopt}),
            "{\"caf\\u00e9\": \"na\\u00efve \\ud83d\\ude00\\t\\\"q\\\"\\\\\"}");
}

TEST_F(JsonText, FloatsKeepTheirForm) {
  Json data = Json::array({1.0, 1e16, 0.1, -0.0, 1280});
  EXPECT_EQ(dumps_json(data, JsonOutputOptions{.indent = std::nullopt}), "[1.0, 1e+16, 0.1, -0.0, 1280]");
}

// A bare NaN or Infinity would make the document unreadable for every JSON
// reader, so they are written as null.
TEST_F(JsonText, NonFiniteNumbersBecomeNull) {
  Json data = Json::object();
  data["nan"] = std::numeric_limits<double>::quiet_NaN();
  data["inf"] = std::numeric_limits<double>::infinity();
  data["-inf"] = -std::numeric_limits<double>::infinity();
  EXPECT_EQ(dumps_json(data, JsonOutputOptions{.indent = std::nullopt}),
            "{\"nan\": null, \"inf\": null, \"-inf\": null}");
}

TEST_F(JsonText, WriteJsonIsNeitherWrappedNorStyled) {
  OutputCapture capture(OutputCaptureOptions{.terminal = true, .width = 10, .color_system = ColorSystem::TrueColor});
  write_json(Json{{"path", "Sales.Report/Overview.Page/[bold]"}}, JsonOutputOptions{.indent = std::nullopt});
  EXPECT_EQ(capture.out(), "{\"path\": \"Sales.Report/Overview.Page/[bold]\"}\n");
  EXPECT_EQ(capture.err(), "");
}

class Errors : public OutputTest {};

TEST_F(Errors, JsonErrorWithOnlyAMessage) {
  set_error_format(OutputFormat::JSON);
  OutputCapture capture;
  write_error("boom", WriteErrorOptions{.hint = "", .code = std::nullopt});
  EXPECT_EQ(capture.err(), "{\"error\": \"boom\"}\n");
  EXPECT_EQ(capture.out(), "");
}

TEST_F(Errors, JsonErrorWithHintAndCodeInOrder) {
  set_error_format(OutputFormat::JSON);
  OutputCapture capture;
  write_error("boom", WriteErrorOptions{.hint = "try again", .code = "E42"});
  EXPECT_EQ(capture.err(), "{\"error\": \"boom\", \"hint\": \"try again\", \"code\": \"E42\"}\n");
}

TEST_F(Errors, JsonErrorKeepsMarkupAndEscapesAccents) {
  set_error_format(OutputFormat::JSON);
  OutputCapture capture;
  write_error("[bold]Café[/] not found");
  EXPECT_EQ(capture.err(), "{\"error\": \"[bold]Caf\\u00e9[/] not found\"}\n");
}

TEST_F(Errors, JsonErrorWithBytesThatAreNoUtf8) {
  set_error_format(OutputFormat::JSON);
  OutputCapture capture;
  write_error("bad \xff name");
  EXPECT_EQ(capture.err(), "{\"error\": \"bad \\ufffd name\"}\n");
}

TEST_F(Errors, TextErrorWithHintIsTwoLines) {
  OutputCapture capture;
  write_error("boom", WriteErrorOptions{.hint = "try again"});
  EXPECT_EQ(capture.err(), "Error: boom\nHint: try again\n");
  EXPECT_EQ(capture.out(), "");
}

TEST_F(Errors, TextErrorWithoutHintIsOneLine) {
  OutputCapture capture;
  write_error("boom");
  write_error("boom", WriteErrorOptions{.hint = ""});
  EXPECT_EQ(capture.err(), "Error: boom\nError: boom\n");
}

TEST_F(Errors, TextErrorStylesOnATerminal) {
  OutputCapture capture(OutputCaptureOptions{.terminal = true, .color_system = ColorSystem::Standard});
  write_error("[bold]boom[/]", WriteErrorOptions{.hint = "try"});
  EXPECT_EQ(capture.err(), "\x1b[31mError:\x1b[0m \x1b[1mboom\x1b[0m\n\x1b[2mHint: try\x1b[0m\n");
}

TEST_F(Errors, Warnings) {
  OutputCapture capture(OutputCaptureOptions{.terminal = true, .color_system = ColorSystem::Standard});
  write_warning("careful");
  set_error_format(OutputFormat::JSON);
  write_warning("careful");
  EXPECT_EQ(capture.err(), "\x1b[33mWarning:\x1b[0m careful\n{\"warning\": \"careful\"}\n");
}

class Messages : public OutputTest {};

TEST_F(Messages, SymbolsAreMarkup) {
  EXPECT_EQ(CHECK, "[green]✓[/]");
  EXPECT_EQ(CROSS, "[red]✗[/]");
  EXPECT_EQ(WARN, "[yellow]⚠[/]");
  EXPECT_EQ(INFO, "[cyan]●[/]");
  EXPECT_EQ(BULLET, "[dim]•[/]");
}

TEST_F(Messages, HelpersOnStandardOutput) {
  OutputCapture capture;
  success("Saved");
  info("Note");
  header("Listing");
  header("Listing", "");
  header("Listing", "Sales");
  tip("use [cyan]ravok ls[/cyan]");
  muted("secondary");
  EXPECT_EQ(capture.out(),
            "✓ Saved\n"
            "● Note\n"
            "Listing\n\n"
            "Listing \n\n"
            "Listing Sales\n\n"
            "Tip: use ravok ls\n"
            "secondary\n");
  EXPECT_EQ(capture.err(), "");
}

TEST_F(Messages, HelpersStyledOnATerminal) {
  OutputCapture capture(OutputCaptureOptions{.terminal = true, .color_system = ColorSystem::Standard});
  success("Saved [cyan]Sales[/]");
  header("Listing");
  tip("x");
  EXPECT_EQ(capture.out(),
            "\x1b[32m✓\x1b[0m Saved \x1b[36mSales\x1b[0m\n"
            "\x1b[1mListing\x1b[0m\n\n"
            "\x1b[2mTip: x\x1b[0m\n");
}

TEST_F(Messages, QuietDropsOnlyTheNonEssential) {
  set_quiet(true);
  OutputCapture capture;
  tip("t");
  muted("m");
  success("s");
  info("i");
  header("h");
  error("e");
  warning("w");
  EXPECT_EQ(capture.out(), "✓ s\n● i\nh\n\n");
  EXPECT_EQ(capture.err(), "Error: e\nWarning: w\n");
}

// Standard output carries only the JSON document in JSON output mode.
TEST_F(Messages, JsonOutputModeKeepsStandardOutputForTheDocument) {
  set_output_format(OutputFormat::JSON);
  OutputCapture capture;
  tip("t");
  muted("m");
  success("s");
  info("i");
  header("h");
  write_json(Json{{"ok", true}}, JsonOutputOptions{.indent = std::nullopt});
  EXPECT_EQ(capture.out(), "{\"ok\": true}\n");
  EXPECT_EQ(capture.err(), "✓ s\n● i\nh\n\n");
}

TEST_F(Messages, ErrorHelperPassesTheHint) {
  OutputCapture capture;
  error("boom", "try");
  set_error_format(OutputFormat::JSON);
  error("boom", "try");
  EXPECT_EQ(capture.err(), "Error: boom\nHint: try\n{\"error\": \"boom\", \"hint\": \"try\"}\n");
}

TEST_F(Messages, Switches) {
  EXPECT_FALSE(is_quiet());
  EXPECT_FALSE(is_debug());
  set_quiet(true);
  set_debug(true);
  EXPECT_TRUE(is_quiet());
  EXPECT_TRUE(is_debug());
  EXPECT_FALSE(_structured_stdout_enabled());
  set_output_format(OutputFormat::JSON);
  EXPECT_TRUE(_structured_stdout_enabled());
}

class WarningsChannel : public OutputTest {};

TEST_F(WarningsChannel, WarningsAreShownEscaped) {
  configure_warning_output();
  OutputCapture capture;
  rom::warn("value [bold] kept");
  EXPECT_EQ(capture.err(), "Warning: value [bold] kept\n");
  EXPECT_EQ(capture.out(), "");
}

TEST_F(WarningsChannel, JsonWarningHoldsTheEscapedText) {
  configure_warning_output();
  set_error_format(OutputFormat::JSON);
  OutputCapture capture;
  rom::warn("value [bold] kept");
  EXPECT_EQ(capture.err(), "{\"warning\": \"value \\\\[bold] kept\"}\n");
}

TEST_F(WarningsChannel, QuietIsReadWhenTheWarningArrives) {
  configure_warning_output();
  OutputCapture capture;
  set_quiet(true);
  rom::warn("dropped");
  set_quiet(false);
  rom::warn("shown");
  EXPECT_EQ(capture.err(), "Warning: shown\n");
}

}  // namespace
}  // namespace ravok::core
