/*
 * Turns the API's JSON answers into text on standard output. The public functions pick members out
 * of an answer through Text, Flag, State and Key, gather them as rows of strings and hand these to
 * PrintTable, which measures and prints them. Larger views are built from smaller ones:
 * PrintConfig calls PrintGeneral and PrintSite, and PrintVersion ends with PrintChanges. Nothing
 * is kept between calls, so the order of the printing calls is simply the order of the output.
 */
#include "ctl/printing.h"

#include <cstdio>
#include <vector>

#include "edit/messages.h"

namespace corvane {

namespace {

using Row = std::vector<std::string>;

// An empty string stands for a missing member, null, an array, an object or a fraction, and
// callers test for it to leave a part out. Zero and false are not empty: they give "0" and "no".
std::string Text(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject() || !object.HasMember(name)) return std::string();
  const rapidjson::Value& value = object[name];
  // The length is passed along so that a string with a NUL inside is not cut there; Printable then
  // turns the NUL into "?", which keeps the later c_str() calls from cutting it either.
  if (value.IsString()) return Printable(std::string(value.GetString(), value.GetStringLength()));
  if (value.IsInt64()) return std::to_string(value.GetInt64());
  if (value.IsBool()) return value.GetBool() ? "yes" : "no";
  return std::string();
}

// A missing member or one that is not a boolean counts as false, so State calls an object without
// "disabled" enabled.
bool Flag(const rapidjson::Value& object, const char* name) {
  return object.IsObject() && object.HasMember(name) && object[name].IsBool() &&
         object[name].GetBool();
}

const char* State(const rapidjson::Value& object) {
  return Flag(object, "disabled") ? "disabled" : "enabled";
}

// The key, with its Unicode form after it when the API gives one.
std::string Key(const rapidjson::Value& object) {
  const std::string unicode = Text(object, "unicode");
  return Text(object, "key") + (unicode.empty() ? "" : " (" + unicode + ")");
}

// Characters, not bytes: a column of names in other scripts stays aligned.
std::size_t Width(const std::string& text) {
  std::size_t width = 0;
  // In UTF-8 every byte after a character's first has the form 10xxxxxx and is not counted: "é" is
  // C3 A9, and only C3 adds to the width.
  for (const unsigned char c : text) width += (c & 0xC0) != 0x80 ? 1 : 0;
  return width;
}

// Rows with their columns aligned; the last column is not padded.
void PrintTable(const std::vector<Row>& rows) {
  std::vector<std::size_t> widths;
  for (const Row& row : rows) {
    // Rows may differ in length; the widths grow to the longest one.
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (Width(row[i]) > widths[i]) widths[i] = Width(row[i]);
    }
  }
  for (const Row& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Two spaces part the columns: a cell of 3 in a column of 5 gets 5 - 3 + 2 = 4. The
      // difference cannot fall below zero, as the first pass took the widest cell.
      if (i + 1 < row.size()) line += std::string(widths[i] - Width(row[i]) + 2, ' ');
    }
    std::printf("%s\n", line.c_str());
  }
}

// Three mirrors with one disabled give "3 (1 disabled)", and a site without the array gives "0".
// The site must be a JSON object, as HasMember requires one.
std::string MirrorCount(const rapidjson::Value& site) {
  if (!site.HasMember("mirrors") || !site["mirrors"].IsArray()) return "0";
  int disabled = 0;
  for (const rapidjson::Value& mirror : site["mirrors"].GetArray())
    disabled += Flag(mirror, "disabled");
  const std::string count = std::to_string(site["mirrors"].Size());
  return disabled == 0 ? count : count + " (" + std::to_string(disabled) + " disabled)";
}

}  // namespace

