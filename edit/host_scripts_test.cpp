#include "edit/host_scripts.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(MixesScripts, TellsALabelOfTwoScriptsFromNamesWrittenInOne) {
  const struct {
    const char* url;
    bool mixed;
  } kCases[] = {
      {"paypal.com", false},
      {"p\xD0\xB0ypal.com", true},  // a Cyrillic a among Latin letters
      {"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.test", false},  // Cyrillic alone
      {"\xD0\xBF\xD1\x80\xD0\xB8.com", false},                           // each label in one script
      {"m\xC3\xBCnchen.test", false},                                    // Latin with a diaeresis
      {"\xE6\x97\xA5\xE6\x9C\xAC"
       "example.jp",
       false},                                // Han and Latin, as written together
      {"\xCE\xB1\xD0\xB1.test", true},        // Greek and Cyrillic
      {"\xE6\x97\xA5\xD0\xB1.test", true},    // Han and Cyrillic
      {"xn--80a-1.test/p\xD0\xB0th", false},  // the path is no part of the host
      {"shop-24.test|8080", false},
      {"", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(MixesScripts(c.url), c.mixed) << c.url;
  EXPECT_FALSE(MixesScripts(nullptr));
}

}  // namespace
}  // namespace corvane
