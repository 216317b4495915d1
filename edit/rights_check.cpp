/*
 * Turns a user's Rights into either a done result, which is a default EditResult, or a kForbidden
 * refusal with its message. The checks for changes start with RefusalOfAnyChange, except
 * RefusalOfTouched, and then let an administrator pass; what remains is an editor, whose site keys
 * are held against the patterns. An ordinary edit is checked twice: RefusalOfEdit before it is
 * made and RefusalOfTouched on the keys it left. A restore is judged by RefusalOfRestore from the
 * difference of two whole trees.
 */
#include "edit/rights_check.h"

#include <cstdio>
#include <string>

#include "config/schema_names.h"
#include "config/section.h"
#include "edit/audit_log.h"
#include "edit/change_record.h"
#include "edit/messages.h"
#include "edit/shown_text.h"
#include "edit/typed_key.h"
#include "history/tree_difference.h"

namespace corvane {

namespace {

// The refusal that says what the role may not do (`what`, texts put in).
EditResult Forbidden(const Rights& rights, const char* what) {
  const char* user = rights.User() != nullptr ? rights.User() : kNotSignedIn;
  return EditResult(EditCode::kForbidden, nullptr, kMsgForbidden, user, RoleName(rights.GetRole()),
                    what);
}

EditResult SiteForbidden(const Rights& rights, const char* key) {
  // snprintf cuts the text at the buffer's size, so a long list of patterns shortens the message
  // and cannot overrun it.
  char what[EditResult::kTextCapacity];
  std::snprintf(what, sizeof what, kMsgMayNotSite, key != nullptr ? key : "",
                rights.PatternText().c_str());
  return Forbidden(rights, what);
}

// The refusal of a site's key outside the patterns, or done.
EditResult CheckSite(const Rights& rights, const char* key) {
  // A null key means there is no key on that side to judge, and it passes.
  if (key == nullptr || rights.MaySite(key)) return EditResult();
  return SiteForbidden(rights, key);
}

// Takes the difference of a restore and keeps the first change outside
// the editor's patterns.
class RestoreCheck : public ChangeSink {
 public:
  explicit RestoreCheck(const Rights& rights) : rights_(rights) {}
  void Take(const Change& change) override {
    // The first finding settles the refusal, so later changes are not looked at and at most one of
    // the two fields is ever set.
    if (beyondSites_ || !outside_.empty()) return;
    if (change.subject != ChangeSubject::kSite && change.subject != ChangeSubject::kMirror) {
      beyondSites_ = true;
      return;
    }
    // Both names of a renamed site must be inside. With the pattern "shop*", a change whose site
    // is "shop2" and whose oldName is "blog" passes here and is caught by the next test.
    if (!rights_.MaySite(change.site)) {
      outside_ = change.site;
    } else if (change.subject == ChangeSubject::kSite && change.kind == ChangeKind::kRenamed &&
               !rights_.MaySite(change.oldName)) {
      outside_ = change.oldName;
    }
  }
  bool beyondSites_ = false;
  std::string outside_;

