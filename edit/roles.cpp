/*
 * Works out what one user may do from the text of a roles file. A line holds a role, then a user
 * or an @group, then, for an editor, site patterns; "#" at the start of a word opens a comment.
 * Rights::For reads the file and asks the system for the user's groups, and FromText merges the
 * lines that name the user: the widest role wins and editors' patterns add up. MaySite later holds
 * a site's key against the result.
 */
#include "edit/roles.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace corvane {

namespace {

// A roles file is a few lines written by hand; anything far larger is
// not one.
constexpr std::size_t kMostFileBytes = 1 << 20;
// getgrouplist's first try; a user of more groups is asked again.
constexpr int kFirstGroupCount = 64;

struct RoleWord {
  Role role;
  const char* word;
};
// Both directions of the lookup search this table by value, so the order of rows is free; the
// assertion below compares only their number, which ties kAdmin to the value 3.
constexpr RoleWord kRoleWords[] = {
    {Role::kNone, "none"},
    {Role::kViewer, "viewer"},
    {Role::kEditor, "editor"},
    {Role::kAdmin, "admin"},
};
static_assert(sizeof kRoleWords / sizeof kRoleWords[0] == static_cast<int>(Role::kAdmin) + 1,
              "every role has its word");

// Folds ASCII letters only and ignores the locale, so bytes of UTF-8 text stay as they are.
char Folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Counting the carriage return as blank keeps it off the last word of a line that ends in CR LF.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The words of one line, up to a word that begins with "#".
std::vector<std::string> WordsOf(const std::string& line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    // Tested only where a word begins: "editor @web shop* # note" gives three words, while
    // "shop#1" stays one word.
    if (at >= line.size() || line[at] == '#') break;
    const std::size_t start = at;
    while (at < line.size() && !IsBlank(line[at])) ++at;
    words.push_back(line.substr(start, at - start));
  }
  return words;
}

// The role named `word` exactly, or kNone.
Role RoleOfWord(const std::string& word) {
  for (const RoleWord& row : kRoleWords) {
    // The word "none" is skipped, so a line that begins with it is reported as naming no role.
    if (row.role != Role::kNone && word == row.word) return row.role;
  }
  return Role::kNone;
}

// What is wrong with a line's words, or "" when it is a grant.
std::string LineProblem(const std::vector<std::string>& words) {
  // Needs at least one word; FromText passes over blank and comment lines before it calls this.
  const Role role = RoleOfWord(words[0]);
  if (role == Role::kNone) {
    return "\"" + words[0] + "\" is no role - write viewer, editor or admin";
  }
  if (words.size() < 2) return "the role names no user or @group";
  if (words[1] == "@") return "\"@\" names no group";
  if (role != Role::kEditor && words.size() > 2) {
    return "only an editor's line may list site patterns";
  }
  for (const std::string& word : words) {
    for (char c : word) {
      // Without the cast, a signed char would make bytes from 0x80 up negative and so refuse every
      // non-ASCII name.
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "a control character";
    }
  }
  return "";
}

bool ReadWhole(const char* path, std::string* text, std::string* problem) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *problem = std::strerror(errno);
    return false;
  }
  char buffer[8192];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) != 0) {
    if (got < 0) {
      // A signal that interrupts the read is no error; the same read is tried again.
      if (errno == EINTR) continue;
      *problem = std::strerror(errno);
      // Closed only after errno has been turned into text, because close may change it.
      close(fd);
      return false;
    }
    text->append(buffer, static_cast<std::size_t>(got));
    // Checked after each piece, so reading stops at most one buffer past the limit even if the
    // source never ends. A file of exactly 1 MiB still passes.
    if (text->size() > kMostFileBytes) {
      *problem = "larger than a roles file may be (1 MiB)";
      close(fd);
      return false;
    }
  }
  close(fd);
  return true;
}

}  // namespace

const char* RoleName(Role role) {
  for (const RoleWord& row : kRoleWords) {
    if (row.role == role) return row.word;
  }
  return "none";
}

bool PatternMatches(const char* pattern, const char* key) {
  // The last "*" seen and where in the key it began to match: on a
  // mismatch it takes one more character, so that the match is linear
  // in practice and never recursive.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*key != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      // The star first matches nothing; each later mismatch lengthens its match by one character.
      resume = key;
    } else if (*pattern != '\0' && (*pattern == '?' || Folded(*pattern) == Folded(*key))) {
      ++pattern;
      ++key;
    } else if (star != nullptr) {
      // For "*.b" and "a.a.b" the first "." matches but "a" is not "b", so the pattern goes back
      // to its "." and the key to one character past its former start, until the last ".b" fits.
      pattern = star + 1;
      key = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  // The whole key must be used up and only stars may be left over: "shop*" matches "shop", "shop?"
  // does not.
  return *pattern == '\0';
}

