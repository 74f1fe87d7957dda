#include "ravok/core/sanitize.hpp"

#include <gtest/gtest.h>

#include "ravok/core/output.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "support/test_support.hpp"

namespace ravok::core {
namespace {

namespace fs = std::filesystem;
namespace rom = ravok_object_model::core;
using ravok_test::TempDir;
using ravok_test::write_file;

TEST(SanitizeFolderName, ReplacesReservedCharactersAndTrims) {
  EXPECT_EQ(sanitize_folder_name("  Sales: Q1? Jo's  "), "Sales_ Q1_ Jo_s");
  EXPECT_EQ(sanitize_folder_name("a<b>c\"d/e\\f|g*h"), "a_b_c_d_e_f_g_h");
  EXPECT_EQ(sanitize_folder_name("   "), "");
  EXPECT_EQ(sanitize_folder_name("Report."), "Report.");
  EXPECT_EQ(sanitize_folder_name("Café Bericht"), "Café Bericht");
}

TEST(SanitizePbirName, KeepsOnlyTheSafeAlphabet) {
  EXPECT_EQ(sanitize_pbir_name("Sales Overview (2024)"), "Sales_Overview_2024");
  EXPECT_EQ(sanitize_pbir_name("__Top--Ten__"), "Top--Ten");
  EXPECT_EQ(sanitize_pbir_name("!?*()"), "");
  EXPECT_EQ(sanitize_pbir_name("Café"), "Caf");
  EXPECT_EQ(sanitize_pbir_name("a  é b"), "a_b");
  EXPECT_EQ(sanitize_pbir_name("-x-"), "x");
}

TEST(DeduplicateNames, SuffixesRepeatsRegardlessOfCaseAndFolder) {
  std::vector<std::pair<fs::path, std::string>> in = {
      {"p1/a", "Overview"}, {"p1/b", "overview"}, {"p2/c", "OVERVIEW"}, {"p2/d", "Other"}};
  auto out = deduplicate_names(in);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], (std::pair<fs::path, std::string>{"p1/a", "Overview"}));
  EXPECT_EQ(out[1].second, "overview_2");
  EXPECT_EQ(out[2], (std::pair<fs::path, std::string>{"p2/c", "OVERVIEW_3"}));
  EXPECT_EQ(out[3].second, "Other");
  // A produced name is not itself a key.
  auto again = deduplicate_names({{"x", "A_2"}, {"y", "A"}, {"z", "a"}});
  EXPECT_EQ(again[0].second, "A_2");
  EXPECT_EQ(again[2].second, "a_2");
}

// ---- safe renames --------------------------------------------------------------

class FolderRenames : public ::testing::Test {
protected:
  void SetUp() override {
    set_output_format(OutputFormat::TEXT);
    set_error_format(OutputFormat::TEXT);
  }

  fs::path make(const std::string& name) {
    fs::create_directories(dir_ / name);
    write_file(dir_ / name / "marker", name);  // the folder's identity
    return dir_ / name;
  }
  FolderRename rename(const std::string& from, const std::string& to) { return {dir_ / from, from, to}; }

  /// Folder name -> the marker it holds, for every folder present.
  std::map<std::string, std::string> state() const {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      out[entry.path().filename().string()] = ravok_test::read_file(entry.path() / "marker");
    }
    return out;
  }

  /// A rename operation that fails on its `fail_at`-th call (1-based).
  FolderRenameOptions failing_at(int fail_at) {
    calls_ = 0;
    return FolderRenameOptions{[this, fail_at](const fs::path& from, const fs::path& to) {
      if (++calls_ == fail_at) rom::raise_os_error(EACCES, from, to);
      fs::rename(from, to);
    }};
  }

  TempDir dir_;
  int calls_ = 0;
};

TEST_F(FolderRenames, SwapRenamesBothSilently) {
  make("A");
  make("B");
  OutputCapture capture;
  FolderRenameResult result = execute_folder_renames({rename("A", "B"), rename("B", "A")});
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(result.renamed, 2);
  EXPECT_EQ(state(), (std::map<std::string, std::string>{{"A", "B"}, {"B", "A"}}));
  EXPECT_EQ(capture.err(), "");
  EXPECT_EQ(capture.out(), "");
}

