// Configuration files that an administrator has written notes into
// (comments in every kind of place, blank lines, tabs, odd indentation),
// and the text operations that tell what a save of each must give: a file
// as lines, the lines of an entry with the comments that belong to it, the
// place where a new entry goes. Shared by the tests that load, change and
// save such files.
#ifndef CORVANE_CONFIG_TESTING_COMMENTED_FILES_H_
#define CORVANE_CONFIG_TESTING_COMMENTED_FILES_H_

#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

namespace corvane {
namespace testing_files {

struct CommentedFile {
  const char* name;
  const char* text;
};

// Every file holds the general options (MAIN: Disable, Log), and the sites
// shop.test (mirrors m1.shop.test|8080 of weight 5 and m2.shop.test of
// weight 3) and docs.test (mirror mirror.docs.test of weight 9).
inline const CommentedFile kCommentedFiles[] = {
    {"CommentsInEveryPlace",
     "; top of the file\n"
     "; a second line of it\n"
     "\n"
     "{ MAIN:\n"
     "    ; before the general options' first value\n"
     "    (int)Disable=0\n"
     "    (string)Log=/var/log/corvane/redirect.log\n"
     "    ; at the end of the general options\n"
     "} MAIN;\n"
     "; after the general options\n"
     "\n"
     "{ REDIRLIST:\n"
     "    ; before the first site\n"
     "    { shop.test:\n"
     "        ; inside a site before its values\n"
     "        (int)Disable=0\n"
     "        ; before mirror m1\n"
     "        { m1.shop.test|8080:\n"
     "            (int)Disable=0\n"
     "            (int)Weight=5\n"
     "            (int)Responding=1\n"
     "        } m1.shop.test|8080;\n"
     "\n"
     "        ; before mirror m2\n"
     "        { m2.shop.test:\n"
     "            (int)Disable=0\n"
     "            (int)Weight=3\n"
     "            (int)Responding=1\n"
     "            ; after m2's values\n"
     "        } m2.shop.test;\n"
     "        ; at the end of shop.test's mirrors\n"
     "    } shop.test;\n"
     "    ; between the sites\n"
     "    { docs.test:\n"
     "        (int)Disable=1\n"
     "        ; before the only mirror of docs.test\n"
     "        { mirror.docs.test:\n"
     "            (int)Disable=0\n"
     "            (int)Weight=9\n"
     "            (int)Responding=1\n"
     "        } mirror.docs.test;\n"
     "    } docs.test;\n"
     "    ; at the end of the list\n"
     "} REDIRLIST;\n"
     "; at the end of the file\n"},
    {"TabsBlanksAndOddIndentation",
     "\t; top of the file, after a tab\n"
     "   \n"
     "{ MAIN:\n"
     "\t(int)Disable=00\n"
     "  (string)Log=/var/log/corvane/redirect.log\n"
     "    (string)LOG[before]=/var/log/old.log\n"
     "} main;\n"
     "\n"
     "\t\n"
     "{\tREDIRLIST:\n"
     "  ;\tbefore the first site\n"
     "  {  shop.test:\n"
     "      (int)Disable=0\n"
     "\n"
     "      ; before mirror m1\n"
     "\t{ m1.shop.test|8080:\n"
     "\t\t(int)Disable=0\n"
     "\t\t(int)Weight=5\n"
     "\t\t(int)Responding=1\n"
     "\t} m1.shop.test|8080;\n"
     "      { m2.shop.test:\n"
     "          (INT)Disable=0\n"
     "          (int)Weight=3\n"
     "          (int)Responding=1\n"
     "      } M2.SHOP.TEST;\n"
     "  } shop.test;   \n"
     "\n"
     "\n"
     "    ; between the sites, after two blank lines\n"
     "    { docs.test:\n"
     "        (int)Disable=1\n"
     "        { mirror.docs.test:\n"
     "            (int)Disable=0\n"
     "            (int)Weight=9\n"
     "            (int)Responding=1\n"
     "        } mirror.docs.test;\n"
     "    } docs.test;\n"
     "\t; at the end of the list\n"
     "} REDIRLIST;\n"
     "; the last line has no line feed"},
    {"WritersFormWithoutComments",
     "{ MAIN:\n"
     "    (int)Disable=0\n"
     "    (string)Log=/var/log/corvane/redirect.log\n"
     "} MAIN;\n"
     "{ REDIRLIST:\n"
     "    { shop.test:\n"
     "        (int)Disable=0\n"
     "        { m1.shop.test|8080:\n"
     "            (int)Disable=0\n"
     "            (int)Weight=5\n"
     "            (int)Responding=1\n"
     "        } m1.shop.test|8080;\n"
     "        { m2.shop.test:\n"
     "            (int)Disable=0\n"
     "            (int)Weight=3\n"
     "            (int)Responding=1\n"
     "        } m2.shop.test;\n"
     "    } shop.test;\n"
     "    { docs.test:\n"
     "        (int)Disable=1\n"
     "        { mirror.docs.test:\n"
     "            (int)Disable=0\n"
     "            (int)Weight=9\n"
     "            (int)Responding=1\n"
     "        } mirror.docs.test;\n"
     "    } docs.test;\n"
     "} REDIRLIST;\n"},
};

// The file's lines, each with its line feed (the last perhaps without).
inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

inline std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

// The line without its indentation.
inline std::string Content(const std::string& line) {
  std::size_t at = line.find_first_not_of(" \t");
  return at == std::string::npos ? std::string() : line.substr(at);
}

// A comment or blank line: the administrator's, belonging to what follows.
inline bool IsNote(const std::string& line) {
  const std::string content = Content(line);
  return content.empty() || content[0] == '\n' || content[0] == ';';
}

// The index of the first begin line (`mark` "{") or end line ("}") of the
// node `name` (letter case aside) at or after `from`; -1 when none.
inline int FindNodeLine(const std::vector<std::string>& lines, const std::string& name, char mark,
                        int from = 0) {
  const char stop = mark == '{' ? ':' : ';';
  for (int i = from; i < static_cast<int>(lines.size()); ++i) {
    const std::string content = Content(lines[i]);
    if (content.empty() || content[0] != mark) continue;
    const std::string rest = Content(content.substr(1));
    if (rest.size() <= name.size() || rest[name.size()] != stop) continue;
    bool same = true;
    for (std::size_t k = 0; k < name.size() && same; ++k) {
      same = std::tolower(static_cast<unsigned char>(rest[k])) ==
             std::tolower(static_cast<unsigned char>(name[k]));
    }
    if (same) return i;
  }
  return -1;
}

// The first line at or after `from` that holds `text`; -1 when none.
inline int FindLineHolding(const std::vector<std::string>& lines, const std::string& text,
                           int from = 0) {
  for (int i = from; i < static_cast<int>(lines.size()); ++i) {
    if (lines[i].find(text) != std::string::npos) return i;
  }
  return -1;
}

// The lines of the node `name` found from `from` on: its begin line with
// the comments and blank lines right before it, up to its end line.
struct Block {
  int first;  // the first line of the notes before it
  int end;    // its end line
};
inline Block NodeBlock(const std::vector<std::string>& lines, const std::string& name,
                       int from = 0) {
  const int begin = FindNodeLine(lines, name, '{', from);
  int first = begin;
  while (first > 0 && IsNote(lines[first - 1])) --first;
  return Block{first, FindNodeLine(lines, name, '}', begin)};
}

// Where a new child of the node `parent` goes: after its last entry, before
// the notes at its end.
inline int PlaceForNewChild(const std::vector<std::string>& lines, const std::string& parent) {
  int at = FindNodeLine(lines, parent, '}', FindNodeLine(lines, parent, '{'));
  while (at > 0 && IsNote(lines[at - 1])) --at;
  return at;
}

}  // namespace testing_files
}  // namespace corvane

#endif  // CORVANE_CONFIG_TESTING_COMMENTED_FILES_H_
