// A CGI program over the request frame alone, for the end-to-end tests: it
// frames its page with markers and shows the action code, the three
// request lists and the links it would write.
#include "base/text_functions.h"
#include "request/cgi_application.h"
#include "request/output.h"
#include "request/program_entry.h"
#include "request/request_param.h"

namespace corvane {
namespace {

void ShowList(const char* title, const RequestParamList& list) {
  WriteText(title);
  for (int i = 1; i <= list.GetCount(); ++i) {
    const RequestParam* param = static_cast<const RequestParam*>(list.GetAt(i));
    if (param == nullptr) continue;
    WriteText(" ");
    WriteHtml(param->GetName() != nullptr ? param->GetName() : "-");
    WriteText(":");
    for (int v = 1; v <= param->GetCount(); ++v) {
      WriteText("[");
      WriteHtml(param->GetValue(v).GetText());
      WriteText("]");
    }
  }
  WriteText("\n");
}

class FrameTestApplication : public CgiApplication {
 public:
  // Two actions, a submit and a page, so that the tests see a code found.
  int ActionCodeOf(const char* name) const override {
    if (name == nullptr) return NoAction;
    if (CompareExact(name, "DoGeneral") == 0) return 101;
    if (CompareExact(name, "General") == 0) return 201;
    return NoAction;
  }
  void WriteHeader(RequestParamList&, RequestParamList&, RequestParamList&) override {
    WriteText("<header>\n");
  }
  void WriteFooter(RequestParamList&, RequestParamList&, RequestParamList&) override {
    WriteText("<footer>\n");
  }
  void HandleAction(int code, RequestParamList& form, RequestParamList& query,
                    RequestParamList& cookies) override {
    WriteFormat("action %d\n", code);
    ShowList("form", form);
    ShowList("query", query);
    ShowList("cookies", cookies);
    WriteText("<a href=\"");
    WriteActionLinkWith("DoSiteSettings", "SiteURL=%s", form.GetParam("key").GetText());
    WriteText("\"><img src=\"");
    WriteImageLink(103);
    WriteText("\"></a>\n");
  }
};

}  // namespace
}  // namespace corvane

int main(int argc, char** argv, char** envp) {
  corvane::BuildRequestLists();
  corvane::FrameTestApplication application;
  return corvane::ProgramEntry(argc, argv, envp);
}