 private:
  const Rights& rights_;
};

}  // namespace

EditResult RefusalOfEntry(const Rights& rights) {
  if (rights.LetIn()) return EditResult();
  // A file that cannot be read names nobody: that is what is told.
  if (rights.Broken() && rights.BrokenLine() == 0) {
    return EditResult(EditCode::kForbidden, nullptr, kMsgNoAccessRolesUnreadable,
                      rights.Path().c_str(), rights.Problem().c_str());
  }
  if (rights.User() == nullptr) {
    return EditResult(EditCode::kForbidden, nullptr, kMsgNoUser, rights.Path().c_str());
  }
  return EditResult(EditCode::kForbidden, nullptr, kMsgNoAccess, rights.User(),
                    rights.Path().c_str(), rights.User());
}

EditResult RefusalOfAnyChange(const Rights& rights) {
  // Comes before the role is asked, so one wrong line in the roles file stops changes by
  // everybody, administrators included, until it is mended.
  if (rights.Broken()) {
    char line[24];
    std::snprintf(line, sizeof line, "%d", rights.BrokenLine());
    if (rights.BrokenLine() == 0) {
      return EditResult(EditCode::kForbidden, nullptr, kMsgRolesUnreadable, rights.Path().c_str(),
                        rights.Problem().c_str());
    }
    return EditResult(EditCode::kForbidden, nullptr, kMsgRolesBroken, rights.Path().c_str(), line,
                      rights.Problem().c_str());
  }
  if (!rights.MayEdit()) return Forbidden(rights, kMsgMayNotChange);
  return EditResult();
}

EditResult RefusalOfPathChange(const Rights& rights) {
  EditResult refusal = RefusalOfAnyChange(rights);
  if (!refusal.Ok()) return refusal;
  // A viewer or a broken file was already answered above, so this refusal reaches editors only.
  return rights.MayAdminister() ? EditResult() : Forbidden(rights, kMsgMayNotSetPath);
}

EditResult RefusalOfFarmChange(const Rights& rights) {
  EditResult refusal = RefusalOfAnyChange(rights);
  if (!refusal.Ok()) return refusal;
  return rights.MayAdminister() ? EditResult() : Forbidden(rights, kMsgMayNotFarm);
}

EditResult RefusalOfRolloutChange(const Rights& rights) {
  EditResult refusal = RefusalOfAnyChange(rights);
  if (!refusal.Ok()) return refusal;
  return rights.MayAdminister() ? EditResult() : Forbidden(rights, kMsgMayNotRollout);
}

EditResult RefusalOfEdit(const Rights& rights, const Section& config, const Edit& edit) {
  EditResult refusal = RefusalOfAnyChange(rights);
  // Returns the refusal, or for an administrator the done result it already holds. Below this line
  // the user is an editor.
  if (!refusal.Ok() || rights.MayAdminister()) return refusal;
  switch (edit.kind) {
    case EditKind::kSetGeneral: return Forbidden(rights, kMsgMayNotGeneral);
    case EditKind::kAddSite: {
      // The key the site would bear, made as the edit makes it; a key the
      // edit refuses is left to its own message.
      TypedKey key(edit.entry.url, edit.entry.port, kMsgEmptySiteUrl, nullptr);
      return key.Refusal() != nullptr ? EditResult() : CheckSite(rights, key.Text());
    }
    // The edit alone does not show what a restore would change, so the decision is left to
    // RefusalOfRestore, which compares the trees.
    case EditKind::kRestore: return EditResult();
    default: break;
  }
  // A site that is not there is left to the edit's own refusal.
  const Section& site = ShownChild(config.GetSection(kSiteListSection), edit.site);
  // The name the section bears in the configuration is checked, not the text by which the edit
  // referred to it.
  return site.IsNull() ? EditResult() : CheckSite(rights, site.GetName());
}

EditResult RefusalOfTouched(const Rights& rights, const ChangeRecord& record,
                            const Section& config) {
  // Neither the state of the roles file nor the role's right to edit is asked here, so
  // RefusalOfEdit has to have passed first.
  if (rights.MayAdminister()) return EditResult();
  for (int i = 0; i < record.SlotCount(); ++i) {
    EditResult refusal = CheckSite(rights, record.KeyBefore(i));
    // Catches a rename out of the patterns: with "shop*", changing "shop1" to "blog" passes on the
    // key before and is refused on the key now.
    if (refusal.Ok()) refusal = CheckSite(rights, record.KeyNow(config, i));
    if (!refusal.Ok()) return refusal;
  }
  return EditResult();
}

EditResult RefusalOfRestore(const Rights& rights, const Section& current, const Section& restored,
                            long long number, const char* verb) {
  EditResult refusal = RefusalOfAnyChange(rights);
  if (!refusal.Ok() || rights.MayAdminister()) return refusal;
  RestoreCheck check(rights);
  // Calls check.Take for the differences found; equal trees leave both fields unset and the
  // restore is allowed.
  CompareTrees(current, restored, &check);
  char what[EditResult::kTextCapacity];
  if (check.beyondSites_) {
    std::snprintf(what, sizeof what, kMsgMayNotRestoreGeneral, verb, number);
    return Forbidden(rights, what);
  }
  if (!check.outside_.empty()) {
    std::snprintf(what, sizeof what, kMsgMayNotRestoreSite, verb, number, check.outside_.c_str(),
                  rights.PatternText().c_str());
    return Forbidden(rights, what);
  }
  return EditResult();
}

}  // namespace corvane
