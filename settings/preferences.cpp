// Global preferences over the profile's section "App".
#include "settings/preferences.h"

#include <strings.h>

#include <cstdlib>

#include "platform/profile.h"

namespace cw {

const std::vector<PrefKey>& preference_keys() {
  static const std::vector<PrefKey> keys = {
      {"UpdateCheckV3", PrefType::Integer, "1", 0},
      {"UpdateCheckDateV3", PrefType::Text, "1970-01-01 01:01:01", 0},
      {"LogV3", PrefType::Integer, "1", 0},
      {"WantIngestionDetails", PrefType::Integer, "1", 0},
      {"PresetReminder", PrefType::Integer, "1", 0},
      {"SmallScreen", PrefType::Integer, "0", 0},
      {"DlgMainPlacement3", PrefType::Bytes, nullptr, 44},
      {"VocabularyVisible", PrefType::Integer, nullptr, 0},
      {"IngestionNotes", PrefType::Text, "", 0},
      {"StartingNumber", PrefType::Text, "1", 50},
      {"IncompatibilityWarning", PrefType::Integer, "1", 0},
      {"Preset_Master", PrefType::Text, "Default", 200},
      {"Preset_Destination", PrefType::Text, "Default", 200},
      {"Preset_File", PrefType::Text, "Default", 200},
      {"Preset_Meta", PrefType::Text, "Default", 200},
      {"Preset_Photog", PrefType::Text, "Default", 200},
      {"Preset_Content", PrefType::Text, "Default", 200},
      {"Preset_Rights", PrefType::Text, "Default", 200},
      {"Preset_Keywords", PrefType::Text, "Default", 200},
      // Outside programs: a path, or a name looked up on PATH when empty or without a "/".
      {"ExifToolPath", PrefType::Text, "", 300},
      {"GpsbabelPath", PrefType::Text, "", 300},
      // Where discs burned after an ingestion go: empty for the first recorder, else a folder
      // that receives one image file per disc.
      {"BurnImageFolder", PrefType::Text, "", 1000},
      // Every copy an ingestion makes is read back from the disk and compared with its
      // source by content hash (0: copies are only size-checked).
      {"VerifyCopies", PrefType::Integer, "1", 0},
      // Copies that earlier ingestions proved are read back again on every run, not only
      // when their stat fingerprints changed (1: for disks that may rot silently).
      {"ReverifyCopies", PrefType::Integer, "0", 0},
      // Movie times kept in UTC are taken as the camera's local time (1: for the many cameras
      // that write their local time there) rather than shown in the computer's zone.
      {"VideoTimesLocal", PrefType::Integer, "0", 0},
      // Where the update check asks; no check is ever made while it is empty.
      {"UpdateCheckURL", PrefType::Text, "", 1000},
      // The catalogue of ingestions: empty for the embedded file in the user folder, else a
      // shared server's "postgresql://user@host:port/dbname".
      {"Catalogue", PrefType::Text, "", 1000},
      // Where this station mounts the archive roots that stations sharing a catalogue know by
      // name: "name=/mount/point;name=/other/point". Copies below them are recorded by name,
      // so every station finds them below its own mount point.
      {"ArchiveRoots", PrefType::Text, "", 1000},
  };
  return keys;
}

const PrefKey* find_preference(const std::string& key) {
  for (const PrefKey& k : preference_keys())
    if (strcasecmp(k.key, key.c_str()) == 0) return &k;
  return nullptr;
}

namespace {
// The documented spelling of a key, so that the file always uses it.
std::string canonical(const std::string& key) {
  const PrefKey* k = find_preference(key);
  return k ? k->key : key;
}
}  // namespace

int pref_get_int(const std::string& key) {
  const PrefKey* k = find_preference(key);
  int def = k && k->def ? std::atoi(k->def) : 0;
  return profile_get_int(kProfileSection, canonical(key), def);
}

std::string pref_get_text(const std::string& key) {
  const PrefKey* k = find_preference(key);
  return profile_get_string(kProfileSection, canonical(key), k && k->def ? k->def : "");
}

bool pref_put_int(const std::string& key, int value) {
  return profile_put_int(kProfileSection, canonical(key), value);
}

bool pref_put_text(const std::string& key, const std::string& value) {
  return profile_put_string(kProfileSection, canonical(key), value);
}

namespace {
// A URL's password ("scheme://user:PASSWORD@host...") as "****": shown values never hold it.
std::string without_password(std::string url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  // The user part ends at the last "@" before the database name (a careless password may
  // hold one too).
  const std::size_t at = url.rfind('@', url.find('/', scheme + 3));
  const std::size_t colon = url.find(':', scheme + 3);
  if (at == std::string::npos || at < scheme || colon == std::string::npos || colon > at)
    return url;
  return url.replace(colon + 1, at - colon - 1, "****");
}
}  // namespace

std::optional<std::string> pref_show(const std::string& key) {
  const PrefKey* k = find_preference(key);
  if (k && std::string(k->key) == "Catalogue") return without_password(pref_get_text(k->key));
  if (!k) return profile_get_raw(kProfileSection, key);
  switch (k->type) {
    case PrefType::Integer:
      if (!k->def && !profile_get_raw(kProfileSection, k->key)) return std::nullopt;
      return std::to_string(pref_get_int(k->key));
    case PrefType::Text:
      return pref_get_text(k->key);
    case PrefType::Bytes:
      return profile_get_raw(kProfileSection, k->key);
  }
  return std::nullopt;
}

bool pref_set_from_text(const std::string& key, const std::string& value, std::string& why) {
  const PrefKey* k = find_preference(key);
  if (!k) {
    why = "unknown preference \"" + key + "\"";
    return false;
  }
  switch (k->type) {
    case PrefType::Integer: {
      char* end = nullptr;
      long v = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) {
        why = std::string(k->key) + " takes a whole number";
        return false;
      }
      return pref_put_int(k->key, static_cast<int>(v));
    }
    case PrefType::Text:
      if (k->max_length && value.size() > k->max_length) {
        why = std::string(k->key) + " takes at most " + std::to_string(k->max_length) +
              " characters";
        return false;
      }
      return pref_put_text(k->key, value);
    case PrefType::Bytes: {
      std::vector<std::uint8_t> bytes;
      for (std::size_t i = 0; i + 1 < value.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::strtoul(value.substr(i, 2).c_str(),
                                                               nullptr, 16)));
      if (value.size() != 2 * k->max_length ||
          value.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        why = std::string(k->key) + " takes " + std::to_string(k->max_length) +
              " bytes in hexadecimal";
        return false;
      }
      return profile_put_binary(kProfileSection, k->key, bytes);
    }
  }
  return false;
}

std::string starting_number() {
  std::string n = pref_get_text("StartingNumber");
  return n.empty() ? "1" : n.substr(0, 50);
}

bool set_starting_number(const std::string& number) {
  return pref_put_text("StartingNumber", number.substr(0, 50));
}

std::optional<std::string> incompatibility_countdown() {
  int count = pref_get_int("IncompatibilityWarning");
  if (count == 1) count = 10;
  if (count <= 7) return std::nullopt;
  pref_put_int("IncompatibilityWarning", count - 1);
  return std::string(kIncompatibilityWarning);
}

void settle_incompatibility_warning() {
  const int count = pref_get_int("IncompatibilityWarning");
  if (count == 1 || count > 7) pref_put_int("IncompatibilityWarning", 7);
}

}  // namespace cw
