// The names in the redirection filter's configuration that this tool edits:
// its sections and value lists, and how a site or mirror key joins a URL
// and a port into one section name ("host|port/path" or "host/path|port";
// no port part for port 80). Every layer that reads the configuration by
// its meaning takes the names from here.
#ifndef CORVANE_CONFIG_SCHEMA_NAMES_H_
#define CORVANE_CONFIG_SCHEMA_NAMES_H_

namespace corvane {

// Sections of the root.
constexpr const char kMainSection[] = "MAIN";
constexpr const char kSiteListSection[] = "REDIRLIST";

// Value lists of "MAIN".
constexpr const char kDisableList[] = "Disable";  // also of sites and mirrors
constexpr const char kLogList[] = "Log";
constexpr const char kAllDisabledList[] = "E_AllDisabled";

// Value lists of a mirror besides "Disable".
constexpr const char kWeightList[] = "Weight";
constexpr const char kRespondingList[] = "Responding";

// The port that a key leaves out.
constexpr const char kDefaultPort[] = "80";
constexpr int kDefaultPortNumber = 80;

// Separates the host part of a key from its port.
constexpr char kPortSeparator = '|';

}  // namespace corvane

#endif  // CORVANE_CONFIG_SCHEMA_NAMES_H_
