/*
 * Runs IsAllowedHost over a table of Host values, allowed lists and authentication flags, each row
 * with the answer it must give. The function takes its whole input as arguments, so no environment
 * variable is set here.
 */
#include "request/allowed_hosts.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(AllowedHosts, LoopbackListedAndUnnamedHostsPassOthersDoNot) {
  const struct {
    const char* host;
    const char* allowed;
    bool authenticated;
    bool answer;
  } cases[] = {
      {nullptr, nullptr, false, true},  // no Host header: no browser
      {"", "", false, true},
      {"localhost", "", false, true},
      {"LOCALHOST:8080", "", false, true},
      {"127.0.0.1:18080", "", false, true},
      {"[::1]:8080", "", false, true},
      {"[::1]", nullptr, false, true},
      {"rebind.attacker.test:18080", "", false, false},
      {"rebind.attacker.test", nullptr, false, false},
      {"127.0.0.1.attacker.test", "", false, false},
      {"localhost.attacker.test:80", "", false, false},
      {"admin.example.org", "admin.example.org", false, true},
      {"Admin.Example.org:8443", "admin.example.org", false, true},
      {"admin.example.org:8443", "tools.test, admin.example.org:8443", false, true},
      {"admin.example.org:9999", "admin.example.org:8443", false, false},
      {"other.example.org", "admin.example.org other.test", false, false},
      {"example.org", "admin.example.org", false, false},
      // Credentials are the proof an empty list leans on; a list is kept.
      {"admin.example.org", "", true, true},
      {"rebind.attacker.test", "admin.example.org", true, false},
      {"rebind.attacker.test", " , ", true, true},
  };
  for (const auto& c : cases) {
    // A null host or list is printed as "(none)", because a null char pointer must not be
    // streamed.
    EXPECT_EQ(IsAllowedHost(c.host, c.allowed, c.authenticated), c.answer)
        << (c.host ? c.host : "(none)") << " / " << (c.allowed ? c.allowed : "(none)");
  }
}

}  // namespace
}  // namespace corvane
