// The machine interface: a JSON API in the same program as the pages,
// asked for by a PATH_INFO that begins with "/api/v1/". It reads the
// configuration the pages read (the registry's path, the file under the
// shared lock, the change history beside it) and answers JSON, errors as
// problem details (application/problem+json). Every answer about the
// configuration carries an ETag naming its current version: the newest
// version number of the change history ("v12"), or, with the history off
// or still empty, a digest of the file's bytes ("c" and 16 hex digits).
#ifndef CORVANE_ADMIN_API_APPLICATION_H_
#define CORVANE_ADMIN_API_APPLICATION_H_

#include "admin/config_lock.h"
#include "config/section.h"

namespace corvane {

class AdminApplication;
class VersionStore;

// Where the API's paths begin.
inline constexpr char kApiPrefix[] = "/api/v1/";

// True when `pathInfo` (PATH_INFO; null reads as none) asks for the API.
bool IsApiPath(const char* pathInfo);

class ApiRequest {
 public:
  ApiRequest() = default;
  ApiRequest(const ApiRequest&) = delete;
  ApiRequest& operator=(const ApiRequest&) = delete;
  ~ApiRequest();

  // Reads QUERY_STRING, answers the request that PATH_INFO and
  // REQUEST_METHOD name, and writes the whole response. Returns 0, the
  // process exit code.
  int Run();

 private:
  // Loads the configuration under the shared lock; false after writing the
  // problem that says why it cannot be read.
  bool Load();

  void GetConfig();
  void GetSites();
  void GetSite();
  void GetHistory();
  void GetVersion(const char* number);
  void GetGeneral();
  // Replaces the general options with the JSON body's, when If-Match names
  // the current version; recorded as the pages' submit of them is.
  void PutGeneral();

  char* path_ = nullptr;
  ConfigLock lock_;
  Section* config_ = nullptr;
  VersionStore* history_ = nullptr;
  // A change goes through the pages' application object, which holds the
  // lock exclusively from before its load.
  AdminApplication* application_ = nullptr;
  char tag_[40] = {};
};

}  // namespace corvane

#endif  // CORVANE_ADMIN_API_APPLICATION_H_
