/*
 * Checks the table lookups in both directions, then the query reading built on them, which has to
 * agree with the action the request is later dispatched to.
 */
#include "admin/actions.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Since a lookup stops at the first match, this also fails when two rows share a name or a code.
TEST(ActionTable, EveryRowIsFoundByItsExactName) {
  for (const ActionRow& row : ActionTable) {
    EXPECT_EQ(FindActionCode(row.name), row.code) << row.name;
    EXPECT_STREQ(ActionNameOf(row.code), row.name);
    EXPECT_GE(row.code, 100) << row.name;  // every code is a submit action or a page
  }
}

// A longer name such as General2 must not match by its beginning, and a null name is a miss like
// an empty one.
TEST(ActionTable, NamesCompareCaseSensitively) {
  const struct {
    const char* name;
    int code;
  } cases[] = {
      {"General", kActionGeneral},   {"general", NoAction}, {"GENERAL", NoAction},
      {"General2", NoAction},        {"", NoAction},        {nullptr, NoAction},
      {"DoConfig", kActionDoConfig}, {"Help", NoAction},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindActionCode(c.name), c.code) << (c.name ? c.name : "(null)");
  }
}

// The texts are spelled out instead of taken from the constants, so rewording a message means
// changing it here too.
TEST(ErrorTable, MessagesByCode) {
  EXPECT_STREQ(FindErrorMessage(kErrorNoRegistry),
               "No registry configuration available! Run Registry configuration from the menu.");
  EXPECT_STREQ(FindErrorMessage(kErrorConfigNotLoaded), "The specifiled CFG file can't be loaded.");
  // The table holds codes 1 and 2, so 3 is the first miss.
  EXPECT_EQ(FindErrorMessage(3), nullptr);
}

// Decoding comes before the lookup: %47 is G, so Do%47eneral is found as DoGeneral, 101.
TEST(ActionCodeOfQuery, ReadsTheActionAsTheDispatcherDoes) {
  struct Case {
    const char* query;
    int code;
  };
  const Case cases[] = {
      {"Action=DoAddSite", kActionDoAddSite},
      {"Action=DoConfig", kActionDoConfig},
      {"Action=DoSiteSettings&SiteURL=a.test", kActionDoSiteSettings},
      {"SiteURL=a.test&Action=DoGeneral", kActionDoGeneral},
      {"action=DoRemoveSite", kActionDoRemoveSite},  // parameter names fold case
      {"Action=Do%47eneral", kActionDoGeneral},      // decoded first
      {"Action=doGeneral", NoAction},                // action names do not
      {"Action=General", kActionGeneral},
      {"Action=", NoAction},
      {"Action=Help", NoAction},
      {"", NoAction},
      {nullptr, NoAction},
      {"Action=General&Action=DoGeneral", kActionGeneral},  // the first value counts
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ActionCodeOfQuery(c.query, "Action"), c.code) << (c.query ? c.query : "(null)");
  }
}

}  // namespace
}  // namespace corvane
