// One line to the system log for every change of the configuration and
// every refused submit, where journald and log collectors pick it up:
// syslog(3) with the identity "corvane-admin", facility LOG_AUTHPRIV (who
// changed what is an access record).
#ifndef CORVANE_EDIT_AUDIT_LOG_H_
#define CORVANE_EDIT_AUDIT_LOG_H_

namespace corvane {

// The identity that the lines carry.
constexpr const char kAuditIdentity[] = "corvane-admin";

// "change by USER from ADDRESS: ACTION, version N: SUMMARY" (version -1:
// "not recorded").
void AuditChange(const char* user, const char* address, const char* action, long long version,
                 const char* summary);
// "refused for USER from ADDRESS: ACTION: REASON".
void AuditRefusal(const char* user, const char* address, const char* action, const char* reason);

// How the lines name a request without a user, and one from an unknown
// address.
constexpr const char kNotSignedIn[] = "(not signed in)";
constexpr const char kUnknownAddress[] = "unknown";

}  // namespace corvane

#endif  // CORVANE_EDIT_AUDIT_LOG_H_
