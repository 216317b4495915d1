// The administration program. Program-wide objects are built here, in this
// order: the request lists, then the one application object.
#include "request/cgi_application.h"
#include "request/output.h"
#include "request/program_entry.h"
#include "request/request_param.h"

namespace {

// Stands in until the administration application takes its place: a bare
// page that names the action it was asked for.
class StandInApplication : public corvane::CgiApplication {
 public:
  void HandleAction(int code, corvane::RequestParamList&, corvane::RequestParamList& query,
                    corvane::RequestParamList&) override {
    corvane::WriteFormat("<p>Action %d: ", code);
    corvane::WriteHtml(query.GetParam(ActionParam()).GetText());
    corvane::WriteText("</p>\n");
  }
};

}  // namespace

int main(int argc, char** argv, char** envp) {
  corvane::BuildRequestLists();
  StandInApplication application;
  return corvane::ProgramEntry(argc, argv, envp);
}
