// corvanectl's backup and its restore. A backup is one tar archive
// (tar_archive.h) of everything a machine of the tool holds: the
// registry's value (which file is the configuration), the configuration
// file, every file of its change history and the settings file, with a
// manifest that names where each came from. It is read under the
// configuration's shared lock, so no save falls between the file and its
// history.
//
// A restore onto a machine without the configuration file puts everything
// back byte for byte, under the lock held exclusively, as the file's
// directory's owner (the web server's user). Onto a machine that has one,
// the backup's configuration comes back as one new version through the
// API, as apply --prune makes it: recorded, audited and checked against
// the caller's role like any change; the machine's own history stays.
#ifndef CORVANE_CTL_BACKUP_H_
#define CORVANE_CTL_BACKUP_H_

#include "ctl/api_call.h"
#include "ctl/apply.h"
#include "ctl/command_line.h"

namespace corvane {

// A backup is read under the caller's role as a read of the API is: a
// user the roles file does not name gets none. Putting one back where no
// configuration is sets the registry's value and the whole file, which is
// an administrator's change.
int RunBackup(const Invocation& invocation, const CallSetting& setting, const ApiHooks& hooks);
int RunRestoreBackup(const Invocation& invocation, const CallSetting& setting,
                     const ApiHooks& hooks);

}  // namespace corvane

#endif  // CORVANE_CTL_BACKUP_H_