std::string Printable(const std::string& text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because where char is signed the bytes of non-ASCII text would be negative and
    // pass the test for being below 0x20.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    // Newline and tab fall in this range too, so a value cannot break its table row.
    if (c < 0x20 || c == 0x7F) {
      shown += '?';
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // U+0080 to U+009F are C2 80 to C2 9F in UTF-8. The pair becomes a single "?", and the extra
      // step keeps its second byte from being copied alone.
      shown += '?';
      ++i;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

void PrintSites(const rapidjson::Value& sites) {
  std::vector<Row> rows = {{"SITE", "PORT", "STATE", "MIRRORS"}};
  if (sites.IsArray()) {
    for (const rapidjson::Value& site : sites.GetArray()) {
      rows.push_back({Key(site), Text(site, "port"), State(site), MirrorCount(site)});
    }
  }
  PrintTable(rows);
}

void PrintSite(const rapidjson::Value& site) {
  PrintTable({{"site", Key(site)},
              {"url", Text(site, "url")},
              {"port", Text(site, "port")},
              {"state", State(site)}});
  if (!site.HasMember("mirrors") || !site["mirrors"].IsArray() || site["mirrors"].Empty()) {
    std::printf("no mirrors\n");
    return;
  }
  std::printf("\n");
  std::vector<Row> rows = {{"MIRROR", "URL", "PORT", "WEIGHT", "STATE", "RESPONDING"}};
  for (const rapidjson::Value& mirror : site["mirrors"].GetArray()) {
    rows.push_back({Key(mirror), Text(mirror, "url"), Text(mirror, "port"), Text(mirror, "weight"),
                    State(mirror), Text(mirror, "responding")});
  }
  PrintTable(rows);
}

void PrintGeneral(const rapidjson::Value& general) {
  PrintTable({{"filter", State(general)},
              {"log file", Text(general, "logFile")},
              {"all-disabled page", Text(general, "allDisabledPage")}});
}

void PrintConfig(const rapidjson::Value& config) {
  if (config.HasMember("general")) PrintGeneral(config["general"]);
  if (!config.HasMember("sites") || !config["sites"].IsArray()) return;
  for (const rapidjson::Value& site : config["sites"].GetArray()) {
    std::printf("\n");
    PrintSite(site);
  }
}

void PrintHistory(const rapidjson::Value& page) {
  std::vector<Row> rows = {{"VERSION", "TIME", "USER", "FROM", "CHANGE"}};
  if (page.HasMember("versions") && page["versions"].IsArray()) {
    for (const rapidjson::Value& version : page["versions"].GetArray()) {
      // A damaged version keeps its row and number, but its time is left blank and the mark takes
      // the place of the summary.
      const bool damaged = version.HasMember("damaged") && version["damaged"].IsBool() &&
                           version["damaged"].GetBool();
      rows.push_back({Text(version, "number"), damaged ? "" : Text(version, "time"),
                      Text(version, "user"), Text(version, "address"),
                      damaged ? kMsgVersionDamagedMark : Text(version, "summary")});
    }
  }
  PrintTable(rows);
  // The total comes from the answer, not from the rows above, since a page may hold only some of
  // the versions.
  std::printf("%s versions in all\n", Text(page, "total").c_str());
}

void PrintVersion(const rapidjson::Value& version) {
  const std::string before = Text(version, "before");
  PrintTable({{"version", Text(version, "number")},
              {"time", Text(version, "time")},
              {"user", Text(version, "user")},
              {"from", Text(version, "address")},
              {"action", Text(version, "action")},
              {"summary", Text(version, "summary")},
              {"before", before.empty() ? "none (the first version)" : before}});
  if (!version.HasMember("changes") || !version["changes"].IsArray()) return;
  std::printf("\n");
  PrintChanges(version["changes"]);
}

// The argument must be an array; PrintVersion checks that before it calls.
void PrintChanges(const rapidjson::Value& changes) {
  std::vector<Row> rows = {{"CHANGE", "OF", "WHAT"}};
  for (const rapidjson::Value& change : changes.GetArray()) {
    std::string what;
    // Joins the members that have text, in this fixed order: a site "a.test" with old 1 and new 2
    // reads "site a.test, old 1, new 2". A member holding an empty string is left out with its
    // name.
    for (const char* name : {"site", "name", "oldName", "path", "value", "old", "new", "mirrors"}) {
      const std::string text = Text(change, name);
      if (!text.empty()) what += (what.empty() ? "" : ", ") + std::string(name) + " " + text;
    }
    rows.push_back({Text(change, "kind"), Text(change, "subject"), what});
  }
  PrintTable(rows);
}

void PrintFarm(const rapidjson::Value& farm) {
  // Only an explicit null means that there is no version, and the note then follows on the same
  // line.
  if (farm.HasMember("version") && farm["version"].IsNull()) {
    std::printf("farm version none: %s\n", Text(farm, "note").c_str());
  } else {
    std::printf("farm version %s\n", Text(farm, "version").c_str());
  }
  std::vector<Row> rows = {{"HOST", "VERSION", "STATE", "LAST SEEN", "ERROR"}};
  if (farm.HasMember("hosts") && farm["hosts"].IsArray()) {
    for (const rapidjson::Value& host : farm["hosts"].GetArray()) {
      rows.push_back({Text(host, "name"), Text(host, "version"), Text(host, "state"),
                      Text(host, "lastSeen"), Text(host, "error")});
    }
  }
  PrintTable(rows);
  // Where the version stands in its waves, after the hosts: a farm without
  // one prints as it always did.
  if (!farm.HasMember("rollout") || !farm["rollout"].IsObject()) return;
  const rapidjson::Value& rollout = farm["rollout"];
  std::printf("rollout of version %s: %s since %s", Text(rollout, "version").c_str(),
              Text(rollout, "state").c_str(), Text(rollout, "since").c_str());
  const std::string reason = Text(rollout, "reason");
  if (!reason.empty()) std::printf(": %s", reason.c_str());
  std::printf("\n");
  std::vector<Row> waves = {{"WAVE", "HOSTS", "APPLIED", "FAILED", "WAIT"}};
  if (rollout.HasMember("waves") && rollout["waves"].IsArray()) {
    for (const rapidjson::Value& wave : rollout["waves"].GetArray()) {
      // Unlike Text, gives a number to reckon with: 0 when the member is missing or no integer.
      const auto count = [&wave](const char* name) {
        return wave.IsObject() && wave.HasMember(name) && wave[name].IsInt64()
                   ? wave[name].GetInt64()
                   : 0;
      };
      // Of 5 hosts with 3 applied and 1 failed, 1 still waits. If the counts add up to more than
      // the hosts, the column shows 0 instead of a negative number.
      const long long waiting = count("hosts") - count("applied") - count("failed");
      waves.push_back({Text(wave, "wave"), Text(wave, "hosts"), Text(wave, "applied"),
                       Text(wave, "failed"), std::to_string(waiting > 0 ? waiting : 0)});
    }
  }
  // The heading is itself a row, so a size above 1 means at least one wave.
  if (waves.size() > 1) PrintTable(waves);
}

}  // namespace corvane
