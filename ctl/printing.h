// corvanectl's output for people: the API's JSON answers as lines and
// aligned tables. Every text from the configuration or a message is shown
// with its control characters replaced, so that no stored text can move
// the cursor of the terminal that shows it.
#ifndef CORVANE_CTL_PRINTING_H_
#define CORVANE_CTL_PRINTING_H_

#include <string>

#include <rapidjson/document.h>

namespace corvane {

// `text` with every C0 and C1 control character and DEL as "?".
std::string Printable(const std::string& text);

// A page of sites' "sites" array (or the configuration's) as a table.
void PrintSites(const rapidjson::Value& sites);
// One site and its mirrors.
void PrintSite(const rapidjson::Value& site);
// The general options.
void PrintGeneral(const rapidjson::Value& general);
// The whole configuration: the general options, then every site.
void PrintConfig(const rapidjson::Value& config);
// A page of the history's versions.
void PrintHistory(const rapidjson::Value& page);
// One version and what it changed.
void PrintVersion(const rapidjson::Value& version);
// What a version or a batch changes (an array of the API's changes), as
// PrintVersion shows it.
void PrintChanges(const rapidjson::Value& changes);
// The farm's version and its hosts.
void PrintFarm(const rapidjson::Value& farm);

}  // namespace corvane

#endif  // CORVANE_CTL_PRINTING_H_
