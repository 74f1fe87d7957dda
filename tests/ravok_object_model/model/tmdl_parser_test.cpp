#include "ravok_object_model/model/tmdl_parser.hpp"

#include <gtest/gtest.h>

#include <string>

namespace model = ravok_object_model::model;
using ravok_object_model::Json;

namespace {

Json column(const std::string& name, Json data_type = nullptr, Json sort_by = nullptr) {
  return Json{{"type", "column"}, {"name", name}, {"dataType", data_type}, {"sortByColumn", sort_by}};
}

Json measure(const std::string& name, Json format = nullptr, Json expression = nullptr) {
  return Json{{"type", "measure"}, {"name", name}, {"formatString", format}, {"expression", expression}};
}

Json level(const std::string& name, Json column = nullptr) {
  return Json{{"name", name}, {"column", column}};
}

Json hierarchy(const std::string& name, Json levels) {
  return Json{{"type", "hierarchy"}, {"name", name}, {"levels", std::move(levels)}};
}

Json fields_of(const std::string& text) {
  Json table = model::parse_tmdl_content(text);
  EXPECT_TRUE(table.is_object()) << text;
  return table.is_object() ? table.at("fields") : Json();
}

std::string repeat(char c, std::size_t n) {
  return std::string(n, c);
}

const char* const kSales = R"(table Sales
	lineageTag: 8c1e

	measure 'Total Sales' = SUM(Sales[Amount])
		formatString: #,##0.00
		lineageTag: 77aa

	measure Margin =
			VAR x = [Total Sales]
			RETURN
				x - 1
		displayFolder: KPIs

	column Amount
		dataType: decimal
		summarizeBy: sum
		sourceColumn: Amount

	column 'Month Name'
		dataType: string
		sortByColumn: 'Month Number'

		annotation SummarizationSetBy = Automatic

	column 'Month Number'
		dataType: int64

	hierarchy 'Calendar'
		level Year
			column: 'Year Column'
		level 'Month'
			column: 'Month Name'
			lineageTag: 1234
		level Day

	partition Sales = m
		mode: import
		source =
				let x = 1 in x
)";

}  // namespace

TEST(TmdlParser, ReadsTableColumnsMeasuresAndHierarchies) {
  Json table = model::parse_tmdl_content(kSales);
  Json expected = {
      {"name", "Sales"},
      {"fields",
       {column("Amount", "decimal"), column("Month Name", "string", "Month Number"),
        column("Month Number", "int64"), measure("Total Sales", "#,##0.00", "SUM(Sales[Amount])"),
        measure("Margin", nullptr, "VAR x = [Total Sales]\n\t\t\tRETURN\n\t\t\t\tx - 1"),
        hierarchy("Calendar", {level("Year", "Year Column"), level("Month", "Month Name"), level("Day")})}}};
  EXPECT_EQ(table, expected);
  EXPECT_EQ(table.dump(), expected.dump()) << "key order";
}

TEST(TmdlParser, CrLfLineEndsGiveTheSameRecords) {
  std::string crlf;
  for (char c : std::string(kSales)) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  EXPECT_EQ(model::parse_tmdl_content(crlf), model::parse_tmdl_content(kSales));
}

TEST(TmdlParser, TableDeclaration) {
  EXPECT_EQ(model::parse_tmdl_content("table Sales"), (Json{{"name", "Sales"}, {"fields", Json::array()}}));
  EXPECT_TRUE(model::parse_tmdl_content("Table Sales\n\tcolumn A\n").is_null());
  EXPECT_TRUE(model::parse_tmdl_content("").is_null());
  EXPECT_TRUE(model::parse_tmdl_content("column A\n\tdataType: string\n").is_null());
  // A byte-order mark is a character, not white space: the line does not
  // begin with the keyword.
  EXPECT_TRUE(model::parse_tmdl_content("\xEF\xBB\xBFtable Sales\n").is_null());

  Json two = model::parse_tmdl_content("table First\n\tcolumn A\ntable Second\n\tcolumn B\n");
  EXPECT_EQ(two.at("name"), "First");
  EXPECT_EQ(two.at("fields"), (Json{column("A"), column("B")}));
}

