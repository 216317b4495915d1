// What a role may change, checked at the edit layer's one place for every
// way in: each check answers a refusal coded kForbidden that names the
// user, the role and what it may not do, or done.
#ifndef CORVANE_EDIT_RIGHTS_CHECK_H_
#define CORVANE_EDIT_RIGHTS_CHECK_H_

#include "edit/edit_result.h"
#include "edit/edits.h"
#include "edit/roles.h"

namespace corvane {

class ChangeRecord;
class Section;

// Any use of the tool: a user the roles file names (kForbidden that names
// the user and says how to grant access otherwise).
EditResult RefusalOfEntry(const Rights& rights);
// Any change at all: an editor or wider, and a roles file read whole.
EditResult RefusalOfAnyChange(const Rights& rights);
// The registry's path of the CFG file: an administrator's.
EditResult RefusalOfPathChange(const Rights& rights);
// The farm's own changes (publishing the file to it, forgetting a host):
// an administrator's.
EditResult RefusalOfFarmChange(const Rights& rights);
// The same for a promote or an abort of the farm's rollout.
EditResult RefusalOfRolloutChange(const Rights& rights);
// `edit` before it is made in `config`: the general options are an
// administrator's; a site or mirror edit must name a site (and, when it
// adds one, a new key) inside the editor's patterns.
EditResult RefusalOfEdit(const Rights& rights, const Section& config, const Edit& edit);
// After an edit: every site `record` noted bears, before and now, a key
// inside the editor's patterns (a rename, whose new key is known only once
// the edit has made it).
EditResult RefusalOfTouched(const Rights& rights, const ChangeRecord& record,
                            const Section& config);
// Restoring version `number`, whose tree is `restored`, over `current`:
// an administrator restores whole versions; an editor only one whose
// difference lies wholly in sites inside its patterns. `verb` ("restore"
// or "undo") says in a refusal what was asked.
EditResult RefusalOfRestore(const Rights& rights, const Section& current, const Section& restored,
                            long long number, const char* verb);

}  // namespace corvane

#endif  // CORVANE_EDIT_RIGHTS_CHECK_H_
