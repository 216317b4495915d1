// Site and mirror keys, the form numbers, and the checks that keep typed
// input within what the configuration file can hold.
#include <string>

#include <gtest/gtest.h>

#include "edit/input_checks.h"
#include "edit/messages.h"
#include "edit/schema.h"
#include "base/text_functions.h"

namespace corvane {
namespace {

// Takes a heap text from the schema functions and releases it.
std::string Take(char* text) {
  EXPECT_NE(text, nullptr);
  std::string result = text != nullptr ? text : "<null>";
  ReleaseText(text);
  return result;
}

TEST(Schema, MakeKeyPutsThePortBeforeThePath) {
  struct Case {
    const char* url;
    const char* port;
    const char* key;
  } cases[] = {
      {"a.test", "80", "a.test"},
      {"a.test", "8080", "a.test|8080"},
      {"a.test/shop", "8080", "a.test|8080/shop"},
      {"a.test/shop/x", "81", "a.test|81/shop/x"},
      {"a.test", "080", "a.test|080"},  // only the exact text "80" is left out
      {"a.test", "81x", "a.test|81x"},  // the port is used as typed
      {"a.test/shop", "80", "a.test/shop"},
      {"/shop", "8080", "|8080/shop"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Take(MakeKey(c.url, c.port)), c.key) << c.url << " " << c.port;
  }
}

TEST(Schema, KeyPartsOfBothKeyForms) {
  struct Case {
    const char* key;
    const char* url;
    const char* port;
  } cases[] = {
      {"a.test|8080/shop", "a.test/shop", "8080"},  // as the settings page joins it
      {"a.test/shop|8080", "a.test/shop", "8080"},  // as the new site page joins it
      {"a.test", "a.test", "80"},
      {"a.test|8080/", "a.test", "8080"},
      {"a.test|8080", "a.test", "8080"},
      {"a.test|", "a.test", ""},  // added with an empty port
      {"|8080", "|8080", "80"},   // nothing before the separator: no port part
      {"a.test/x|81/y", "a.test/x/y", "81"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Take(GetKeyUrl(c.key)), c.url) << c.key;
    EXPECT_EQ(Take(GetKeyPort(c.key)), c.port) << c.key;
  }
}

TEST(Schema, KeyMadeFromItsPartsIsTheSameKey) {
  for (const char* key : {"a.test", "a.test|8080", "a.test|8080/shop", "b.test|81/x/y"}) {
    char* url = GetKeyUrl(key);
    char* port = GetKeyPort(key);
    EXPECT_EQ(Take(MakeKey(url, port)), key);
    ReleaseText(url);
    ReleaseText(port);
  }
}

TEST(Schema, ClampWeightKeepsOneToTen) {
  const int cases[][2] = {{-5, 1}, {0, 1}, {1, 1}, {5, 5}, {10, 10}, {11, 10}, {25, 10}};
  for (const auto& c : cases) EXPECT_EQ(ClampWeight(c[0]), c[1]) << c[0];
}

TEST(Schema, LeadingNumberReadsLeadingDigits) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {
      {"8080", 8080}, {"81x", 81}, {"abc", 0},
      {"", 0},        {"0", 0},    {" 42", 42},
      {"-3", -3},     {"+7", 7},   {"99999999999", 2147483647},
  };
  for (const Case& c : cases) EXPECT_EQ(LeadingNumber(c.text), c.value) << c.text;
  EXPECT_EQ(LeadingNumber(nullptr), 0);
}

TEST(InputChecks, KeysTheFileCannotHoldAreRefused) {
  const std::string longest(255, 'a');
  const std::string tooLong(256, 'a');
  struct Case {
    const char* url;
    const char* key;
    const char* message;  // null: accepted
  } cases[] = {
      {"a.test", "a.test|8080/shop", nullptr},
      {"a.test", "a.test", nullptr},
      {"a.test:8080", "a.test:8080", kMsgColonInUrl},
      {"a.test", "a.test|80:1", kMsgColonInUrl},  // never a port: ports are numbers
      {"a;test", "a;test", kMsgSemicolonInUrl},
      {"a\ntest", "a\ntest", kMsgLineBreakInUrl},
      {"a\rtest", "a\rtest", kMsgLineBreakInUrl},
      {"m\xC3\xBCnchen.test", "m\xC3\xBCnchen.test", nullptr},
      {" a.test", " a.test", kMsgLeadingBlank},
      {"\ta.test", "\ta.test", kMsgLeadingBlank},
      {"a test ", "a test ", nullptr},  // inner and trailing blanks read back
      {"a+b&c", "a+b&c", nullptr},
      {longest.c_str(), longest.c_str(), nullptr},
      {tooLong.c_str(), tooLong.c_str(), kMsgKeyTooLong},
  };
  for (const Case& c : cases) {
    const char* message = CheckKeyInput(c.url, c.key);
    EXPECT_STREQ(message, c.message) << c.key;
  }
}

TEST(InputChecks, PathsTheFileCannotHoldAreRefused) {
  const std::string longest(511, 'p');
  const std::string tooLong(512, 'p');
  struct Case {
    const char* path;
    PathField field;
    const char* message;
  } cases[] = {
      {"c:\\logs\\redir.log", PathField::kLogFile, nullptr},
      {"", PathField::kLogFile, nullptr},
      {" spaced ", PathField::kErrorPage, nullptr},
      {"a\nb", PathField::kLogFile, kMsgLogLineBreak},
      {"a\rb", PathField::kErrorPage, kMsgErrorPageLineBreak},
      {longest.c_str(), PathField::kErrorPage, nullptr},
      {tooLong.c_str(), PathField::kLogFile, kMsgLogTooLong},
      {tooLong.c_str(), PathField::kErrorPage, kMsgErrorPageTooLong},
  };
  for (const Case& c : cases) EXPECT_STREQ(CheckPathInput(c.path, c.field), c.message);
}

}  // namespace
}  // namespace corvane
