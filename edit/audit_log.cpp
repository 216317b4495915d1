#include "edit/audit_log.h"

#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace corvane {

namespace {

constexpr std::size_t kLineCapacity = 4096;

// One message per call, on one line: a line break or other control byte
// from the request (a user name, a key) becomes a blank, so that no text
// can pass for a line of its own in a log file.
void Send(char* line) {
  for (char* p = line; *p != '\0'; ++p) {
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) *p = ' ';
  }
  openlog(kAuditIdentity, LOG_PID, LOG_AUTHPRIV);
  syslog(LOG_NOTICE, "%s", line);
  closelog();
}

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

void AuditChange(const char* user, const char* address, const char* action, long long version,
                 const char* summary) {
  char recorded[40] = "not recorded";
  if (version >= 0) std::snprintf(recorded, sizeof recorded, "version %lld", version);
  char line[kLineCapacity];
  std::snprintf(line, sizeof line, "change by %s from %s: %s, %s: %s", OrEmpty(user),
                OrEmpty(address), OrEmpty(action), recorded, OrEmpty(summary));
  Send(line);
}

void AuditRefusal(const char* user, const char* address, const char* action, const char* reason) {
  char line[kLineCapacity];
  std::snprintf(line, sizeof line, "refused for %s from %s: %s: %s", OrEmpty(user),
                OrEmpty(address), OrEmpty(action), OrEmpty(reason));
  Send(line);
}

}  // namespace corvane