TEST_F(FolderRenames, CycleOfThree) {
  make("A");
  make("B");
  make("C");
  FolderRenameResult result = execute_folder_renames({rename("A", "B"), rename("B", "C"), rename("C", "A")});
  EXPECT_EQ(result.renamed, 3);
  EXPECT_EQ(state(), (std::map<std::string, std::string>{{"A", "C"}, {"B", "A"}, {"C", "B"}}));
}

TEST_F(FolderRenames, ChainsInEitherOrder) {
  make("A");
  make("B");
  EXPECT_EQ(execute_folder_renames({rename("A", "B"), rename("B", "C")}).renamed, 2);
  EXPECT_EQ(state(), (std::map<std::string, std::string>{{"B", "A"}, {"C", "B"}}));
  EXPECT_EQ(execute_folder_renames({rename("C", "D"), rename("B", "C")}).renamed, 2);
  EXPECT_EQ(state(), (std::map<std::string, std::string>{{"C", "A"}, {"D", "B"}}));
}

TEST_F(FolderRenames, UnchangedNamesAreSkippedAndCaseOnlyRenamesWork) {
  make("same");
  make("sales");
  FolderRenameResult result = execute_folder_renames({rename("same", "same"), rename("sales", "Sales")});
  EXPECT_EQ(result.renamed, 1);
  EXPECT_EQ(state(), (std::map<std::string, std::string>{{"Sales", "sales"}, {"same", "same"}}));
}

TEST_F(FolderRenames, CollisionsAreFoundBeforeAnythingMoves) {
  make("A");
  make("B");
  make("C");
  const auto before = state();
  OutputCapture capture;
  FolderRenameResult result = execute_folder_renames({rename("C", "D"), rename("A", "B")});
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.renamed, 0);
  EXPECT_EQ(result.failures, std::vector<std::string>{"Cannot rename A to B: B already exists"});
  EXPECT_EQ(state(), before);
  EXPECT_EQ(capture.err(), "Warning: Cannot rename A to B: B already exists\n");
}

TEST_F(FolderRenames, EveryPreflightFailureIsReported) {
  make("A");
  make("B");
  make("keep");
  const auto before = state();
  FolderRenameResult result = execute_folder_renames({
      rename("A", "X"),
      rename("B", "X"),
      rename("ghost", "Y"),
      rename("keep", "../out"),
      rename("A", "Z"),
  });
  EXPECT_EQ(result.failures.size(), 4u);
  EXPECT_EQ(result.failures[0], "Cannot rename B to X: another folder of the batch takes that name");
  EXPECT_EQ(result.failures[1].rfind("Failed to rename ghost: folder not found: ", 0), 0u);
  EXPECT_EQ(result.failures[2], "Cannot rename keep to ../out: not a plain folder name");
  EXPECT_EQ(result.failures[3], "Cannot rename A: the folder is listed more than once");
  EXPECT_EQ(state(), before);
}

TEST_F(FolderRenames, TargetHeldByAFolderThatStaysIsACollision) {
  make("A");
  make("B");
  FolderRenameResult result = execute_folder_renames({rename("A", "B"), rename("B", "B")});
  EXPECT_EQ(result.failures, std::vector<std::string>{"Cannot rename A to B: B already exists"});
}

TEST_F(FolderRenames, EmptyFolderOutsideTheBatchIsNeverReplaced) {
  make("A");
  fs::create_directories(dir_ / "B");
  FolderRenameResult result = execute_folder_renames({rename("A", "B")});
  EXPECT_FALSE(result.ok());
  EXPECT_TRUE(fs::exists(dir_ / "A" / "marker"));
  EXPECT_TRUE(fs::is_empty(dir_ / "B"));
}

