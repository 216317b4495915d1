// What corvanectl finds around itself before it calls the API: the
// administration program, the invoking user, a private registry for
// --config, and the user a root caller works as.
#ifndef CORVANE_CTL_SURROUNDINGS_H_
#define CORVANE_CTL_SURROUNDINGS_H_

#include <string>

#include "ctl/api_call.h"

namespace corvane {

// The administration program: $CORVANE_ADMIN_PROGRAM when set, else
// corvane-admin beside this executable (a build directory), else where the
// installation puts it relative to this executable. Empty when none of
// them is an executable file.
std::string FindAdminProgram();

// The user a change is recorded for: $SUDO_USER when set (the administrator
// behind sudo), else the login name, else the name of the real user id.
std::string InvokingUser();
// Sets the roles file (CORVANE_ROLES) the program applies to this caller.
// Root itself is the host's administrator, whom the roles file does not
// bind: none (set and empty). Anyone else, root on behalf of $SUDO_USER
// included: the one the tool's settings name, as for the web server (the
// settings file's, or the roles file beside it); a CORVANE_ROLES set empty
// is dropped, so that no caller escapes its role by it.
void ChooseRolesFile();

// A registry of its own that names one configuration file, for --config:
// the program finds the file through it exactly as through the real one.
// Removed with the object.
class PrivateRegistry {
 public:
  PrivateRegistry() = default;
  PrivateRegistry(const PrivateRegistry&) = delete;
  PrivateRegistry& operator=(const PrivateRegistry&) = delete;
  ~PrivateRegistry();

  // Makes the registry naming `configPath` (made absolute); false with the
  // reason in `problem` when it cannot be made.
  bool Make(const std::string& configPath, std::string* problem);
  // Lets `setting`'s user (when one is set) read it.
  void GiveTo(const CallSetting& setting);
  const std::string& Directory() const { return directory_; }

 private:
  std::string directory_;
};

// The configuration file the program will work on: `configPath` when not
// empty, else the one the registry in `registry` (empty: the default)
// names; empty when none is named.
std::string ConfigurationFile(const std::string& configPath, const std::string& registry);

// When this process runs as root, sets `setting` to run the program as the
// owner of `configFile` (of its directory when it does not exist yet), with
// that user's groups, as the web server would run it, so that every file a
// change writes (the file, its versions, its lock) stays the web server's. Nothing when not root or the
// owner is root.
void RunAsOwner(const std::string& configFile, CallSetting* setting);

// Why the program, run by `setting`, cannot read the registry's value or
// the configuration file (`configPath` when given, else the one the
// registry names): the path, and the permission its user lacks on it or on
// a directory above it, or that it does not exist. Empty when neither
// explains a refusal to read.
std::string UnreadableExplained(const std::string& configPath, const CallSetting& setting);

}  // namespace corvane

#endif  // CORVANE_CTL_SURROUNDINGS_H_
