// Configuration files built from their parts, exactly as the writer lays
// them out (four spaces an indentation level, a begin and an end line to
// each section), so that a test states only what is particular to it: a
// site's key, a mirror's weight, the general options. Files that are odd
// on purpose (hand-edited, broken, hostile) stay literal in their tests.
#ifndef CORVANE_CONFIG_TESTING_CONFIG_FILES_H_
#define CORVANE_CONFIG_TESTING_CONFIG_FILES_H_

#include <string>

namespace corvane {
namespace testing_files {

// The indentation of `level` (0: a line outside every section).
inline std::string Indent(int level) {
  return std::string(4 * static_cast<std::size_t>(level), ' ');
}

// An int value line at `level`: "(int)name=value".
inline std::string IntLine(int level, const std::string& name, long long value) {
  return Indent(level) + "(int)" + name + "=" + std::to_string(value) + "\n";
}

// A string value line at `level`: "(string)name=text".
inline std::string StringLine(int level, const std::string& name, const std::string& text) {
  return Indent(level) + "(string)" + name + "=" + text + "\n";
}

// Section `name` at `level` around `body`, its lines one level deeper.
inline std::string SectionText(int level, const std::string& name, const std::string& body) {
  return Indent(level) + "{ " + name + ":\n" + body + Indent(level) + "} " + name + ";\n";
}

// The general section holding the lines `body`.
inline std::string General(const std::string& body = "") { return SectionText(0, "MAIN", body); }

// The general section as the tool writes its three options.
inline std::string GeneralWith(int disable, const std::string& log, const std::string& errorPage) {
  return General(IntLine(1, "Disable", disable) + StringLine(1, "Log", log) +
                 StringLine(1, "E_AllDisabled", errorPage));
}

// The site list holding the sites (and any lines) `body`.
inline std::string SiteList(const std::string& body = "") {
  return SectionText(0, "REDIRLIST", body);
}

// A site of the site list: its Disable value, then `mirrors`.
inline std::string Site(const std::string& key, int disable = 0, const std::string& mirrors = "") {
  return SectionText(1, key, IntLine(2, "Disable", disable) + mirrors);
}

// A mirror as the tool writes one: Disable, Weight and Responding.
inline std::string Mirror(const std::string& key, int disable, int weight, int responding) {
  return SectionText(2, key,
                     IntLine(3, "Disable", disable) + IntLine(3, "Weight", weight) +
                         IntLine(3, "Responding", responding));
}

// A mirror with its Disable and Weight but no Responding, as a file
// written by hand may hold one.
inline std::string MirrorWithoutResponding(const std::string& key, int disable, int weight) {
  return SectionText(2, key, IntLine(3, "Disable", disable) + IntLine(3, "Weight", weight));
}

// A mirror that holds its weight alone, as the filter reads one.
inline std::string WeightOnlyMirror(const std::string& key, int weight) {
  return SectionText(2, key, IntLine(3, "Weight", weight));
}

}  // namespace testing_files
}  // namespace corvane

#endif  // CORVANE_CONFIG_TESTING_CONFIG_FILES_H_
