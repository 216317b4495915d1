// The machine interface: a JSON API in the same program as the pages,
// asked for by a PATH_INFO that begins with "/api/v1/". It reads the
// configuration the pages read (the registry's path, the file under the
// shared lock, the change history beside it) and answers JSON, errors as
// problem details (application/problem+json). Every answer about the
// configuration carries an ETag naming its current version: the newest
// version number of the change history ("v12"), or, with the history off
// or still empty, a digest of the file's bytes ("c" and 16 hex digits).
#ifndef CORVANE_API_API_APPLICATION_H_
#define CORVANE_API_API_APPLICATION_H_

#include <rapidjson/document.h>

#include "config/section.h"
#include "edit/edit_session.h"
#include "edit/edits.h"

namespace corvane {

struct VersionInfo;

// Where the API's paths begin.
inline constexpr char kApiPrefix[] = "/api/v1/";

// True when `pathInfo` (PATH_INFO; null reads as none) asks for the API.
bool IsApiPath(const char* pathInfo);

// The action the history and the audit line record a batch under.
inline constexpr char kBatchAction[] = "DoChanges";
// The rollout's promote and abort, as the history and the audit log name them.
inline constexpr char kPromoteAction[] = "FarmPromote";
inline constexpr char kAbortAction[] = "FarmAbort";

class ApiRequest {
 public:
  // What a path names.
  enum class Resource {
    kConfig,
    kGeneral,
    kSites,
    kSite,
    kMirrors,
    kMirror,
    kHistory,
    kVersion,
    kRestore,
    kUndo,
    kVersionFile,
    kDocument,
    kChanges,
    kMe,
    kFarm,
    kFarmPublish,
    kFarmForget,
    kRolloutPromote,
    kRolloutAbort,
    kMetrics,
  };

  // The edit layer works as `settings` say.
  explicit ApiRequest(const EditSettings& settings) : session_(settings) {}
  ApiRequest(const ApiRequest&) = delete;
  ApiRequest& operator=(const ApiRequest&) = delete;
  ~ApiRequest() = default;

  // Reads QUERY_STRING, answers the request that PATH_INFO and
  // REQUEST_METHOD name, and writes the whole response. Returns 0, the
  // process exit code.
  int Run();

 private:
  // Loads the configuration for reading; false after writing the problem
  // that says why it cannot be read.
  bool Load();
  void GetConfig();
  void GetSites();
  void GetSite();
  void GetMirror();
  // The site the "site" parameter names, or null after the problem (400
  // when it is missing, 404 when no site bears it).
  const Section* FindSite();
  void GetHistory();
  void GetVersion(long long number);
  // Finds version `number` into `info`; false after the 404 that says the
  // history is off or holds no such version.
  bool FindVersion(long long number, VersionInfo* info);
  // The whole file as version `number` left it, as plain text.
  void GetVersionFile(long long number);
  void GetGeneral();
  // Who asks: the user, the role and the site patterns (api_me.cpp).
  void GetMe();
  // False after the 403 that answers a user the roles file does not name.
  bool LetIn();
  // The farm's version and its hosts (api_farm.cpp); 404 without a farm.
  void GetFarm();
  // The file published as the farm's next version, recorded as a version
  // (api_farm.cpp).
  void PostFarmPublish();
  // A host that is gone removed from the farm's hosts (api_farm.cpp).
  void PostFarmForget();
  // The farm's rollout steered: its current version on to every wave at
  // once, or taken back by publishing the version before it again
  // (api_farm.cpp). Administrators only.
  void PostRolloutPromote();
  void PostRolloutAbort();
  // The configuration and the farm as metrics (api_metrics.cpp).
  void GetMetrics();
  // Runs the change that `method` asks of `resource` (a method it answers).
  void Change(Resource resource, const char* method, long long number);
  // The changes, each made when If-Match names the current version; each
  // answers the entity saved, or the problem that says why nothing changed.
  void PutGeneral();
  void PostSite();
  void PatchSite();
  void DeleteSite();
  void PostMirror();
  void PatchMirror();
  void DeleteMirror();
  // A whole restore of version `number` (kRestore), or the undo of its
  // change alone (kUndo).
  void RestoreVersion(long long number, EditKind kind);
  // Several changes as one version, or none of them; with dryRun=true the
  // difference they would make, nothing saved.
  void PostChanges();
  // Reads operation `index` of a batch into `edit` and makes it; false
  // after the problem that names the operation.
  bool ApplyOperation(const rapidjson::Value& operation, int index, Edit* edit);
  // The first steps of every change, before its body is read: a JSON body
  // (else 415) and If-Match (else 428); false after the problem.
  bool AcceptsChange();
  // Opens the configuration for a change, the lock held exclusively until
  // the response is written, and compares If-Match with its tag (412 when
  // stale); false after the problem.
  bool OpenForChange();
  // Makes `edit` and saves it; true when saved, else false after the
  // problem that says why (and the audit line of the refusal).
  bool MakeChange(Edit& edit);
  // What a change of a site or mirror names: the keys its query gives, and
  // the site and mirror they name in the configuration opened for it.
  struct Target {
    const char* siteKey = nullptr;
    const char* mirrorKey = nullptr;
    Section* site = nullptr;
    Section* mirror = nullptr;
  };
  // Takes the "site" parameter (and "mirror", when `mirror`), opens the
  // configuration as OpenForChange does, and finds what they name; false
  // after the problem (400 for a missing parameter, 412, 404 for a site or
  // mirror that is not there).
  bool OpenTarget(bool mirror, Target* target);
  // Finds the site and mirror that `target`'s keys name in the
  // configuration opened; false after the 404 problem.
  bool FindTarget(bool mirror, Target* target);

  // The configuration, its lock and history, and every change of them.
  EditSession session_;
  // The If-Match header of a change.
  const char* ifMatch_ = nullptr;
  // The action the audit log records a refusal of this change under.
  const char* changeAction_ = "";
  char tag_[64] = {};
};

}  // namespace corvane

#endif  // CORVANE_API_API_APPLICATION_H_