TEST_F(FolderRenames, InjectedFailureAtEveryStepLeavesOldNamesAndNoTemporaries) {
  struct Batch {
    std::string label;
    std::vector<std::pair<std::string, std::string>> moves;
    int steps;  // rename calls a successful run makes
  };
  const std::vector<Batch> batches = {
      {"swap", {{"A", "B"}, {"B", "A"}}, 3},
      {"cycle and a direct move", {{"A", "B"}, {"B", "C"}, {"C", "A"}, {"D", "E"}}, 6},
      {"chain", {{"A", "B"}, {"B", "C"}, {"C", "D"}}, 5},
  };
  for (const Batch& batch : batches) {
    for (int fail_at = 1; fail_at <= batch.steps; ++fail_at) {
      for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
      std::map<std::string, std::string> original;
      std::vector<FolderRename> renames;
      for (const auto& [from, to] : batch.moves) {
        make(from);
        original[from] = from;
        renames.push_back(rename(from, to));
      }
      OutputCapture capture;
      FolderRenameResult result = execute_folder_renames(renames, failing_at(fail_at));
      const std::string where = batch.label + ", failure at step " + std::to_string(fail_at);
      EXPECT_FALSE(result.ok()) << where;
      EXPECT_EQ(result.renamed, 0) << where;
      EXPECT_EQ(state(), original) << where;
      ASSERT_FALSE(result.failures.empty()) << where;
      EXPECT_NE(result.failures[0].find("Permission denied"), std::string::npos) << result.failures[0];
      // Moves made before the failure are undone and said so.
      EXPECT_EQ(capture.err().find("Warning: Rename undone: every folder keeps its old name") != std::string::npos,
                fail_at > 1)
          << capture.err();
    }
    // One more step than the batch needs: nothing fails, every folder moves.
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
    std::vector<FolderRename> renames;
    for (const auto& [from, to] : batch.moves) {
      make(from);
      renames.push_back(rename(from, to));
    }
    FolderRenameResult result = execute_folder_renames(renames, failing_at(batch.steps + 1));
    EXPECT_TRUE(result.ok()) << batch.label;
    EXPECT_EQ(result.renamed, static_cast<int>(batch.moves.size())) << batch.label;
    for (const auto& [from, to] : batch.moves) {
      EXPECT_EQ(ravok_test::read_file(dir_ / to / "marker"), from) << batch.label;
    }
  }
}

TEST_F(FolderRenames, FailuresInEitherPassNameTheFolders) {
  make("A");
  make("B");
  // Two moves aside in the first pass, then the first finishing move fails.
  FolderRenameResult result = execute_folder_renames({rename("A", "B"), rename("B", "A")}, failing_at(2));
  EXPECT_EQ(state(), (std::map<std::string, std::string>{{"A", "A"}, {"B", "B"}}));
  ASSERT_FALSE(result.failures.empty());
  EXPECT_EQ(result.failures[0].rfind("Failed to rename B: ", 0), 0u) << result.failures[0];

  FolderRenameResult late = execute_folder_renames({rename("A", "B"), rename("B", "A")}, failing_at(3));
  ASSERT_FALSE(late.failures.empty());
  EXPECT_EQ(late.failures[0].rfind("Failed to finalize rename B__rename_tmp -> B: ", 0), 0u) << late.failures[0];
  EXPECT_EQ(state(), (std::map<std::string, std::string>{{"A", "A"}, {"B", "B"}}));
}

TEST_F(FolderRenames, FailedUndoIsReportedForEachFolder) {
  make("A");
  make("B");
  int calls = 0;
  FolderRenameOptions options{[&calls](const fs::path& from, const fs::path& to) {
    ++calls;
    if (calls == 3 || calls == 4) rom::raise_os_error(EIO, from, to);
    fs::rename(from, to);
  }};
  OutputCapture capture;
  FolderRenameResult result = execute_folder_renames({rename("A", "B"), rename("B", "A")}, options);
  ASSERT_EQ(result.failures.size(), 3u);
  EXPECT_EQ(result.failures[0].rfind("Failed to finalize rename B__rename_tmp -> B: ", 0), 0u);
  EXPECT_EQ(result.failures[1].rfind("Failed to restore A -> B: ", 0), 0u);
  EXPECT_EQ(result.failures[2].rfind("Failed to restore B__rename_tmp -> A: ", 0), 0u);
  EXPECT_EQ(capture.err().find("Rename undone"), std::string::npos);
}

TEST_F(FolderRenames, LeftoverTemporaryNameIsSteppedAround) {
  make("A");
  make("B");
  make("B__rename_tmp");
  FolderRenameResult result = execute_folder_renames({rename("A", "B"), rename("B", "A")});
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(state(), (std::map<std::string, std::string>{{"A", "B"}, {"B", "A"}, {"B__rename_tmp", "B__rename_tmp"}}));
}

TEST_F(FolderRenames, NamesWithMarkupAreWarnedLiterally) {
  make("A");
  make("[b]");
  OutputCapture capture;
  execute_folder_renames({rename("A", "[b]")});
  EXPECT_EQ(capture.err(), "Warning: Cannot rename A to [b]: [b] already exists\n");
}

}  // namespace
}  // namespace ravok::core
