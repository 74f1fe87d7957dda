#include "ravok_object_model/core/paths/parser.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

#include "ravok_object_model/core/base/exceptions.hpp"

namespace core = ravok_object_model::core;
using core::PathType;
using core::ReportPath;
using std::nullopt;
using Opt = std::optional<std::string>;

namespace {

// Every field the parse step writes, so that a case states the whole record.
struct ParseCase {
  const char* raw;
  Opt prefix;
  Opt report;
  Opt format;
  Opt page;
  Opt visual;
  Opt theme;
  Opt filter;
  Opt bookmark;
  Opt property;
  PathType type;
  const char* full;
};

const ParseCase kParseCases[] = {
    // raw, prefix, report, format, page, visual, theme, filter, bookmark, property, type, full
    {"Sales.Report/Overview.Page/Chart01.Visual", nullopt, "Sales", "report", "Overview", "Chart01",
     nullopt, nullopt, nullopt, nullopt, PathType::VISUAL, "Sales.Report/Overview.Page/Chart01.Visual"},
    {"C:\\Work\\Sales.Report\\Overview.Page", "C:/Work", "Sales", "report", "Overview", nullopt,
     nullopt, nullopt, nullopt, nullopt, PathType::PAGE, "C:/Work/Sales.Report/Overview.Page"},
    {"//server/share/Sales.pbix", "//server/share", "Sales", "pbix", nullopt, nullopt, nullopt,
     nullopt, nullopt, nullopt, PathType::REPORT, "//server/share/Sales.pbix"},
    {"/Sales.Report", "/", "Sales", "report", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt,
     PathType::REPORT, "/Sales.Report"},
    {"Sales.pbip", nullopt, "Sales", "report", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt,
     PathType::REPORT, "Sales.Report"},
    {"folder/Sales/Overview.Page", "folder", "Sales", nullopt, "Overview", nullopt, nullopt, nullopt,
     nullopt, nullopt, PathType::PAGE, "folder/Sales.Report/Overview.Page"},
    {"Sales", nullopt, "Sales", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt,
     PathType::REPORT, "Sales.Report"},
    {"Sales.Report/Overview", nullopt, "Sales", "report", nullopt, nullopt, nullopt, nullopt, nullopt,
     "Overview", PathType::PROPERTY, "Sales.Report"},
    {"Sales.Report/Overview.Page/title", nullopt, "Sales", "report", "Overview", nullopt, nullopt,
     nullopt, nullopt, "title", PathType::PROPERTY, "Sales.Report/Overview.Page"},
    {"Sales.Report/theme", nullopt, "Sales", "report", nullopt, nullopt, nullopt, nullopt, nullopt,
     nullopt, PathType::THEME, "Sales.Report"},
    {"Sales.Report/Corporate.Theme", nullopt, "Sales", "report", nullopt, nullopt, "Corporate",
     nullopt, nullopt, nullopt, PathType::THEME, "Sales.Report"},
    {"Sales.Report/Overview.Page/filters", nullopt, "Sales", "report", "Overview", nullopt, nullopt,
     nullopt, nullopt, nullopt, PathType::FILTER, "Sales.Report/Overview.Page"},
    {"Sales.Report/filter:Region", nullopt, "Sales", "report", nullopt, nullopt, nullopt, "Region",
     nullopt, nullopt, PathType::FILTER, "Sales.Report"},
    {"Sales.Report/bookmark:Q1", nullopt, "Sales", "report", nullopt, nullopt, nullopt, nullopt, "Q1",
     nullopt, PathType::BOOKMARK, "Sales.Report"},
    {"Sales.Report/Section1-Page/Chart-Visual", nullopt, "Sales", "report", "Section1", "Chart",
     nullopt, nullopt, nullopt, nullopt, PathType::VISUAL, "Sales.Report/Section1.Page/Chart.Visual"},
    // Empty and all-slash texts leave the defaults.
    {"", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt,
     PathType::REPORT, ".Report"},
    {"/", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt,
     PathType::REPORT, ".Report"},
    {"///", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt,
     PathType::REPORT, ".Report"},
    // Trailing and doubled separators vanish.
    {"Sales.Report/", nullopt, "Sales", "report", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt,
     PathType::REPORT, "Sales.Report"},
    {"Sales.Report//Overview.Page", nullopt, "Sales", "report", "Overview", nullopt, nullopt, nullopt,
     nullopt, nullopt, PathType::PAGE, "Sales.Report/Overview.Page"},
    {"Q1.Sales.Report", nullopt, "Q1.Sales", "report", nullopt, nullopt, nullopt, nullopt, nullopt,
     nullopt, PathType::REPORT, "Q1.Sales.Report"},
    {".Report", nullopt, "", "report", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt,
     PathType::REPORT, ".Report"},
    {"Sales.PBIX/Overview.Page", nullopt, "Sales", "pbix", "Overview", nullopt, nullopt, nullopt,
     nullopt, nullopt, PathType::PAGE, "Sales.pbix/Overview.Page"},
    {"Sales.PbIp", nullopt, "Sales", "report", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt,
     PathType::REPORT, "Sales.Report"},
    {"sales.report/Overview.Page", nullopt, "sales.report", nullopt, "Overview", nullopt, nullopt,
     nullopt, nullopt, nullopt, PathType::PAGE, "sales.report.Report/Overview.Page"},
    {"A.Page/Sales.Report", "A.Page", "Sales", "report", nullopt, nullopt, nullopt, nullopt, nullopt,
     nullopt, PathType::REPORT, "A.Page/Sales.Report"},
    {"./Sales.Report", ".", "Sales", "report", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt,
     PathType::REPORT, "./Sales.Report"},
    {"../x/Sales.Report", "../x", "Sales", "report", nullopt, nullopt, nullopt, nullopt, nullopt,
     nullopt, PathType::REPORT, "../x/Sales.Report"},
    {"//Sales.Report", "//", "Sales", "report", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt,
     PathType::REPORT, "/Sales.Report"},
    // A further report segment after the report is a property of its page.
    {"Sales.Report/Overview.Page/Other.Report", nullopt, "Sales", "report", "Overview", nullopt,
     nullopt, nullopt, nullopt, "Other.Report", PathType::PROPERTY, "Sales.Report/Overview.Page"},
    {"Sales.Report/Overview.Page/Other.pbix", nullopt, "Sales", "report", "Overview", nullopt,
     nullopt, nullopt, nullopt, "Other.pbix", PathType::PROPERTY, "Sales.Report/Overview.Page"},
    // Suffix check: a leading "*", lower case and one-letter words pass.
    {"Sales.Report/*.Vis", nullopt, "Sales", "report", nullopt, nullopt, nullopt, nullopt, nullopt,
     "*.Vis", PathType::PROPERTY, "Sales.Report"},
    {"Sales.Report/p.page", nullopt, "Sales", "report", nullopt, nullopt, nullopt, nullopt, nullopt,
     "p.page", PathType::PROPERTY, "Sales.Report"},
    {"Sales.Report/x.Q", nullopt, "Sales", "report", nullopt, nullopt, nullopt, nullopt, nullopt,
     "x.Q", PathType::PROPERTY, "Sales.Report"},
    {"Sales.Report/x.Ab1", nullopt, "Sales", "report", nullopt, nullopt, nullopt, nullopt, nullopt,
     "x.Ab1", PathType::PROPERTY, "Sales.Report"},
    {"Sales.Report/x.aBc", nullopt, "Sales", "report", nullopt, nullopt, nullopt, nullopt, nullopt,
     "x.aBc", PathType::PROPERTY, "Sales.Report"},
    // ".Bookmark" names no bookmark; the suffix check lets it through.
    {"Sales.Report/Q1.Bookmark", nullopt, "Sales", "report", nullopt, nullopt, nullopt, nullopt,
     nullopt, "Q1.Bookmark", PathType::PROPERTY, "Sales.Report"},
    {"Sales.Report/Q1.Bookmark/V.Visual", nullopt, "Sales", "report", nullopt, "V", nullopt, nullopt,
     nullopt, nullopt, PathType::VISUAL, "Sales.Report/V.Visual"},
    // Middle segments that name nothing are ignored.
    {"Sales.Report/P.Pages/V.Visual", nullopt, "Sales", "report", nullopt, "V", nullopt, nullopt,
     nullopt, nullopt, PathType::VISUAL, "Sales.Report/V.Visual"},
    {"Sales.Report/p.page/V.Visual", nullopt, "Sales", "report", nullopt, "V", nullopt, nullopt,
     nullopt, nullopt, PathType::VISUAL, "Sales.Report/V.Visual"},
    {"Sales.Report/Chart.Vis/V.Visual", nullopt, "Sales", "report", nullopt, "V", nullopt, nullopt,
     nullopt, nullopt, PathType::VISUAL, "Sales.Report/V.Visual"},
    {"Sales.Report/V.Visual/P.Page", nullopt, "Sales", "report", "P", "V", nullopt, nullopt, nullopt,
     nullopt, PathType::PAGE, "Sales.Report/P.Page/V.Visual"},
    {"Sales.Report/A.Page/B.Page", nullopt, "Sales", "report", "B", nullopt, nullopt, nullopt, nullopt,
     nullopt, PathType::PAGE, "Sales.Report/B.Page"},
    // Marker words match exactly.
    {"Sales.Report/bookmarks/Q1", nullopt, "Sales", "report", nullopt, nullopt, nullopt, nullopt,
     nullopt, "Q1", PathType::PROPERTY, "Sales.Report"},
    {"Sales.Report/bookmarks", nullopt, "Sales", "report", nullopt, nullopt, nullopt, nullopt, nullopt,
     nullopt, PathType::BOOKMARK, "Sales.Report"},
    {"Sales.Report/Theme", nullopt, "Sales", "report", nullopt, nullopt, nullopt, nullopt, nullopt,
     "Theme", PathType::PROPERTY, "Sales.Report"},
    // A marker after a named segment of its kind clears the name again.
    {"Sales.Report/bookmark:Q1/bookmarks", nullopt, "Sales", "report", nullopt, nullopt, nullopt,
     nullopt, nullopt, nullopt, PathType::BOOKMARK, "Sales.Report"},
    {"Sales.Report/Dark.Theme/theme", nullopt, "Sales", "report", nullopt, nullopt, nullopt, nullopt,
     nullopt, nullopt, PathType::THEME, "Sales.Report"},
    // Suffix rules come before prefix rules.
    {"Sales.Report/filter:X.Page", nullopt, "Sales", "report", "filter:X", nullopt, nullopt, nullopt,
     nullopt, nullopt, PathType::PAGE, "Sales.Report/filter:X.Page"},
    {"Sales.Report/filter:Q1.Filter", nullopt, "Sales", "report", nullopt, nullopt, nullopt,
     "filter:Q1", nullopt, nullopt, PathType::FILTER, "Sales.Report"},
    {"Sales.Report/bookmark:Chart.Visual", nullopt, "Sales", "report", nullopt, "bookmark:Chart",
     nullopt, nullopt, nullopt, nullopt, PathType::VISUAL, "Sales.Report/bookmark:Chart.Visual"},
    {"Sales.Report/*.Page", nullopt, "Sales", "report", "*", nullopt, nullopt, nullopt, nullopt,
     nullopt, PathType::PAGE, "Sales.Report/*.Page"},
    {"Sales.Report/**/*.Visual", nullopt, "Sales", "report", nullopt, "*", nullopt, nullopt, nullopt,
     nullopt, PathType::VISUAL, "Sales.Report/*.Visual"},
    {"Sales.Report/.Page", nullopt, "Sales", "report", "", nullopt, nullopt, nullopt, nullopt, nullopt,
     PathType::PAGE, "Sales.Report"},
    {"Sales.Report/Overview.Page/Chart.Visual/filter:Top", nullopt, "Sales", "report", "Overview",
     "Chart", nullopt, "Top", nullopt, nullopt, PathType::FILTER,
     "Sales.Report/Overview.Page/Chart.Visual"},
    // Without a report suffix the segment before the first object is the report.
    {"folder/sub/Sales/filter:Region", "folder/sub", "Sales", nullopt, nullopt, nullopt, nullopt,
     "Region", nullopt, nullopt, PathType::FILTER, "folder/sub/Sales.Report"},
    // With neither, the last segment is the report, whatever its suffix.
    {"Sales/Chart.Vis", "Sales", "Chart.Vis", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt,
     nullopt, PathType::REPORT, "Sales/Chart.Vis.Report"},
    {"/abs/Sales", "/abs", "Sales", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt,
     PathType::REPORT, "/abs/Sales.Report"},
    // Names keep their case, spaces and inner dots.
    {"My Reports/Q1 Sales.Report/Page One.Page", "My Reports", "Q1 Sales", "report", "Page One",
     nullopt, nullopt, nullopt, nullopt, nullopt, PathType::PAGE,
     "My Reports/Q1 Sales.Report/Page One.Page"},
};

TEST(ReportPathParse, TableOfPaths) {
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(c.raw);
    ReportPath p = ReportPath::parse(c.raw);
    EXPECT_EQ(p.raw, c.raw);
    EXPECT_EQ(p.report_path_prefix, c.prefix);
    EXPECT_EQ(p.report_name, c.report);
    EXPECT_EQ(p.report_format, c.format);
    EXPECT_EQ(p.page_name, c.page);
    EXPECT_EQ(p.visual_name, c.visual);
    EXPECT_EQ(p.theme_name, c.theme);
    EXPECT_EQ(p.filter_name, c.filter);
    EXPECT_EQ(p.bookmark_name, c.bookmark);
    EXPECT_EQ(p.property_name, c.property);
    EXPECT_EQ(p.path_type, c.type);
    EXPECT_EQ(p.full_path(), c.full);
    EXPECT_TRUE(p._skip_parse);

    // Construction from the text alone parses to the same fields.
    ReportPath constructed(c.raw);
    EXPECT_FALSE(constructed._skip_parse);
    constructed._skip_parse = true;
    EXPECT_EQ(constructed, p);
  }
}