TEST(TmdlParser, FieldsAreGroupedByKindInFileOrder) {
  Json fields = fields_of("table T\n\tmeasure M = 1\n\tcolumn A\n\thierarchy H\n\tcolumn B\n\tcolumn A\n");
  EXPECT_EQ(fields, (Json{column("A"), column("B"), column("A"), measure("M", nullptr, "1"),
                          hierarchy("H", Json::array())}));
}

TEST(TmdlParser, NamesInTheirThreeForms) {
  struct Case {
    const char* text;
    Json expected;
  };
  const Case cases[] = {
      {"table T\n\tcolumn ' Spaced Name '\n\t\tdataType: string\n", column("Spaced Name", "string")},
      {"table T\n\tcolumn \"Double Quoted\"\n", column("Double Quoted")},
      {"table T\n\tcolumn Bare\n\t\tsortByColumn: \"Other One\"\n", column("Bare", nullptr, "Other One")},
      // A doubled quote fails the quoted form; the bare form takes the token.
      {"table T\n\tcolumn 'It''s'\n", column("'It''s'")},
      {"table T\n\tcolumn 'It''s here'\n", column("'It''s")},
      {"table T\n\tcolumn A\n\t\tsortByColumn: 'It''s'\n", column("A", nullptr, "It")},
      {"table T\n\tmeasure 'Net %'=1\n", measure("Net %", nullptr, "1")},
      {"table T\n\tmeasure Net=1\n", measure("Net", nullptr, "1")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fields_of(c.text), Json::array({c.expected})) << c.text;
  }
  EXPECT_EQ(model::parse_tmdl_content("table 'It''s'\n").at("name"), "It");
  EXPECT_EQ(fields_of("table T\n\tmeasure 'It''s big' = 1\n"), Json::array());
}

