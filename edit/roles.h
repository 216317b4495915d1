// Who may do what. The web server authenticates and sets REMOTE_USER; the
// roles file (CORVANE_ROLES, else "roles" beside the settings file when it
// is there) grants each user, or each group of
// the host (`@group`), one role, one grant a line:
//
//   ROLE NAME [PATTERN...]     # ROLE: viewer, editor or admin
//
// A viewer sees every page and every read of the API; an editor may also
// add, change and remove sites and mirrors, only those whose keys match
// one of its patterns (`*` any run, `?` one character, letter case
// ignored) when it names any; an administrator may do everything. A user
// named more than once, directly or through groups, gets the widest role
// and the union of the editor patterns. Groups are the host's groups of
// the user name (getgrouplist, which sees directory groups through NSS),
// never anything a request says.
//
// Without a roles file everyone the server lets in is an administrator.
// With one, a user the file does not name has no access at all, and a file
// that cannot be read whole refuses every change, naming its line.
#ifndef CORVANE_EDIT_ROLES_H_
#define CORVANE_EDIT_ROLES_H_

#include <string>
#include <vector>

namespace corvane {

// Narrowest first: a wider role may all that a narrower one may.
enum class Role { kNone, kViewer, kEditor, kAdmin };

// "viewer", "editor", "admin" ("none" for kNone): the roles file's words,
// and how the record and the API name the role.
const char* RoleName(Role role);

// True when `key` matches `pattern`: `*` any run of characters, `?` one,
// ASCII letters compared without regard to case.
bool PatternMatches(const char* pattern, const char* key);

// One request's rights, as the roles file grants them to its user.
class Rights {
 public:
  // Everyone an administrator: no roles file.
  Rights() = default;

  // From the roles file at `path` (empty: none) for `user` (empty: nobody
  // signed in), the user's groups taken from the host.
  static Rights For(const std::string& path, const std::string& user);
  // From the text of the roles file at `path`, for `user` (null: nobody
  // signed in) who is a member of `groups`.
  static Rights FromText(const char* path, const std::string& text, const char* user,
                         const std::vector<std::string>& groups);

  // A roles file is set: roles are in force.
  bool RolesSet() const { return rolesSet_; }
  // The user may see the tool at all.
  bool LetIn() const { return role_ != Role::kNone; }
  Role GetRole() const { return role_; }
  // REMOTE_USER, or null when nobody is signed in.
  const char* User() const { return hasUser_ ? user_.c_str() : nullptr; }
  const std::string& Path() const { return path_; }

  // The file could not be read whole: every change is refused. Line 0:
  // the file itself could not be read. Problem() tells what is wrong.
  bool Broken() const { return brokenLine_ >= 0; }
  int BrokenLine() const { return brokenLine_; }
  const std::string& Problem() const { return problem_; }

  // The role allows changes at all (editor or wider, file not broken).
  bool MayEdit() const { return !Broken() && role_ >= Role::kEditor; }
  // The role allows what only an administrator may.
  bool MayAdminister() const { return !Broken() && role_ == Role::kAdmin; }
  // May the site bearing `key` be added, changed or removed?
  bool MaySite(const char* key) const;
  // Every site may be changed (an administrator, or an editor without
  // patterns); else Patterns() lists the ones that may.
  bool AllSites() const { return allSites_; }
  const std::vector<std::string>& Patterns() const { return patterns_; }
  // The patterns joined by blanks, for a message.
  std::string PatternText() const;

  // How the record names the user: "NAME (ROLE)" when roles are in force,
  // the user alone otherwise (null: `unsigned` text for nobody).
  std::string Recorded(const char* nobody) const;

 private:
  bool rolesSet_ = false;
  std::string path_;
  bool hasUser_ = false;
  std::string user_;
  Role role_ = Role::kAdmin;
  bool allSites_ = true;
  std::vector<std::string> patterns_;
  int brokenLine_ = -1;
  std::string problem_;
};

// The names of the host's groups that `user` is a member of (its primary
// group included); none for a user the host does not know.
std::vector<std::string> GroupsOf(const char* user);

}  // namespace corvane

#endif  // CORVANE_EDIT_ROLES_H_
