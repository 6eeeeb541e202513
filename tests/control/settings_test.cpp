// Settings as the front ends change them, with their questions asked through the front end,
// and the catalogue field of Preferences, whose masked password is put back, never lost or
// stored as the mask.
#include <filesystem>

#include "control/app_session.h"
#include "control/catalogue_move.h"
#include "control/settings_preferences.h"
#include "control/settings_presets.h"
#include "control/settings_setup.h"
#include "control/settings_vocabulary.h"
#include "foundation/log.h"
#include "tests/settings/settings_env.h"

namespace cw {
namespace {

namespace fs = std::filesystem;
using test::captured_ui;
using test::read_file;
using ControlSettingsTest = test::SettingsTest;
using ::testing::Contains;

TEST_F(ControlSettingsTest, PresetRowKeepsTheMasterNamingItsComponents) {
  CWParam param;
  UserInterface& ui = captured_ui();
  ASSERT_TRUE(save_preset_as(param, ui, PresetKind::Destination, "Away"));
  ASSERT_TRUE(preset_row_command(param, ui, PresetKind::Master, "Save"));

  captured_ui().text_answers = {std::string("Far")};
  ASSERT_TRUE(preset_row_command(param, ui, PresetKind::Destination, "Rename..."));
  EXPECT_THAT(read_file(set_file("Preset_Master", "Default")), HasSubstr("\nPresetDestination\tFar\n"));

  // A new photographer preset starts empty and is the one the metadata preset uses.
  param.preset(PresetKind::Photog).put_str("Creator", "Ann");
  captured_ui().text_answers = {std::string("Studio")};
  ASSERT_TRUE(preset_row_command(param, ui, PresetKind::Photog, "New..."));
  EXPECT_EQ(param.preset(PresetKind::Photog).get_str("Creator", "none"), "none");
  EXPECT_EQ(param.master().get_str("MetaPhotog"), "Studio");
  EXPECT_FALSE(param.preset(PresetKind::Photog).unsaved);

  // A deletion the user agreed to leaves the master naming the default.
  captured_ui().yes_no_answers = {false, true};
  EXPECT_EQ(delete_preset(param, ui, PresetKind::Destination, "Far"), PresetDeletion::kDeclined);
  EXPECT_EQ(delete_preset(param, ui, PresetKind::Destination, "Far"), PresetDeletion::kDeleted);
  EXPECT_FALSE(fs::exists(set_file("Preset_Destination", "Far")));
  EXPECT_THAT(read_file(set_file("Preset_Master", "Default")),
              HasSubstr("\nPresetDestination\tDefault\n"));

  // A field edit marks its preset unsaved, which holds back saving the master.
  EXPECT_TRUE(edit_preset_field(param, PresetKind::File, "FilenamePrefix", "ANN"));
  EXPECT_EQ(param.master().get_str("FilenamePrefix"), "ANN");
  EXPECT_FALSE(preset_row_command(param, ui, PresetKind::Master, "Save"));
}

// Adding, checking and deleting by path, and the refusals, are tried through `cardwright vocab`
// (tests/cli/usage.sh); here the paths that script does not give.
TEST_F(ControlSettingsTest, VocabularyPathsSkipEmptyNamesAndAHeadingHasNoMark) {
  EXPECT_EQ(vocabulary_path("Keywords//Animals/"), (std::vector<std::string>{"Keywords", "Animals"}));
  CWParam param;
  EXPECT_EQ(check_vocabulary_entry(param, "Keywords", true), VocabularyEdit::kHeading);
  EXPECT_EQ(add_vocabulary_entry(param, "", "Top"), VocabularyEdit::kNoEntry);
}

TEST_F(ControlSettingsTest, PreferencesApplyTheLoggingSwitch) {
  const bool logging = log_enabled();
  std::string why;
  ASSERT_TRUE(set_preference("logv3", "0", why));
  EXPECT_FALSE(log_enabled());
  EXPECT_TRUE(store_preferences({{"LogV3", true}}, {{"ExifToolPath", "/opt/exiftool"}}).empty());
  EXPECT_TRUE(log_enabled());
  EXPECT_EQ(pref_get_text("ExifToolPath"), "/opt/exiftool");
  EXPECT_EQ(store_preferences({}, {{"UpdateCheckURL", std::string(5000, 'u')}}).size(), 1u);
  log_set_enabled(logging);
}

TEST_F(ControlSettingsTest, ArchiveSetupAskedCreatesAMissingBackupFolderOnYes) {
  const std::string archive = dir.str() + "/archive", backup = dir.str() + "/backup";
  captured_ui().text_answers = {archive, backup, std::string("{@filename}"), std::string("Ann Lee"),
                                std::string()};
  captured_ui().yes_no_answers = {true};
  const std::optional<ArchiveSetup> setup = ask_archive_setup(captured_ui(), {});
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->archive, archive);
  EXPECT_EQ(setup->backup, backup);
  EXPECT_TRUE(fs::is_directory(backup));
  EXPECT_THAT(captured_ui().questions,
              Contains("\"" + backup + "\" does not exist. Create it now?"));
  EXPECT_EQ(setup->copyright, std::nullopt);  // no answer: left as it is