TEST(TmdlParser, ColumnWindow) {
  // A calculated column whose expression pushes dataType past 500 characters.
  std::string long_column = "table T\n\tcolumn Calc = " + repeat('x', 520) + "\n\t\tdataType: string\n";
  EXPECT_EQ(fields_of(long_column), Json::array({column("Calc")}));
  std::string short_column = "table T\n\tcolumn Calc = " + repeat('x', 400) + "\n\t\tdataType: string\n";
  EXPECT_EQ(fields_of(short_column), Json::array({column("Calc", "string")}));
  // The window counts code points, not bytes: 400 two-byte characters fit.
  std::string wide;
  for (int i = 0; i < 400; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(fields_of("table T\n\tcolumn Calc = " + wide + "\n\t\tdataType: string\n"),
            Json::array({column("Calc", "string")}));
  // The window runs on into a partition, but stops at the next declaration.
  EXPECT_EQ(fields_of("table T\n\tcolumn A\n\tpartition P = m\n\t\tdataType: int64\n"),
            Json::array({column("A", "int64")}));
  EXPECT_EQ(fields_of("table T\n\tcolumn A\n\thierarchy H\n\t\tdataType: int64\n"),
            (Json{column("A"), hierarchy("H", Json::array())}));
  // A level's "column:" line is no column declaration.
  EXPECT_EQ(fields_of("table T\n\thierarchy H\n\t\tlevel L\n\t\t\tcolumn: C\n"),
            Json::array({hierarchy("H", {level("L", "C")})}));
}

TEST(TmdlParser, MeasureExpressions) {
  struct Case {
    std::string text;
    Json format;
    Json expression;
  };
  const Case cases[] = {
      {"table T\n\tmeasure M = SUM(T[A])  \n\t\tformatString:   0.0%  \n", "0.0%", "SUM(T[A])"},
      {"table T\n\tmeasure M = ```\n\t\tVAR a = 1\n\t\tRETURN a\n\t\t```\n\t\tlineageTag: x\n", nullptr,
       "VAR a = 1\n\t\tRETURN a"},
      {"table T\n\tmeasure M = ```\n", nullptr, nullptr},
      {"table T\n\tmeasure M =\n\t\tlineageTag: abc\n", nullptr, nullptr},
      {"table T\n\tmeasure M = 1\n\t\tLINEAGETAG: a\n\t\tmore\n", nullptr, "1"},
      {"table T\n\tmeasure M = 1\n\t\tdescription : a\n", nullptr, "1"},
      {"table T\n\tmeasure M = 1\n\t\tFORMATSTRING: 0\n", nullptr, "1"},
      {"table T\n\tmeasure M = 1\n\t\tannotation A = 1\n\t\tformatString: 0.00\n", "0.00", "1"},
      {"table T\n\tmeasure M = 1\n\tpartition P = m\n\t\tformatString: 0.00\n", nullptr, "1"},
      {"table T\n\tmeasure M\n\t\t= 42\n", nullptr, "42"},
      // Other properties do not end the expression.
      {"table T\n\tmeasure M = 1\n\t\tdataCategory: x\n", nullptr, "1\n\t\tdataCategory: x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fields_of(c.text), Json::array({measure("M", c.format, c.expression)})) << c.text;
  }
}

TEST(TmdlParser, MeasureWindowIsTwoThousandCodePoints) {
  std::string body = repeat('y', 2100);
  Json fields = fields_of("table T\n\tmeasure M = " + body + "\n\t\tformatString: 0\n");
  EXPECT_EQ(fields, Json::array({measure("M", nullptr, repeat('y', 1999))}))
      << "the window starts right after '=', so the blank counts";
}

TEST(TmdlParser, HierarchyBlocks) {
  // The hierarchy block ends at the next declaration, annotations included
  // in it; a level without "column:" is still listed.
  std::string text =
      "table T\n\thierarchy H1\n\t\tlevel A\n\t\t\tcolumn: CA\n\t\tannotation X = 1\n\t\tlevel B\n"
      "\thierarchy 'H 2'\n\t\tlevel \"C\"\n\t\t\tcolumn: \"C C\"\n\tpartition P = m\n\t\tlevel D\n";
  EXPECT_EQ(fields_of(text),
            (Json{hierarchy("H1", {level("A", "CA"), level("B")}), hierarchy("H 2", {level("C", "C C")})}));
  EXPECT_EQ(model::detail::extract_hierarchy_levels("level 'It''s'\n\tcolumn: 'x''y'\nlevel Z"),
            (Json{level("It", "x"), level("Z")}));
}

TEST(TmdlParser, ExtractMeasureExpression) {
  EXPECT_EQ(model::detail::extract_measure_expression(" a\r\n\tb\x0B"
                                                      "c\n\tisHidden:"),
            "a\n\tb\nc");
  EXPECT_EQ(model::detail::extract_measure_expression("   \n  "), std::nullopt);
  EXPECT_EQ(model::detail::extract_measure_expression("``` x ```"), "x");
  EXPECT_EQ(model::detail::extract_measure_expression("````"), std::nullopt);
  EXPECT_EQ(model::detail::extract_measure_expression(" 1\n\tannotation x = 1\n2"), "1");
  EXPECT_EQ(model::detail::extract_measure_expression(" 1\n\tannotations: 2"), "1\n\tannotations: 2");
}

TEST(TmdlParser, IgnoresWhatItDoesNotRead) {
  std::string text =
      "table T\n\tpartition P = m\n\t\tsource = x\n\tannotation A = 1\n\tcalculationGroup\n"
      "\t\tcalculationItem Current = SELECTEDMEASURE()\n\tperspective X\n";
  EXPECT_EQ(fields_of(text), Json::array());
}

TEST(TmdlParser, NeverThrowsOnOddInput) {
  const std::string inputs[] = {std::string("table \xFF\xFE\n\tcolumn \xC3\n", 16),
                                "table T\n\tcolumn",
                                "table T\n\tmeasure =",
                                "table '\n",
                                "table T\n\thierarchy H",
                                std::string("table T\0column A", 16),
                                "table T\n" + repeat('\n', 3000) + "\tcolumn A"};
  for (const std::string& input : inputs) {
    EXPECT_NO_THROW(model::parse_tmdl_content(input));
  }
}

TEST(TmdlParser, DescribesWhereATableDeclarationIsMissing) {
  EXPECT_EQ(model::describe_missing_table_declaration("\n\n   column A  \n"),
            "line 3, column 4: expected a 'table' declaration, found 'column A'");
  EXPECT_EQ(model::describe_missing_table_declaration("\xEF\xBB\xBFtable X"),
            "line 1, column 1: expected a 'table' declaration, found '\\ufefftable X'");
  EXPECT_EQ(model::describe_missing_table_declaration(" \n "),
            "line 2, column 2: expected a 'table' declaration, found the end of the text");
}
