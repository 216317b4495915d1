// The administration program. Program-wide objects are built here,
// explicitly and in this order: the configuration tree's placeholders, the
// request lists, then the one application object. The request is read
// whole before the application is built: its construction takes the
// configuration file's lock, and a client that sends its form slowly must
// not hold that lock while it does.
//
// A release build leaves the application, and with it the whole
// configuration tree, to the operating system at exit, as a CGI program
// may: taking hundreds of thousands of objects apart one by one costs a
// large configuration a tenth of its request and frees nothing that the
// exit would not. The configuration lock goes with the process too, after
// the response has been written. Debug and sanitizer builds destroy
// everything, so that the sanitizers check the teardown and find leaks.
#include <cstdlib>

#include "admin/admin_application.h"
#include "api/api_application.h"
#include "base/settings.h"
#include "edit/edit_settings.h"
#include "config/placeholders.h"
#include "request/allowed_hosts.h"
#include "request/output.h"
#include "request/program_entry.h"
#include "request/request_body.h"
#include "request/request_param.h"

#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
constexpr bool kTearDownAtExit = false;
#else
constexpr bool kTearDownAtExit = true;
#endif

int main(int argc, char** argv, char** envp) {
  corvane::BuildConfigPlaceholders();
  corvane::BuildRequestLists();
  const bool api = corvane::IsApiPath(std::getenv("PATH_INFO"));
  // The tool's settings, the same for every way in: the environment over
  // the settings file, read once for the request.
  const corvane::Settings settings = corvane::Settings::FromProcess();
  // A request for a name that is not the tool's own reads and changes
  // nothing; its body is read to its end all the same, as before every
  // answer.
  if (!corvane::RequestHostIsAllowed(settings.Get("CORVANE_ALLOWED_HOSTS"))) {
    corvane::ReadRequestBody();
    corvane::WriteMisdirectedResponse(api);
    corvane::FlushOutput();
    return 0;
  }
  // The JSON API answers in place of the pages; it reads its request itself.
  const corvane::EditSettings editSettings = corvane::EditSettings::From(settings);
  if (api) {
    corvane::ApiRequest api(editSettings);
    const int result = api.Run();
    corvane::FlushOutput();
    if (!kTearDownAtExit) std::exit(result);
    return result;
  }
  corvane::ReadRequest();
  corvane::AdminApplication application(editSettings);
  const int result = corvane::RunApplication(argc, argv, envp);
  // exit ends the process without leaving this scope: the application is
  // never destroyed, while the standard streams are still flushed.
  if (!kTearDownAtExit) std::exit(result);
  return result;
}
