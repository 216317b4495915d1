// The change history's pages: the list of versions, one version with its
// difference to the one before, and the restore of a version.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "admin/actions.h"
#include "admin/admin_application.h"
#include "edit/messages.h"
#include "admin/page_parts.h"
#include "edit/shown_text.h"
#include "config/placeholders.h"
#include "config/section.h"
#include "edit/schema.h"
#include "history/tree_difference.h"
#include "history/version_tree.h"
#include "request/output.h"
#include "request/request_param.h"
#include "base/text_functions.h"

namespace corvane {

namespace {

// Shows the kept versions and carries out restores and undos. The list page links each version to
// its own page, which compares the version with the one before it and offers a form that posts to
// DoRestore. A comparison rebuilds both versions as trees and hands each change to DifferenceRows,
// which writes it at once as a table row. Undo links carry the site or list they started from in
// the query, and WriteBackLink reads the same fields to lead back there. Pages test that the
// history exists and is on before they use it, as the calls after that go through its pointer.
constexpr int kVersionsPerPage = 50;

// Times are shown in UTC whatever the server's zone; 0 gives "1970-01-01 00:00:00 UTC". The text
// starts out empty, so a time that can't be converted leaves the cell blank.
void WriteTime(long long seconds) {
  const time_t when = static_cast<time_t>(seconds);
  tm parts;
  char text[64] = "";
  if (gmtime_r(&when, &parts) != nullptr) {
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
  }
  WriteText(text);
}

// Stored texts such as user names and summaries go through WriteShown, never straight into the
// markup.
void WriteCell(const char* stored) {
  WriteText("<td>");
  WriteShown(stored);
  WriteText("</td>");
}

// The difference as table rows: what changed, before, after.
class DifferenceRows : public ChangeSink {
 public:
  // Every row needs three cells. The first switch leaves the first cell open after the subject,
  // and the second switch adds what happened, closes it and writes the other two. A new site with
  // two mirrors becomes "Site a.test: added", an empty cell and "2 mirrors".
  void Take(const Change& change) override {
    WriteText("<tr><td>");
    switch (change.subject) {
      case ChangeSubject::kGeneral: WriteText("General options"); break;
      case ChangeSubject::kSite:
        WriteText("Site ");
        WriteShown(change.name);
        break;
      case ChangeSubject::kMirror:
        WriteText("Mirror ");
        WriteShown(change.name);
        WriteText(" of site ");
        WriteShown(change.site);
        break;
      case ChangeSubject::kOther:
        WriteText("Section ");
        WriteShown(change.path);
        break;
    }
    switch (change.kind) {
      case ChangeKind::kAdded:
      case ChangeKind::kRemoved: {
        const bool added = change.kind == ChangeKind::kAdded;
        // An addition leaves the Before cell empty and opens After; a removal opens Before, and
        // the empty After follows once the text is written.
        WriteText(added ? ": added</td><td></td><td>" : ": removed</td><td>");
        // A removal names what went, so that it can be read, and undone,
        // knowingly.
        if (!added && change.contents[0] != '\0') {
          WriteShown(change.contents);
        } else if (change.subject == ChangeSubject::kSite) {
          // Sites without a contents text show their mirror count, as "1 mirror" or "0 mirrors";
          // for other subjects the cell stays empty.
          WriteFormat("%d mirror%s", change.mirrors, change.mirrors == 1 ? "" : "s");
        }
        WriteText(added ? "</td>" : "</td><td></td>");
        break;
      }
      case ChangeKind::kRenamed:
        WriteText(": renamed</td>");
        WriteCell(change.oldName);
        WriteCell(change.name);
        break;
      // The remaining kinds concern one value: its name goes into the first cell, its old and new
      // text into the other two.
      default:
        WriteText(": ");
        WriteShown(change.value);
        WriteText(change.kind == ChangeKind::kValueAdded     ? " added"
                  : change.kind == ChangeKind::kValueRemoved ? " removed"
                                                             : " changed");
        WriteText("</td>");
        WriteCell(change.oldText);
        WriteCell(change.newText);
        break;
    }
    WriteText("</tr>\n");
  }
};

// The tree of version `number` (-1: an empty configuration); owned by the
// caller; null when it cannot be read.
Section* TreeOfVersion(const VersionStore& history, long long number) {
  // The unnamed empty tree stands in for "no version before", so that everything in the first
  // version compares as added.
  if (number < 0) return new (std::nothrow) Section("");
  VersionContent content;
  if (!history.ReadContent(number, &content)) return nullptr;
  return ReadVersionTree(content.Data(), content.Size());
}

}  // namespace

// The page number is brought into the range from 1 to the last page before the offset is computed
// from it, so a number typed into the address can't ask for entries outside the list.
void AdminApplication::ShowHistoryPage(RequestParamList& query) {
  if (!IsLoaded()) return;
  WriteSectionTitle("Change history:");
  if (session_.History() == nullptr || !session_.History()->IsOn()) {
    WriteFormat("<p>%s</p>\n", kMsgHistoryOff);
    return;
  }
  long long page = ReadWholeNumber(query.GetParam("Page").GetText());
  if (page < 1) page = 1;
  const int total = session_.History()->Count();
  // Rounds up: 120 versions make (120 + 49) / 50 = 3 pages. An empty history still has one page,
  // so the text reads "Page 1 of 1".
  const long long pages = total > 0 ? (total + kVersionsPerPage - 1) / kVersionsPerPage : 1;
  if (page > pages) page = pages;
  // If the memory isn't there, shown stays 0 and the table has just its heading row; the delete[]
  // below accepts null.
  VersionInfo* versions = new (std::nothrow) VersionInfo[kVersionsPerPage];
  // The offset counts from the newest version: page 3 starts at 100. The last page usually gets
  // fewer than 50 entries, so the loop runs to the returned count.
  const int shown = versions == nullptr
                        ? 0
                        : session_.History()->List(static_cast<int>((page - 1) * kVersionsPerPage),
                                                   versions, kVersionsPerPage);
  WriteFormat("<p>%d version%s, newest first. Page %lld of %lld.</p>\n", total,
              total == 1 ? "" : "s", page, pages);
  WriteText("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">\n");
  WriteText(
      "<tr><th>Version</th><th>Time</th><th>User</th><th>Address</th><th>Action</th>"
      "<th>Summary</th></tr>\n");
  for (int i = 0; i < shown; ++i) {
    const VersionInfo& info = versions[i];
    WriteText("<tr><td><a href=\"");
    WriteActionLinkWith("HistoryVersion", "Version=%lld", info.number);
    WriteFormat("\">%lld</a></td><td>", info.number);
    // A damaged version keeps its row and link, but its time is left out and a mark replaces its
    // summary.
    if (!info.damaged) WriteTime(info.time);
    WriteText("</td>");
    WriteCell(info.user);
    WriteCell(info.address);
    WriteCell(info.action);
    WriteCell(info.damaged ? kMsgVersionDamagedMark : info.summary);
    WriteText("</tr>\n");
  }
  WriteText("</table>\n");
  delete[] versions;
  // The list runs from newest to oldest, so a lower page number means newer versions.
  if (page > 1) {
    WriteText("<p><a href=\"");
    WriteActionLinkWith("History", "Page=%lld", page - 1);
    WriteText("\">Newer versions</a></p>\n");
  }
  if (page < pages) {
    WriteText("<p><a href=\"");
    WriteActionLinkWith("History", "Page=%lld", page + 1);
    WriteText("\">Older versions</a></p>\n");
  }
}

void AdminApplication::WriteVersionFacts(long long number, const VersionInfo& info) {
  char title[64];
  // A long long prints as 20 characters at most, so the title fits the buffer with room to spare.
  std::snprintf(title, sizeof title, "Version %lld:", number);
  WriteSectionTitle(title);
  WriteText("<table border=\"0\" cellpadding=\"2\">\n<tr><td>Time:</td><td>");
  WriteTime(info.time);
  WriteText("</td></tr>\n<tr><td>User:</td>");
  WriteCell(info.user);
  WriteText("</tr>\n<tr><td>Address:</td>");
  WriteCell(info.address);
  WriteText("</tr>\n<tr><td>Action:</td>");
  WriteCell(info.action);
  WriteText("</tr>\n<tr><td>Summary:</td>");
  WriteCell(info.summary);
  WriteText("</tr>\n</table>\n");
}

// Compares with the nearest version still before this one, which needn't be number - 1. With none
// before it, the whole content is listed as added under a different heading.
void AdminApplication::WriteVersionChanges(long long number) {
  const long long before = session_.History()->Before(number);
  if (before >= 0) {
    char changes[64];
    std::snprintf(changes, sizeof changes, "Changes from version %lld:", before);
    WriteSectionTitle(changes);
  } else {
    WriteSectionTitle("Content, as the first version kept:");
  }
  // Both trees belong to this method and are deleted at its end on either path. One may be null
  // while the other was read, and deleting null does nothing.
  Section* oldTree = TreeOfVersion(*session_.History(), before);
  Section* newTree = TreeOfVersion(*session_.History(), number);
  if (oldTree == nullptr || newTree == nullptr) {
    WriteText("<p>This version could not be read.</p>\n");
  } else {
    WriteText("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">\n");
    WriteText("<tr><th>Change</th><th>Before</th><th>After</th></tr>\n");
    DifferenceRows rows;
    // A result of 0 means that no row was written, so one row across all three columns says so
    // instead of leaving a bare heading.
    if (CompareTrees(*oldTree, *newTree, &rows) == 0) {
      WriteText("<tr><td colspan=\"3\">No change of sites, mirrors or options.</td></tr>\n");
    }
    WriteText("</table>\n");
  }
  delete oldTree;
  delete newTree;
}

// The facts, both views of the difference and the restore form are written only once Find has
// filled info; a number that can't be found ends with a message.
void AdminApplication::ShowHistoryVersionPage(RequestParamList& query) {
  if (!IsLoaded()) return;
  const char* asked = query.GetParam("Version").GetText();
  const long long number = ReadWholeNumber(asked);
  VersionInfo info;
  if (session_.History() == nullptr || !session_.History()->IsOn()) {
    WriteFormat("<p>%s</p>\n", kMsgHistoryOff);
    return;
  }
  if (number < 0 || !session_.History()->Find(number, &info)) {
    // The message repeats what the request asked for, inside HTML, so the text is escaped first.
    // It is passed as an argument and never as the format.
    char* escaped = HtmlEscapedText(asked);
    WriteText("<p>");
    WriteFormat(session_.History()->IsDamaged(number) ? kMsgVersionDamaged : kMsgNoSuchVersion,
                escaped != nullptr ? escaped : "");
    WriteText("</p>\n");
    ReleaseText(escaped);
    return;
  }
  WriteVersionFacts(number, info);
  WriteHostsRunning(number);
  WriteText("<p><a href=\"");
  WriteActionLinkWith("HistoryFile", "Version=%lld", number);
  WriteText("\">The whole file as this version left it</a></p>\n");
  WriteVersionChanges(number);
  WriteVersionLines(number);
  // The returned flag has to reach CloseOutsideRole after the form, so that whatever was opened
  // here encloses the form completely.
  const bool outside = OpenOutsideRole(session_.MayRestoreVersion(number), kMsgMayNotRestoreThis);
  WriteText("<form method=\"POST\" action=\"");
  WriteActionLink("DoRestore");
  WriteFormat("\">\n  <p><input type=\"hidden\" name=\"Version\" value=\"%lld\">\n", number);
  // A whole restore takes back every change after the version too: the
  // button says so.
  int later = 0;
  // Walks the later versions one by one until After returns a negative number. With versions 5, 6
  // and 7, the page of 5 counts 2 and that of 7 counts 0, which leaves the button's text without
  // an addition.
  for (long long v = session_.History()->After(number); v >= 0; v = session_.History()->After(v)) {
    ++later;
  }
  WriteText("  <input type=\"submit\" name=\"B1\" value=\"Restore this version");
  if (later == 1) WriteText(" and take back the change after it");
  if (later > 1) WriteFormat(" and take back the %d changes after it", later);
  WriteText("\"></p>\n");
  WriteText("</form>\n");
  CloseOutsideRole(outside);
  WriteText("<p><a href=\"");
  WriteActionLink("History");
  WriteText("\">Change history</a></p>\n");
}

namespace {

// The lists an undo can come back to: the page's action, and the link's
// text. The first is also where an undo from anywhere else goes back to.
struct BackList {
  const char* action;
  int fromSubmit;  // the submit whose result page shows the undo (0: none)
  const char* text;
};
// The order matters: WriteBackLink falls back to the first row when the query names no list from
// this table.
constexpr BackList kBackLists[] = {
    {"EditSites", 0, "Back to the list of sites"},
    {"RemoveSite", kActionDoRemoveSite, "Back to the list of sites"},
    {"History", kActionDoRestore, "Back to the change history"},
};

// The query fields that name the page an undo came from.
constexpr char kBackSiteField[] = "SiteURL";
constexpr char kBackListField[] = "Back";

}  // namespace

// Writes just the address, for use inside an href. A site takes precedence over a list, and
// without either the link carries no origin.
void AdminApplication::WriteUndoLink() {
  // An undo's result that offers an undo again passes on where it came from.
  const bool again = actionCode_ == kActionDoUndo;
  const char* site = "";
  if (again) site = QueryParams().GetParam(kBackSiteField).GetText();
  if (actionCode_ == kActionDoSiteSettings) site = FormParams().GetParam(kBackSiteField).GetText();
  if (site[0] != '\0') {
    WriteActionLinkWith("DoUndo", "%s=%s", kBackSiteField, site);
    return;
  }
  const char* list = again ? QueryParams().GetParam(kBackListField).GetText() : "";
  // After a submit the list text is empty and matches no row, so the action code decides; after an
  // undo the name from the query decides. What gets written is the row's own name, so an unknown
  // Back value isn't passed on.
  for (const BackList& row : kBackLists) {
    if (row.fromSubmit == actionCode_ || CompareExact(row.action, list) == 0) {
      WriteActionLinkWith("DoUndo", "%s=%s", kBackListField, row.action);
      return;
    }
  }
  WriteActionLink("DoUndo");
}

void AdminApplication::WriteBackLink() {
  RequestParamList& query = QueryParams();
  // The site, when the undo came from its page and it is there now.
  const char* site = query.GetParam(kBackSiteField).GetText();
  // The lookup runs after the undo, which may have removed the site; then the link leads to a list
  // instead of a page that no longer exists.
  const Section& found = ShownChild(session_.Config()->GetSection(kSiteListSection), site);
  if (site[0] != '\0' && !found.IsNull()) {
    // The link carries the shown form of the name, because that is what the next request looks the
    // site up by. The text is owned here and released before the return.
    char* shown = ShownText(found.GetName());
    WriteText("<p><a href=\"");
    WriteActionLinkWith("SiteSettings", "%s=%s", kBackSiteField, shown != nullptr ? shown : "");
    WriteText("\">Back to the site ");
    WriteShown(found.GetName());
    WriteText("</a></p>\n");
    ReleaseText(shown);
    return;
  }
  const BackList* back = &kBackLists[0];
  for (const BackList& row : kBackLists) {
    if (CompareExact(row.action, query.GetParam(kBackListField).GetText()) == 0) back = &row;
  }
  WriteText("<p><a href=\"");
  WriteActionLink(back->action);
  WriteFormat("\">%s</a></p>\n", back->text);
}

// The number and the text it came from are both handed on. TakeResult comes first: when it returns
// false, the method ends before the success message could be set.
void AdminApplication::DoUndo(RequestParamList& form) {
  const char* asked = form.GetParam("Version").GetText();
  const long long number = ReadWholeNumber(asked);
  if (!TakeResult(session_.Undo(number, asked, ActionName()))) return;
  char message[128];
  std::snprintf(message, sizeof message, kMsgUndone, number);
  SetStatus(message);
}

// Works like DoUndo but puts the whole file back to the version, so later changes go with it.
void AdminApplication::DoRestore(RequestParamList& form) {
  const char* asked = form.GetParam("Version").GetText();
  const long long number = ReadWholeNumber(asked);
  if (!TakeResult(session_.Restore(number, asked, ActionName()))) return;
  char message[128];
  std::snprintf(message, sizeof message, kMsgRestored, number);
  SetStatus(message);
}

}  // namespace corvane
