// The configuration files the page tests start from, written as the tool
// writes them (four spaces an indentation level).
#ifndef CORVANE_EDIT_TESTING_ADMIN_TEST_FILES_H_
#define CORVANE_EDIT_TESTING_ADMIN_TEST_FILES_H_

#include <string>
#include <vector>

#include "config/testing/config_files.h"

namespace corvane {
namespace testing_admin {

// A site of the site list, enabled, without mirrors.
inline std::string SiteNode(const std::string& key) { return testing_files::Site(key); }

// The site list holding `keys`, in order, and nothing else.
inline std::string SiteListOf(const std::vector<std::string>& keys) {
  std::string sites;
  for (const std::string& key : keys) sites += SiteNode(key);
  return testing_files::SiteList(sites);
}

// An empty MAIN section, then the site list holding `keys`.
inline std::string WithSites(const std::vector<std::string>& keys) {
  return testing_files::General() + SiteListOf(keys);
}

// The general options given, then an empty site list.
inline std::string MainWith(const std::string& disable, const std::string& log,
                            const std::string& errorPage) {
  return testing_files::GeneralWith(std::stoi(disable), log, errorPage) + testing_files::SiteList();
}

// Site a.test (disabled) with two mirrors of one URL on two ports, and a
// second site.
inline const std::string kTwoMirrorSites =
    testing_files::SiteList(testing_files::Site("a.test", 1,
                                                testing_files::Mirror("m1.test|8080", 0, 5, 1) +
                                                    testing_files::Mirror("m1.test", 1, 2, 0)) +
                            testing_files::Site("b.test|8080"));

}  // namespace testing_admin
}  // namespace corvane

#endif  // CORVANE_EDIT_TESTING_ADMIN_TEST_FILES_H_
