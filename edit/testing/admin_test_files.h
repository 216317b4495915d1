// The configuration files the page tests start from, written as the tool
// writes them (four spaces an indentation level).
#ifndef CORVANE_EDIT_TESTING_ADMIN_TEST_FILES_H_
#define CORVANE_EDIT_TESTING_ADMIN_TEST_FILES_H_

#include <string>
#include <vector>

namespace corvane {
namespace testing_admin {

// A site of the site list, enabled, without mirrors.
inline std::string SiteNode(const std::string& key) {
  return "    { " + key + ":\n        (int)Disable=0\n    } " + key + ";\n";
}

// The site list holding `keys`, in order, and nothing else.
inline std::string SiteListOf(const std::vector<std::string>& keys) {
  std::string text = "{ REDIRLIST:\n";
  for (const std::string& key : keys) text += SiteNode(key);
  return text + "} REDIRLIST;\n";
}

// An empty MAIN section, then the site list holding `keys`.
inline std::string WithSites(const std::vector<std::string>& keys) {
  return "{ MAIN:\n} MAIN;\n" + SiteListOf(keys);
}

// The general options given, then an empty site list.
inline std::string MainWith(const std::string& disable, const std::string& log,
                            const std::string& errorPage) {
  return "{ MAIN:\n"
         "    (int)Disable=" +
         disable +
         "\n"
         "    (string)Log=" +
         log +
         "\n"
         "    (string)E_AllDisabled=" +
         errorPage +
         "\n"
         "} MAIN;\n"
         "{ REDIRLIST:\n"
         "} REDIRLIST;\n";
}

// Site a.test (disabled) with two mirrors of one URL on two ports, and a
// second site.
inline constexpr char kTwoMirrorSites[] =
    "{ REDIRLIST:\n"
    "    { a.test:\n"
    "        (int)Disable=1\n"
    "        { m1.test|8080:\n"
    "            (int)Disable=0\n"
    "            (int)Weight=5\n"
    "            (int)Responding=1\n"
    "        } m1.test|8080;\n"
    "        { m1.test:\n"
    "            (int)Disable=1\n"
    "            (int)Weight=2\n"
    "            (int)Responding=0\n"
    "        } m1.test;\n"
    "    } a.test;\n"
    "    { b.test|8080:\n"
    "        (int)Disable=0\n"
    "    } b.test|8080;\n"
    "} REDIRLIST;\n";

}  // namespace testing_admin
}  // namespace corvane

#endif  // CORVANE_EDIT_TESTING_ADMIN_TEST_FILES_H_
