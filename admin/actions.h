// The pages' actions and the errors of their frame: each action is one row
// of one table, named in the query's Action parameter.
#ifndef CORVANE_ADMIN_ACTIONS_H_
#define CORVANE_ADMIN_ACTIONS_H_

#include <cstddef>

#include "edit/messages.h"
#include "request/cgi_application.h"

namespace corvane {

// Action codes: 100-199 are submit actions (they change stored settings),
// 200 and above are pages.
enum ActionCode : int {
  kActionDoConfig = 100,
  kActionDoGeneral = 101,
  kActionDoSiteSettings = 102,
  kActionDoAddSite = 104,
  kActionDoRemoveSite = 105,
  kActionDoRestore = 106,
  kActionDoUndo = 107,
  kActionDoFarmPromote = 108,
  kActionDoFarmAbort = 109,
  kActionGeneral = 201,
  kActionSiteSettings = 202,
  kActionEditSites = 203,
  kActionAddSite = 204,
  kActionRemoveSite = 205,
  kActionHistory = 206,
  kActionHistoryVersion = 207,
  kActionHistoryFile = 208,
  kActionFarm = 209,
};

// Codes below this one are submit actions, which report a status message.
constexpr int kFirstPageCode = 200;

struct ActionRow {
  const char* name;
  int code;
};

// Searched in this order, names compared case-sensitively.
inline constexpr ActionRow ActionTable[] = {
    {"DoConfig", kActionDoConfig},
    {"General", kActionGeneral},
    {"DoGeneral", kActionDoGeneral},
    {"SiteSettings", kActionSiteSettings},
    {"DoSiteSettings", kActionDoSiteSettings},
    {"EditSites", kActionEditSites},
    {"AddSite", kActionAddSite},
    {"DoAddSite", kActionDoAddSite},
    {"RemoveSite", kActionRemoveSite},
    {"DoRemoveSite", kActionDoRemoveSite},
    {"History", kActionHistory},
    {"HistoryVersion", kActionHistoryVersion},
    {"HistoryFile", kActionHistoryFile},
    {"DoRestore", kActionDoRestore},
    {"DoUndo", kActionDoUndo},
    {"Farm", kActionFarm},
    {"DoFarmPromote", kActionDoFarmPromote},
    {"DoFarmAbort", kActionDoFarmAbort},
};

// Error codes of the frame's error fragment.
enum ErrorCode : int {
  kErrorNoRegistry = 1,
  kErrorConfigNotLoaded = 2,
};

struct ErrorRow {
  int code;
  const char* message;
};

inline constexpr ErrorRow ErrorTable[] = {
    {kErrorNoRegistry, kMsgNoRegistry},
    {kErrorConfigNotLoaded, kMsgConfigNotLoaded},
};

// True for the codes of submit actions.
inline bool IsSubmit(int code) { return code >= kActionDoConfig && code < kFirstPageCode; }
// The code of the first ActionTable row named exactly `name`, or NoAction.
int FindActionCode(const char* name);
// The name of action `code`, or "" for none.
const char* ActionNameOf(int code);
// The message of the first ErrorTable row with `code`, or null.
const char* FindErrorMessage(int code);
// The action code (NoAction when none) that the query string `queryText`
// asks for, read the way the request reader reads it and looked up the way
// the application frame looks up its `actionParam`. The application is
// built before the request is read, so it chooses its lock from this.
int ActionCodeOfQuery(const char* queryText, const char* actionParam);

}  // namespace corvane

#endif  // CORVANE_ADMIN_ACTIONS_H_
