// Each edit's checks in the order the pages have always made them, so that
// the first thing wrong is the one said; nothing changes before the last
// check has passed.
#include "edit/edits.h"

#include <cstdio>

#include "base/text_functions.h"
#include "config/section.h"
#include "edit/change_record.h"
#include "edit/host_names.h"
#include "edit/input_checks.h"
#include "edit/messages.h"
#include "edit/schema.h"
#include "edit/shown_text.h"
#include "edit/typed_key.h"
#include "text/text_string.h"

namespace corvane {

namespace {

EditResult Refused(EditCode code, const char* field, const char* message) {
  return EditResult(code, field, message);
}

// The refusal of a typed key: its message, the field it concerns, and for
// a host name that IDNA refused the host and the reason put in.
EditResult RefusalOf(const TypedKey& key, const char* typedUrl) {
  const char* refusal = key.Refusal();
  if (CompareExact(refusal, kMsgBadHostName) == 0) {
    HeldText host(HostOfUrl(typedUrl));
    return EditResult(EditCode::kBadInput, kFieldUrl, kMsgBadHostName, host.Get(),
                      key.HostProblem() != nullptr ? key.HostProblem() : "refused");
  }
  if (CompareExact(refusal, kMsgSaveFailed) == 0) {
    return Refused(EditCode::kFailed, nullptr, refusal);
  }
  if (CompareExact(refusal, kMsgPortNotNumber) == 0) {
    return Refused(EditCode::kBadInput, kFieldPort, refusal);
  }
  return Refused(EditCode::kBadInput, kFieldUrl, refusal);
}

// The stored URL part of `stored` (a key) when the typed `url` stands for
// it: its shown form, or the stored URL itself when that holds what typed
// input may not (an entry the file already had stays editable). Null
// otherwise. A new heap text (ReleaseText).
char* KeptUrl(const char* stored, const char* url) {
  char* storedUrl = GetKeyUrl(stored);
  if (StandsForStored(storedUrl, url)) return storedUrl;
  if (CheckTypedUrl(url) != nullptr && CompareExact(storedUrl, url) == 0) return storedUrl;
  ReleaseText(storedUrl);
  return nullptr;
}

// True when a child of `parent` other than `currentKey` (null: none) bears
// the same host, port and path as `key` in the other key form: the filter
// reads both forms as one entry.
bool TwinTaken(const Section& parent, const char* key, const char* currentKey) {
  HeldText other(OtherKeyForm(key));
  if (other.Get() == nullptr) return false;
  const Section& twin = parent.GetSection(other.Get());
  return !twin.IsNull() && CompareExact(twin.GetName(), currentKey) != 0;
}

// True when another child of `parent` than `currentKey` (null: any) is
// shown as `key`: a key that is not UTF-8, typed again as the pages show
// it, names the same entry.
bool ShownTaken(const Section& parent, const char* key, const char* currentKey) {
  const Section& shown = ShownChild(parent, key);
  return !shown.IsNull() &&
         (currentKey == nullptr || CompareExact(shown.GetName(), currentKey) != 0);
}

// Whether `key` can become a child's name in `parent`: it is the child's own
// (`currentKey`, case-sensitive) or no section or setting bears it, in
// either key form or as the pages show it.
EditResult KeyIsFree(const Section& parent, const char* key, const char* currentKey,
                     const char* takenMessage) {
  if (CompareExact(key, currentKey) == 0) return EditResult();
  // The entry's own name in another letter case, or in the other key form,
  // is a change of that entry, not a clash with it.
  const Section& named = parent.GetSection(key);
  if (currentKey != nullptr && SameKey(key, currentKey) &&
      (named.IsNull() || SameKey(named.GetName(), currentKey))) {
    return EditResult();
  }
  if (!named.IsNull() || TwinTaken(parent, key, currentKey) ||
      ShownTaken(parent, key, currentKey)) {
    return Refused(EditCode::kTaken, kFieldUrl, takenMessage);
  }
  if (NameHeldBySetting(parent, key)) {
    return Refused(EditCode::kBadInput, kFieldUrl, kMsgNameHeldBySetting);
  }
  return EditResult();
}

void ReportKey(Edit& edit, const char* key) {
  std::snprintf(edit.key, sizeof edit.key, "%s", key != nullptr ? key : "");
}

int SlotOf(const Section& list, const Section& site) {
  return site.IsNull() ? 0 : list.IndexOf(site.GetName());
}

EditResult SetGeneral(Section& config, Edit& edit) {
  // A path given back as the page showed a text that is not UTF-8 keeps the
  // stored bytes.
  const Section& current = config.GetSection(kMainSection);
  TextString log(KeptOrPosted(current.GetValueList(kLogList).GetString(), edit.general.logFile));
  TextString errorPage(KeptOrPosted(current.GetValueList(kAllDisabledList).GetString(),
                                    edit.general.allDisabledPage));
  const char* refusal = CheckPathInput(log.GetText(), PathField::kLogFile);
  if (refusal != nullptr) return Refused(EditCode::kBadInput, kFieldLogFile, refusal);
  refusal = CheckPathInput(errorPage.GetText(), PathField::kErrorPage);
  if (refusal != nullptr) return Refused(EditCode::kBadInput, kFieldAllDisabledPage, refusal);
  // A configuration without "MAIN" gets one, so that the values are saved.
  Section* main = config.FindOrCreateSection(kMainSection);
  if (main == nullptr) return Refused(EditCode::kFailed, nullptr, kMsgMainNotCreated);
  main->SetInt(kDisableList, edit.general.disabled ? 1 : 0);
  main->SetString(kLogList, log.GetText() != nullptr ? log.GetText() : "");
  main->SetString(kAllDisabledList, errorPage.GetText() != nullptr ? errorPage.GetText() : "");
  return EditResult();
}

EditResult AddSite(Section& config, Edit& edit, ChangeRecord& record) {
  TypedKey key(edit.entry.url, edit.entry.port, kMsgEmptySiteUrl, nullptr);
  if (key.Refusal() != nullptr) return RefusalOf(key, edit.entry.url);
  const Section& sites = config.GetSection(kSiteListSection);
  if (!sites.GetSection(key.Text()).IsNull() || TwinTaken(sites, key.Text(), nullptr) ||
      ShownTaken(sites, key.Text(), nullptr)) {
    return Refused(EditCode::kTaken, kFieldUrl, kMsgSiteExists);
  }
  // A configuration without "REDIRLIST" gets one, so that the site is saved.
  Section* list = config.FindOrCreateSection(kSiteListSection);
  if (list == nullptr) return Refused(EditCode::kFailed, nullptr, kMsgSiteListNotCreated);
  if (NameHeldBySetting(*list, key.Text())) {
    return Refused(EditCode::kBadInput, kFieldUrl, kMsgNameHeldBySetting);
  }
  Section* site = list->FindOrCreateSection(key.Text());
  if (site == nullptr) return Refused(EditCode::kFailed, nullptr, kMsgSaveFailed);
  site->SetInt(kDisableList, edit.entry.disabled ? 1 : 0);
  record.NoteAdded(list->IndexOf(key.Text()));
  ReportKey(edit, key.Text());
  return EditResult();
}

EditResult ChangeSite(Section& config, Edit& edit, ChangeRecord& record) {
  Section& sites = config.GetSection(kSiteListSection);
  Section& site = ShownChild(sites, edit.site);
  const char* currentKey = site.IsNull() ? edit.site : site.GetName();
  HeldText keptUrl(site.IsNull() ? nullptr : KeptUrl(currentKey, edit.entry.url));
  TypedKey newKey(edit.entry.url, edit.entry.port, kMsgEmptySiteUrl, keptUrl.Get());
  if (newKey.Refusal() != nullptr) return RefusalOf(newKey, edit.entry.url);
  EditResult free = KeyIsFree(sites, newKey.Text(), currentKey, kMsgSiteExists);
  if (!free.Ok()) return free;
  if (site.IsNull()) return Refused(EditCode::kNotFound, kFieldSite, kMsgNoSuchSite);
  record.NoteSlot(config, SlotOf(sites, site));
  site.SetInt(kDisableList, edit.entry.disabled ? 1 : 0);
  // The site keeps its slot and its mirrors under the new key.
  site.SetName(newKey.Text());
  ReportKey(edit, newKey.Text());
  return EditResult();
}

EditResult RemoveSite(Section& config, Edit& edit, ChangeRecord& record) {
  Section& list = config.GetSection(kSiteListSection);
  Section& site = ShownChild(list, edit.site);
  if (site.IsNull()) return Refused(EditCode::kNotFound, kFieldSite, kMsgNoSuchSite);
  record.NoteSlot(config, SlotOf(list, site));
  // The site and its mirrors go; its slot stays empty for the next site.
  // The name goes with the site: remove by a copy.
  ReportKey(edit, site.GetName());
  TextString key(site.GetName());
  list.RemoveByName(key.GetText());
  return EditResult();
}

// The site a mirror edit names, or null with `*refusal` set.
Section* SiteOfMirror(Section& config, const Edit& edit, EditResult* refusal) {
  Section& site = ShownChild(config.GetSection(kSiteListSection), edit.site);
  if (!site.IsNull()) return &site;
  *refusal = Refused(EditCode::kNotFound, kFieldSite, kMsgNoSuchSite);
  return nullptr;
}

EditResult AddMirror(Section& config, Edit& edit, ChangeRecord& record) {
  TypedKey mirrorKey(edit.entry.url, edit.entry.port, kMsgEmptyMirrorUrl, nullptr);
  if (mirrorKey.Refusal() != nullptr) return RefusalOf(mirrorKey, edit.entry.url);
  EditResult result;
  Section* site = SiteOfMirror(config, edit, &result);
  if (site == nullptr) return result;
  result = KeyIsFree(*site, mirrorKey.Text(), nullptr, kMsgMirrorExists);
  if (!result.Ok()) return result;
  record.NoteSite(config, site->GetName());
  Section* mirror = site->FindOrCreateSection(mirrorKey.Text());
  if (mirror == nullptr) return Refused(EditCode::kFailed, nullptr, kMsgSaveFailed);
  mirror->SetInt(kDisableList, edit.entry.disabled ? 1 : 0);
  mirror->SetInt(kWeightList, ClampWeight(edit.entry.weight));
  mirror->SetInt(kRespondingList, 1);
  ReportKey(edit, mirrorKey.Text());
  return EditResult();
}

EditResult ChangeMirror(Section& config, Edit& edit, ChangeRecord& record) {
  // The mirror, when its site is found, decides which stored URL the URL
  // field may stand for.
  Section& named = ShownChild(config.GetSection(kSiteListSection), edit.site);
  Section& current = ShownChild(named, edit.mirror);
  HeldText keptUrl(current.IsNull() ? nullptr : KeptUrl(current.GetName(), edit.entry.url));
  TypedKey mirrorKey(edit.entry.url, edit.entry.port, kMsgEmptyMirrorUrl, keptUrl.Get());
  if (mirrorKey.Refusal() != nullptr) return RefusalOf(mirrorKey, edit.entry.url);
  EditResult result;
  Section* site = SiteOfMirror(config, edit, &result);
  if (site == nullptr) return result;
  Section& mirror = ShownChild(*site, edit.mirror);
  const char* currentKey = mirror.IsNull() ? edit.mirror : mirror.GetName();
  result = KeyIsFree(*site, mirrorKey.Text(), currentKey, kMsgMirrorUrlExists);
  if (!result.Ok()) return result;
  if (mirror.IsNull()) return Refused(EditCode::kNotFound, kFieldMirror, kMsgNoSuchMirror);
  record.NoteSite(config, site->GetName());
  mirror.SetInt(kDisableList, edit.entry.disabled ? 1 : 0);
  mirror.SetInt(kWeightList, ClampWeight(edit.entry.weight));
  // "Responding" belongs to the filter and keeps its value.
  mirror.SetName(mirrorKey.Text());
  ReportKey(edit, mirrorKey.Text());
  return EditResult();
}

EditResult RemoveMirror(Section& config, Edit& edit, ChangeRecord& record) {
  EditResult result;
  Section* site = SiteOfMirror(config, edit, &result);
  if (site == nullptr) return result;
  Section& mirror = ShownChild(*site, edit.mirror);
  if (mirror.IsNull()) return Refused(EditCode::kNotFound, kFieldMirror, kMsgNoSuchMirror);
  record.NoteSite(config, site->GetName());
  // The name goes with the mirror: remove by a copy.
  ReportKey(edit, mirror.GetName());
  TextString key(mirror.GetName());
  site->RemoveByName(key.GetText());
  return EditResult();
}

struct KindRow {
  EditKind kind;
  const char* recorded;
};
constexpr KindRow kKinds[] = {
    {EditKind::kSetGeneral, "DoGeneral"},
    {EditKind::kAddSite, "DoAddSite"},
    {EditKind::kChangeSite, "DoSiteSettings"},
    {EditKind::kRemoveSite, "DoRemoveSite"},
    {EditKind::kAddMirror, "DoSiteSettings"},
    {EditKind::kChangeMirror, "DoSiteSettings"},
    {EditKind::kRemoveMirror, "DoSiteSettings"},
    {EditKind::kRestore, "DoRestore"},
    {EditKind::kUndo, "DoUndo"},
};
static_assert(sizeof kKinds / sizeof kKinds[0] == static_cast<int>(EditKind::kUndo) + 1,
              "every kind of edit has its row");

}  // namespace

const char* RecordedActionOf(EditKind kind) {
  for (const KindRow& row : kKinds) {
    if (row.kind == kind) return row.recorded;
  }
  return "";
}

EditResult ApplyEdit(Section& config, Edit& edit, ChangeRecord& record) {
  edit.key[0] = '\0';
  switch (edit.kind) {
    case EditKind::kSetGeneral: return SetGeneral(config, edit);
    case EditKind::kAddSite: return AddSite(config, edit, record);
    case EditKind::kChangeSite: return ChangeSite(config, edit, record);
    case EditKind::kRemoveSite: return RemoveSite(config, edit, record);
    case EditKind::kAddMirror: return AddMirror(config, edit, record);
    case EditKind::kChangeMirror: return ChangeMirror(config, edit, record);
    case EditKind::kRemoveMirror: return RemoveMirror(config, edit, record);
    case EditKind::kRestore:
    case EditKind::kUndo: break;
  }
  return Refused(EditCode::kFailed, nullptr, kMsgInitFailure);
}

void CountedSummary(const EditKind* kinds, int count, char* out, std::size_t size) {
  if (size == 0) return;
  constexpr int kKindCount = static_cast<int>(EditKind::kUndo) + 1;
  static_assert(sizeof kMsgCountedKinds / sizeof kMsgCountedKinds[0] == kKindCount,
                "every kind of edit has its counted text");
  int counts[kKindCount] = {};
  for (int i = 0; i < count; ++i) ++counts[static_cast<int>(kinds[i])];
  std::size_t used = 0;
  const int head = std::snprintf(out, size, count == 1 ? kMsgCountedChange : kMsgCountedChanges,
                                 count > 0 ? count : 0);
  used = head > 0 ? static_cast<std::size_t>(head) : 0;
  bool first = true;
  for (int kind = 0; kind < kKindCount && used < size; ++kind) {
    if (counts[kind] == 0) continue;
    if (!first && used + 2 < size) {
      std::snprintf(out + used, size - used, ", ");
      used += 2;
    }
    first = false;
    const CountedKindText& text = kMsgCountedKinds[kind];
    const int written = std::snprintf(out + used, size - used,
                                      counts[kind] == 1 ? text.one : text.more, counts[kind]);
    if (written > 0) used += static_cast<std::size_t>(written);
  }
}

}  // namespace corvane
