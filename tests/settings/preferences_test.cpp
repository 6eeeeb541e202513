// Global preferences in the profile.
#include "settings/preferences.h"

#include "platform/profile.h"
#include "tests/settings/settings_env.h"

namespace cw {
namespace {

using test::read_file;
using test::write_file;
using PreferencesTest = test::SettingsTest;

TEST_F(PreferencesTest, DefaultsAreReadWithoutCreatingTheFile) {
  EXPECT_EQ(pref_get_int("LogV3"), 1);
  EXPECT_EQ(pref_get_text("Preset_Keywords"), "Default");
  EXPECT_EQ(pref_show("DlgMainPlacement3"), std::nullopt);  // binary values have no text
  EXPECT_EQ(starting_number(), "1");
  EXPECT_FALSE(std::filesystem::exists(profile_path()));
}

TEST_F(PreferencesTest, ValuesRoundTripThroughTheIniFile) {
  ASSERT_TRUE(pref_put_int("LogV3", 0));
  ASSERT_TRUE(pref_put_text("IngestionNotes", "  two\nlines\\ and\ttab"));
  ASSERT_TRUE(pref_put_text("preset_master", "Wedding"));  // stored under its own spelling
  std::vector<std::uint8_t> placement(44);
  for (std::size_t i = 0; i < placement.size(); ++i) placement[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(profile_put_binary(kProfileSection, "DlgMainPlacement3", placement));
  EXPECT_EQ(pref_get_int("LogV3"), 0);
  EXPECT_EQ(pref_get_text("IngestionNotes"), "  two\nlines\\ and\ttab");
  EXPECT_EQ(pref_get_text("Preset_Master"), "Wedding");
  EXPECT_EQ(profile_get_binary(kProfileSection, "DlgMainPlacement3"), placement);

  std::string text = read_file(profile_path());
  EXPECT_THAT(text, StartsWith("[App]\nLogV3=0\n"));
  EXPECT_THAT(text, HasSubstr("\nPreset_Master=Wedding\n"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);  // one value a line

  // Hand edits: other sections, comments, CRLF and spaces around "=" are kept and read.
  write_file(profile_path(),
             "; kept\r\n[Other]\r\nLogV3=7\r\n\r\n[App]\r\nSmallScreen = 1\r\nLogV3=bad\r\n");
  EXPECT_EQ(pref_get_int("SmallScreen"), 1);
  EXPECT_EQ(pref_get_int("LogV3"), 1);  // not a number: the default
  ASSERT_TRUE(pref_put_int("UpdateCheckV3", 0));
  text = read_file(profile_path());
  EXPECT_THAT(text, HasSubstr("; kept\n[Other]\nLogV3=7\n"));
  EXPECT_THAT(text, HasSubstr("LogV3=bad\nUpdateCheckV3=0\n"));
  EXPECT_EQ(profile_get_int("Other", "LogV3", 0), 7);
  EXPECT_TRUE(profile_remove(kProfileSection, "SmallScreen"));
  EXPECT_EQ(pref_get_int("SmallScreen"), 0);
}

TEST_F(PreferencesTest, SettingFromTextChecksTypesAndLimits) {
  std::string why;
  EXPECT_FALSE(pref_set_from_text("NoSuchKey", "1", why));
  EXPECT_EQ(why, "unknown preference \"NoSuchKey\"");
  EXPECT_FALSE(pref_set_from_text("LogV3", "yes", why));
  EXPECT_FALSE(pref_set_from_text("StartingNumber", std::string(51, '9'), why));
  EXPECT_FALSE(pref_set_from_text("DlgMainPlacement3", "00FF", why));
  EXPECT_TRUE(pref_set_from_text("logv3", "0", why));
  EXPECT_EQ(pref_show("LogV3"), "0");
  EXPECT_TRUE(pref_set_from_text("StartingNumber", "", why));
  EXPECT_EQ(starting_number(), "1");  // empty means 1
  EXPECT_TRUE(set_starting_number("0042"));
  EXPECT_EQ(starting_number(), "0042");
  // A catalogue URL is kept whole and shown without its password.
  EXPECT_TRUE(pref_set_from_text("Catalogue", "postgresql://cw:p@ss:w@db.lan:5432/studio", why));
  EXPECT_EQ(pref_get_text("Catalogue"), "postgresql://cw:p@ss:w@db.lan:5432/studio");
  EXPECT_EQ(pref_show("catalogue"), "postgresql://cw:****@db.lan:5432/studio");
  EXPECT_TRUE(pref_set_from_text("Catalogue", "postgresql://cw@db.lan:5432/studio", why));
  EXPECT_EQ(pref_show("Catalogue"), "postgresql://cw@db.lan:5432/studio");
}

TEST_F(PreferencesTest, IncompatibilityWarningShowsOnTheFirstThreeStartUps) {
  std::vector<int> shown;
  for (int start = 0; start < 5; ++start)
    if (auto w = incompatibility_countdown()) {
      EXPECT_EQ(*w, kIncompatibilityWarning);
      shown.push_back(pref_get_int("IncompatibilityWarning"));
    }
  EXPECT_EQ(shown, (std::vector<int>{9, 8, 7}));
  EXPECT_EQ(pref_get_int("IncompatibilityWarning"), 7);
}

}  // namespace
}  // namespace cw