struct FailCase {
  const char* raw;
  const char* message;
};

const FailCase kFailCases[] = {
    {"Overview.Page", "Invalid report path 'Overview.Page': missing report segment before 'Overview.Page'"},
    {"theme", "Invalid report path 'theme': missing report segment before 'theme'"},
    {"filters", "Invalid report path 'filters': missing report segment before 'filters'"},
    {"filter:Region", "Invalid report path 'filter:Region': missing report segment before 'filter:Region'"},
    {"bookmarks", "Invalid report path 'bookmarks': missing report segment before 'bookmarks'"},
    {"/Overview.Page/Chart.Visual",
     "Invalid report path '/Overview.Page/Chart.Visual': missing report segment before 'Overview.Page'"},
    {"\\\\Overview.Page", "Invalid report path '\\\\Overview.Page': missing report segment before 'Overview.Page'"},
    {"Sales.Report/Chart.Vis",
     "Unexpected segment 'Chart.Vis' in path 'Sales.Report/Chart.Vis'. Unknown suffix '.Vis' -- did you "
     "mean .Report, .Page, .Visual, .Theme, .Filter, or .Bookmark?"},
    {"C:\\Sales.Report\\x.Visuals",
     "Unexpected segment 'x.Visuals' in path 'C:\\Sales.Report\\x.Visuals'. Unknown suffix '.Visuals' -- "
     "did you mean .Report, .Page, .Visual, .Theme, .Filter, or .Bookmark?"},
    {"Sales.Report/a.b.Pg",
     "Unexpected segment 'a.b.Pg' in path 'Sales.Report/a.b.Pg'. Unknown suffix '.Pg' -- did you mean .Report, "
     ".Page, .Visual, .Theme, .Filter, or .Bookmark?"},
    // A final line feed does not hide the suffix.
    {"Sales.Report/x.Foo\n",
     "Unexpected segment 'x.Foo\n' in path 'Sales.Report/x.Foo\n'. Unknown suffix '.Foo' -- did you mean "
     ".Report, .Page, .Visual, .Theme, .Filter, or .Bookmark?"},
};

