// The catalogue field of Preferences: a masked password is put back, never lost or stored as
// the mask.
#include "control/catalogue_move.h"

#include <gtest/gtest.h>

namespace cw {
namespace {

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