  CWParam param;
  EXPECT_TRUE(archive_setup_due(param));
  std::string why;
  ASSERT_TRUE(save_archive_setup(param, *setup, why)) << why;
  EXPECT_FALSE(archive_setup_due(param));
  // What the next start reads: the folders, the name format and the photographer preset.
  CWParam next;
  next.load_presets();
  const ArchiveSetup saved = current_archive_setup(next);
  EXPECT_EQ(saved.archive, archive);
  EXPECT_EQ(saved.backup, backup);
  EXPECT_EQ(saved.name_format, "{@filename}");
  EXPECT_EQ(saved.creator, "Ann Lee");
  EXPECT_EQ(saved.copyright, std::nullopt);

  // A folder that will not do saves nothing, not even the names.
  ArchiveSetup bad = *setup;
  bad.backup = dir.str() + "/gone";
  bad.creator = "Bob";
  EXPECT_FALSE(save_archive_setup(param, bad, why));
  EXPECT_THAT(why, HasSubstr("does not exist"));
  CWParam after;
  after.load_presets();
  EXPECT_EQ(current_archive_setup(after).creator, "Ann Lee");

  captured_ui().text_answers = {std::string()};
  EXPECT_FALSE(ask_archive_setup(captured_ui(), {}));
}

TEST_F(ControlSettingsTest, PresetWarningOnlyForAHomeWithEarlierPresets) {
  fs::remove_all(fs::path(std::getenv("XDG_DATA_HOME")) / "CardwrightPro");
  // A fresh home: no warning, and none once its first presets are saved.
  for (int start = 0; start < 2; ++start) {
    AppSession session(captured_ui(), kStepSettings | kStepNotices);
    save_master(session.settings());
  }
  EXPECT_TRUE(captured_ui().alerts.empty());
  // Presets from before the countdown began: warned about.
  pref_put_int("IncompatibilityWarning", 1);
  { AppSession session(captured_ui(), kStepSettings | kStepNotices); }
  ASSERT_EQ(captured_ui().alerts.size(), 1u);
  EXPECT_EQ(captured_ui().alerts[0], kIncompatibilityWarning);
}

TEST(CatalogueField, TheMaskStandsForTheStoredPassword) {
  const std::string stored = "postgresql://photo:p@ss****word@studio-db:5432/studio";
  const std::string shown = "postgresql://photo:****@studio-db:5432/studio";
  EXPECT_EQ(catalogue_from_shown(shown, shown, stored), stored);
  // Another database on the same server keeps the password.
  EXPECT_EQ(catalogue_from_shown("postgresql://photo:****@studio-db:5432/archive", shown, stored),
            "postgresql://photo:p@ss****word@studio-db:5432/archive");
  // A password typed over the mask is the new one; a URL without one has none.
  EXPECT_EQ(catalogue_from_shown("postgresql://photo:new@studio-db/studio", shown, stored),
            "postgresql://photo:new@studio-db/studio");
  EXPECT_EQ(catalogue_from_shown("postgresql://photo@studio-db/studio", shown, stored),
            "postgresql://photo@studio-db/studio");
  // Nothing was masked: the text is taken as it is, even one that holds "****".
  EXPECT_EQ(catalogue_from_shown("/srv/cat****.sqlite3", "/srv/a.sqlite3", "/srv/a.sqlite3"),
            "/srv/cat****.sqlite3");
}

}  // namespace
}  // namespace cw