TEST(ReportPathParse, MalformedPathsRaiseValueError) {
  for (const FailCase& c : kFailCases) {
    SCOPED_TRACE(c.raw);
    try {
      ReportPath::parse(c.raw);
      ADD_FAILURE() << "no error";
    } catch (const core::ValueError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_THROW(ReportPath{c.raw}, core::ValueError);
  }
}

TEST(ReportPathParse, RawKeepsBackslashes) {
  ReportPath p = ReportPath::parse("C:\\Work\\Sales.Report");
  EXPECT_EQ(p.raw, "C:\\Work\\Sales.Report");
  EXPECT_EQ(p.str(), "C:\\Work\\Sales.Report");
  std::ostringstream out;
  out << p;
  EXPECT_EQ(out.str(), "C:\\Work\\Sales.Report");
}

TEST(ReportPathConstruction, ParseAndConstructionDifferOnlyInSkipParse) {
  ReportPath parsed = ReportPath::parse("Sales.Report");
  ReportPath constructed("Sales.Report");
  EXPECT_NE(parsed, constructed);
  EXPECT_EQ(constructed.report_name, "Sales");
  EXPECT_EQ(constructed.report_format, "report");
}

TEST(ReportPathConstruction, GivenReportNameSkipsParsing) {
  for (bool skip : {false, true}) {
    ReportPath p("anything/Overview.Page/x.Vis", {.report_name = "Sales", ._skip_parse = skip});
    EXPECT_EQ(p._full_report_ref(), "Sales.Report");
    EXPECT_EQ(p.report_format, nullopt);
    EXPECT_EQ(p.page_name, nullopt);
    EXPECT_EQ(p.report_path_prefix, nullopt);
    EXPECT_EQ(p.path_type, PathType::REPORT);
  }
}

TEST(ReportPathConstruction, SkipParseTakesFieldsAsGiven) {
  ReportPath p("Chart.Vis", {.page_name = "P", .path_type = PathType::PAGE, ._skip_parse = true});
  EXPECT_EQ(p.report_name, nullopt);
  EXPECT_EQ(p.page_name, "P");
  EXPECT_EQ(p.path_type, PathType::PAGE);
}

TEST(ReportPathConstruction, ParseKeepsFieldsThePathDoesNotSet) {
  ReportPath p("Sales.Report/Overview.Page",
               {.visual_name = "Given", .property_name = "kept", .report_path_prefix = "base"});
  EXPECT_EQ(p.report_name, "Sales");
  EXPECT_EQ(p.page_name, "Overview");
  EXPECT_EQ(p.visual_name, "Given");
  EXPECT_EQ(p.property_name, "kept");
  // No folder before the report segment: the given prefix stays.
  EXPECT_EQ(p.report_path_prefix, "base");
  EXPECT_EQ(p.path_type, PathType::PAGE);
}

TEST(ReportPathConstruction, EqualityComparesEveryField) {
  ReportPath a = ReportPath::parse("Sales.Report/Overview.Page");
  ReportPath b = ReportPath::parse("Sales.Report/Overview.Page");
  EXPECT_EQ(a, b);
  b.property_name = "x";
  EXPECT_NE(a, b);
  EXPECT_NE(ReportPath::parse("Sales.Report"), ReportPath::parse("Sales.Report/"));
}

TEST(ReportPathReference, SuffixAndFullReportRef) {
  struct Case {
    const char* raw;
    const char* suffix;
    const char* ref;
  } cases[] = {
      {"Sales.pbix", ".pbix", "Sales.pbix"},
      {"Sales.Report", ".Report", "Sales.Report"},
      {"Sales", ".Report", "Sales.Report"},
      {"/Sales.Report", ".Report", "/Sales.Report"},
      {"C:\\Work\\Sales.pbix", ".pbix", "C:/Work/Sales.pbix"},
  };
  for (const Case& c : cases) {
    ReportPath p = ReportPath::parse(c.raw);
    EXPECT_EQ(p.report_suffix(), c.suffix) << c.raw;
    EXPECT_EQ(p._full_report_ref(), c.ref) << c.raw;
  }
  ReportPath with_slashes("x", {.report_name = "Sales", .report_path_prefix = "base//"});
  EXPECT_EQ(with_slashes._full_report_ref(), "base/Sales.Report");
  ReportPath empty_prefix("x", {.report_name = "Sales", .report_path_prefix = ""});
  EXPECT_EQ(empty_prefix._full_report_ref(), "Sales.Report");
}

TEST(ReportPathDerived, WithPageKeepsPrefixAndPackageFormat) {
  ReportPath p = ReportPath::parse("//server/share/Sales.pbix").with_page("Overview");
  EXPECT_EQ(p.raw, "//server/share/Sales.pbix/Overview.Page");
  EXPECT_EQ(p.report_path_prefix, "//server/share");
  EXPECT_EQ(p.report_format, "pbix");
  EXPECT_EQ(p.page_name, "Overview");
  EXPECT_EQ(p.path_type, PathType::PAGE);
  EXPECT_TRUE(p._skip_parse);
}

TEST(ReportPathDerived, ReportOnlyCarriesReportFormat) {
  ReportPath p = ReportPath::parse("folder/Sales/Overview.Page").report_only();
  EXPECT_EQ(p.raw, "folder/Sales.Report");
  EXPECT_EQ(p.report_format, "report");
  EXPECT_EQ(p.report_name, "Sales");
  EXPECT_EQ(p.report_path_prefix, "folder");
  EXPECT_EQ(p.page_name, nullopt);
}

TEST(ReportPathDerived, DropsObjectNamesOtherThanTheGivenOnes) {
  ReportPath source = ReportPath::parse("Sales.Report/Overview.Page/Chart.Visual/filter:Top");
  ReportPath v = source.with_visual("Detail", "Table");
  EXPECT_EQ(v.raw, "Sales.Report/Detail.Page/Table.Visual");
  EXPECT_EQ(v.page_name, "Detail");
  EXPECT_EQ(v.visual_name, "Table");
  EXPECT_EQ(v.filter_name, nullopt);
  EXPECT_EQ(v.path_type, PathType::VISUAL);
  EXPECT_EQ(source.report_only(), ReportPath::parse("Sales.Report"));
}

TEST(ReportPathDerived, ComposedNamesAreReadByTheGrammar) {
  ReportPath p = ReportPath::parse("Sales.Report").with_page("A/B");
  EXPECT_EQ(p.raw, "Sales.Report/A/B.Page");
  EXPECT_EQ(p.page_name, "B");
  ReportPath q = ReportPath::parse("/Sales.Report").with_page("X.Visual");
  EXPECT_EQ(q.raw, "/Sales.Report/X.Visual.Page");
  EXPECT_EQ(q.report_path_prefix, "/");
  EXPECT_EQ(q.page_name, "X.Visual");
}

TEST(ReportPathDerived, RecordWithoutReportNameUsesEmptyName) {
  ReportPath empty = ReportPath::parse("");
  EXPECT_EQ(empty.report_suffix(), ".Report");
  EXPECT_EQ(empty._full_report_ref(), ".Report");
  EXPECT_EQ(empty.full_path(), ".Report");
  ReportPath page = empty.with_page("Overview");
  EXPECT_EQ(page.raw, ".Report/Overview.Page");
  EXPECT_EQ(page.report_name, "");
  EXPECT_EQ(page.page_name, "Overview");
  EXPECT_EQ(empty.report_only().report_format, "report");
}

TEST(PathTypeValues, FixedTexts) {
  EXPECT_EQ(core::path_type_value(PathType::REPORT), "Report");
  EXPECT_EQ(core::path_type_value(PathType::PAGE), "Page");
  EXPECT_EQ(core::path_type_value(PathType::VISUAL), "Visual");
  EXPECT_EQ(core::path_type_value(PathType::THEME), "Theme");
  EXPECT_EQ(core::path_type_value(PathType::FILTER), "Filter");
  EXPECT_EQ(core::path_type_value(PathType::BOOKMARK), "Bookmark");
  EXPECT_EQ(core::path_type_value(PathType::PROPERTY), "Property");
}

}  // namespace
