#include "ravok/core/schema_fetcher.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using ravok::core::create_rich_progress_callback;
using ravok::core::NullSpinner;
using ravok::core::term::Console;

struct CapturedConsole {
  std::ostringstream out;
  Console console{{.file = &out, .width = 80}};
};

TEST(SchemaFetchProgress, WithoutTargetsMessagesAreDropped) {
  auto callback = create_rich_progress_callback();
  EXPECT_NO_THROW(callback("Fetching report schemas..."));
}

TEST(SchemaFetchProgress, SpinnerTakesTheMessageAndTheConsoleStaysSilent) {
  CapturedConsole captured;
  NullSpinner spinner("Fetching");
  auto callback = create_rich_progress_callback(&captured.console, &spinner);
  callback("  page v2.1.0");
  EXPECT_EQ(spinner.message(), "  page v2.1.0");
  EXPECT_EQ(captured.out.str(), "");
}

TEST(SchemaFetchProgress, ConsoleOnlyPrintsOneLinePerMessage) {
  CapturedConsole captured;
  auto callback = create_rich_progress_callback(&captured.console);
  callback("Fetching theme schema...");
  callback("  reportThemeSchema v2.152");
  EXPECT_EQ(captured.out.str(), "Fetching theme schema...\n  reportThemeSchema v2.152\n");
}

TEST(SchemaFetchProgress, NamesComeFromTheObjectModel) {
  EXPECT_EQ(ravok::core::MAX_DOWNLOAD_SIZE, 10485760u);
  EXPECT_EQ(ravok::core::REQUEST_TIMEOUT, 30);
  EXPECT_EQ(&ravok::core::BUNDLED_SCHEMAS_DIR, &ravok_object_model::schemas::BUNDLED_SCHEMAS_DIR);
}

}  // namespace