std::vector<std::string> GroupsOf(const char* user) {
  std::vector<std::string> names;
  if (user == nullptr || user[0] == '\0') return names;
  const passwd* entry = getpwnam(user);
  if (entry == nullptr) return names;
  // Copied out at once, since the entry lies in storage that a later lookup may overwrite.
  const gid_t primary = entry->pw_gid;
  int count = kFirstGroupCount;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  // When the array is too small the call fails and sets count to the number needed, which sizes
  // the second try. If that fails too, the user counts as being in no group.
  if (getgrouplist(user, primary, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (getgrouplist(user, primary, groups.data(), &count) < 0) count = 0;
  }
  for (int i = 0; i < count; ++i) {
    const group* named = getgrgid(groups[static_cast<std::size_t>(i)]);
    // A group id without a name is left out, as no line of the file could name it.
    if (named != nullptr && named->gr_name != nullptr) names.push_back(named->gr_name);
  }
  return names;
}

Rights Rights::For(const std::string& rolesFile, const std::string& userName) {
  const char* path = rolesFile.c_str();
  const char* user = userName.empty() ? nullptr : userName.c_str();
  if (path[0] == '\0') {
    // With no roles file set, the rights keep their default members and only the user is filled
    // in.
    Rights everyone;
    everyone.hasUser_ = user != nullptr;
    everyone.user_ = user != nullptr ? user : "";
    return everyone;
  }
  std::string text;
  std::string problem;
  if (!ReadWhole(path, &text, &problem)) {
    Rights rights = FromText(path, "", user, {});
    rights.brokenLine_ = 0;
    rights.problem_ = "it cannot be read: " + problem;
    return rights;
  }
  return FromText(path, text, user, GroupsOf(user));
}

Rights Rights::FromText(const char* path, const std::string& text, const char* user,
                        const std::vector<std::string>& groups) {
  Rights rights;
  rights.rolesSet_ = true;
  rights.path_ = path != nullptr ? path : "";
  rights.hasUser_ = user != nullptr;
  rights.user_ = user != nullptr ? user : "";
  // Starts from no role and no sites, so whatever the user may do has to come from a line that
  // names them.
  rights.role_ = Role::kNone;
  rights.allSites_ = false;
  bool editorOfAll = false;
  int number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    // Blank and comment lines count as well, so the number agrees with the one a text editor
    // shows.
    ++number;
    const std::vector<std::string> words = WordsOf(line);
    if (words.empty()) continue;
    const std::string problem = LineProblem(words);
    if (!problem.empty()) {
      // The first line wrong is the one named; the lines that are right
      // still say who may see the pages.
      if (!rights.Broken()) {
        rights.brokenLine_ = number;
        rights.problem_ = problem;
      }
      continue;
    }
    const std::string& name = words[1];
    bool named = false;
    if (name[0] == '@') {
      // User and group names are compared exactly, unlike site patterns, where the case of ASCII
      // letters does not matter.
      for (const std::string& group : groups) named = named || group == name.substr(1);
    } else {
      named = user != nullptr && name == user;
    }
    if (!named) continue;
    const Role role = RoleOfWord(words[0]);
    // Relies on the enumerators running from the narrowest role to the widest; a later, narrower
    // line takes nothing away.
    if (role > rights.role_) rights.role_ = role;
    if (role == Role::kEditor) {
      // An editor's line without patterns covers all sites. A user named by both "editor @web
      // shop*" and "editor @ops blog*" gets the two patterns together.
      if (words.size() == 2) editorOfAll = true;
      for (std::size_t i = 2; i < words.size(); ++i) rights.patterns_.push_back(words[i]);
    }
  }
  // Decided after the last line, since any line may still widen the rights; the patterns collected
  // until then no longer limit anything and are dropped.
  if (rights.role_ == Role::kAdmin || (rights.role_ == Role::kEditor && editorOfAll)) {
    rights.allSites_ = true;
    rights.patterns_.clear();
  }
  if (rights.role_ != Role::kEditor) rights.patterns_.clear();
  return rights;
}

bool Rights::MaySite(const char* key) const {
  if (!MayEdit()) return false;
  if (allSites_) return true;
  for (const std::string& pattern : patterns_) {
    // A null key is matched as an empty one, which only a pattern made of stars can fit.
    if (PatternMatches(pattern.c_str(), key != nullptr ? key : "")) return true;
  }
  return false;
}

std::string Rights::PatternText() const {
  std::string text;
  // A space separates the patterns clearly, because words split at blanks cannot contain one. The
  // text is empty when all sites are allowed.
  for (const std::string& pattern : patterns_) text += (text.empty() ? "" : " ") + pattern;
  return text;
}

std::string Rights::Recorded(const char* nobody) const {
  std::string user = hasUser_ ? user_ : (nobody != nullptr ? nobody : "");
  // Without a roles file the name stands alone; with one the role follows, as in "web1 (editor)".
  if (!rolesSet_) return user;
  return user + " (" + RoleName(role_) + ")";
}

}  // namespace corvane
