#include "ravok_object_model/core/base/config.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "tests/ravok_object_model/core/files/user_dirs_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ravok_object_model::core;
using ravok_test::thrown_message;

class SettingsTest : public ::testing::Test {
protected:
  SettingsTest() {
    for (const char* name : {"RAVOK_PAGE_WIDTH", "RAVOK_PAGE_HEIGHT", "RAVOK_THEME",
                             "RAVOK_DISPLAY_OPTION", "RAVOK_DESKTOP_AUTO_REFRESH"}) {
      env_.unset(name);
    }
    reset_settings();
  }
  ~SettingsTest() override { reset_settings(); }

  ravok_test::ScopedEnv env_;
  ravok_test::TempDir tmp_;
};

TEST_F(SettingsTest, DefaultsWhenNothingIsSet) {
  auto s = get_settings();
  EXPECT_EQ(s->default_page_width, 1280);
  EXPECT_EQ(s->default_page_height, 720);
  EXPECT_EQ(s->default_theme, "meridane");
  EXPECT_EQ(s->default_display_option, "FitToPage");
  EXPECT_FALSE(s->desktop_auto_refresh);
  EXPECT_EQ(s->base_dir(), fs::current_path());
  EXPECT_TRUE(s->base_dir().is_absolute());
}

TEST_F(SettingsTest, ValuesComeFromTheEnvironment) {
  env_.set("RAVOK_PAGE_WIDTH", " 1920\t");
  env_.set("RAVOK_PAGE_HEIGHT", "+1080");
  env_.set("RAVOK_THEME", " Dark ");
  env_.set("RAVOK_DISPLAY_OPTION", "FitToWidth");
  env_.set("RAVOK_DESKTOP_AUTO_REFRESH", "yes");
  auto s = get_settings();
  EXPECT_EQ(s->default_page_width, 1920);
  EXPECT_EQ(s->default_page_height, 1080);
  EXPECT_EQ(s->default_theme, " Dark ");
  EXPECT_EQ(s->default_display_option, "FitToWidth");
  EXPECT_TRUE(s->desktop_auto_refresh);
}

TEST_F(SettingsTest, SizeThatIsNotAWholeNumberFailsEveryTimeUntilFixed) {
  for (const char* bad : {"12.5", "", "wide", "1 2", "0x10"}) {
    env_.set("RAVOK_PAGE_WIDTH", bad);
    reset_settings();
    std::string msg = thrown_message<ValueError>([] { get_settings(); });
    EXPECT_EQ(msg, "invalid literal for int() with base 10: '" + std::string(bad) + "'") << bad;
    EXPECT_THROW(get_settings(), ValueError);
  }
  env_.set("RAVOK_PAGE_WIDTH", "99999999999999999999");
  EXPECT_THROW(get_settings(), ValueError);
  env_.set("RAVOK_PAGE_WIDTH", "800");
  EXPECT_EQ(get_settings()->default_page_width, 800);
}

TEST_F(SettingsTest, NonPositiveSizesAreStoredAndReportedByValidate) {
  env_.set("RAVOK_PAGE_WIDTH", "0");
  env_.set("RAVOK_PAGE_HEIGHT", "-5");
  auto s = get_settings();
  EXPECT_EQ(s->default_page_width, 0);
  EXPECT_EQ(s->validate(), std::make_pair(false, std::optional<std::string>("Invalid page width: 0")));
  s->default_page_width = 10;
  EXPECT_EQ(s->validate(), std::make_pair(false, std::optional<std::string>("Invalid page height: -5")));
  s->default_page_height = 1;
  EXPECT_EQ(s->validate(), std::make_pair(true, std::optional<std::string>()));
}

TEST_F(SettingsTest, AutoRefreshFollowsTheBooleanRule) {
  struct Case {
    const char* value;
    bool expected;
  };
  for (const Case& c : {Case{"0", false}, {"false", false}, {"no", false}, {" OFF ", false},
                        {"", false}, {"  ", false}, {"FALSE", false}, {"1", true}, {"true", true},
                        {"on", true}, {"Yes", true}, {"maybe", true}, {"2", true}}) {
    env_.set("RAVOK_DESKTOP_AUTO_REFRESH", c.value);
    reset_settings();
    EXPECT_EQ(get_settings()->desktop_auto_refresh, c.expected) << "'" << c.value << "'";
  }
  env_.unset("RAVOK_DESKTOP_AUTO_REFRESH");
  EXPECT_TRUE(detail::env_bool("RAVOK_DESKTOP_AUTO_REFRESH", true));
  EXPECT_FALSE(detail::env_bool("RAVOK_DESKTOP_AUTO_REFRESH", false));
}

TEST_F(SettingsTest, OneSharedObjectUntilReset) {
  auto a = get_settings();
  auto b = get_settings();
  EXPECT_EQ(a.get(), b.get());
  a->set_base_dir_override(tmp_.path());
  EXPECT_EQ(b->base_dir(), tmp_.path());

  env_.set("RAVOK_THEME", "other");
  EXPECT_EQ(get_settings()->default_theme, "meridane") << "environment read once";
  reset_settings();
  auto c = get_settings();
  EXPECT_NE(c.get(), a.get());
  EXPECT_EQ(c->default_theme, "other");
  EXPECT_EQ(c->base_dir(), fs::current_path()) << "override forgotten";
  EXPECT_EQ(a->base_dir(), tmp_.path()) << "old holders keep their object";
}

TEST_F(SettingsTest, ConcurrentFirstAccessCreatesOneObject) {
  std::vector<std::shared_ptr<Settings>> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = get_settings(); });
  }
  for (auto& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s.get(), seen.front().get());
}

TEST_F(SettingsTest, BaseDirOverrideIsUsedOnlyWhileItExists) {
  Settings s;
  fs::path dir = tmp_ / "reports";
  fs::create_directories(dir);
  s.set_base_dir_override(dir);
  EXPECT_EQ(s.base_dir(), dir);
  fs::remove(dir);
  EXPECT_EQ(s.base_dir(), fs::current_path());
  fs::create_directories(dir);
  EXPECT_EQ(s.base_dir(), dir);
  s.set_base_dir_override(std::nullopt);
  EXPECT_EQ(s.base_dir(), fs::current_path());
}

TEST_F(SettingsTest, RelativeOverrideStaysRelative) {
  ravok_test::ScopedCwd cwd(tmp_.path());
  fs::create_directories(tmp_ / "rel");
  Settings s;
  s.set_base_dir_override(fs::path("rel"));
  EXPECT_EQ(s.base_dir(), fs::path("rel"));
}

TEST_F(SettingsTest, FieldsCanBeGivenByName) {
  Settings s({.default_page_width = 640, .desktop_auto_refresh = true});
  EXPECT_EQ(s.default_page_width, 640);
  EXPECT_EQ(s.default_page_height, DEFAULT_PAGE_HEIGHT);
  EXPECT_TRUE(s.desktop_auto_refresh);
}

}  // namespace
