// The frame of the one-request web program: it orders the response
// (content type, page header, the request's work, page footer), turns the
// query's action name into an action code, routes image requests to the
// image writer, and offers the link and error writers every page uses.
// Exactly one application object exists; its construction records it in
// CurrentApplication, through which the program entry reaches it.
#ifndef CORVANE_REQUEST_CGI_APPLICATION_H_
#define CORVANE_REQUEST_CGI_APPLICATION_H_

#include <cstddef>

#include "request/request_param.h"

namespace corvane {

// An absent or unrecognised action name.
constexpr int NoAction = -1;

// Query parameters that ask for an embedded image instead of a page: by
// number ("_$Image$Int$_=103") or by name ("_$Image$Str$_=...").
inline constexpr char kImageParamPrefix[] = "_$Image$";
inline constexpr char kImageNumberSuffix[] = "Int$_";
inline constexpr char kImageNameSuffix[] = "Str$_";

class CgiApplication {
 public:
  // Records this object in CurrentApplication.
  CgiApplication();
  CgiApplication(const CgiApplication&) = delete;
  CgiApplication& operator=(const CgiApplication&) = delete;

  // The whole response: content type, WriteHeader, ProcessRequest,
  // WriteFooter. Returns 0, the process exit code.
  int Run(int argc, char** argv, char** envp, RequestParamList& form, RequestParamList& query,
          RequestParamList& cookies);

  // An image request writes the image and nothing else; otherwise the
  // query's action name is looked up (ActionCodeOf) and HandleAction called.
  virtual void ProcessRequest(RequestParamList& form, RequestParamList& query,
                              RequestParamList& cookies);
  // The code of the action named exactly `name` (null: none), or NoAction;
  // the frame knows no action.
  virtual int ActionCodeOf(const char* name) const;
  // The message of error `code` for the error fragment, or null; the frame
  // knows no error.
  virtual const char* ErrorMessageOf(int code) const;
  // The request's own work for an action code (NoAction included); the
  // frame's does nothing.
  virtual void HandleAction(int code, RequestParamList& form, RequestParamList& query,
                            RequestParamList& cookies);
  // Start and end of the page; the frame's write nothing.
  virtual void WriteHeader(RequestParamList& form, RequestParamList& query,
                           RequestParamList& cookies);
  virtual void WriteFooter(RequestParamList& form, RequestParamList& query,
                           RequestParamList& cookies);
  // Clears CurrentApplication when it names this object.
  virtual ~CgiApplication();

  // "Content-Type: <type>" (a text type in UTF-8, see kTextCharset), the
  // status and Allow lines when set, the
  // protective header lines (response_headers.h) and the empty line that
  // ends the header block.
  void WriteContentType(const char* type);
  // Makes the response announce `status` ("405 Method Not Allowed"; null
  // for the server's default, 200) and, when not null, the methods that
  // `allow` lists. The texts are borrowed: string literals. Takes effect
  // when the header block is written; set after that (an outcome known
  // only once the request's work is done), the status is put into the
  // block written, unless it announces one already.
  void SetResponseStatus(const char* status, const char* allow);
  // SCRIPT_NAME (HTML-escaped), "?", the action parameter, "=", and the
  // action percent-encoded (see WriteQueryText).
  void WriteActionLink(const char* action);
  // WriteActionLink(action), "&", and the printf-formatted text, which is
  // one name=value item: it is percent-encoded whole ("=" stays as it is),
  // so it must not hold a second "&"-joined item. Any length.
  void WriteActionLinkWith(const char* action, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  // SCRIPT_NAME (HTML-escaped), the bare address of the program.
  void WriteScriptName();
  // SCRIPT_NAME (HTML-escaped), "?_$Image$Int$_=" and `id` in decimal.
  void WriteImageLink(int id);
  // The error fragment for `code` (an ErrorMessageOf code).
  void WriteErrorPage(int code);

  int Argc() const { return argc_; }
  char** Argv() const { return argv_; }
  char** Envp() const { return envp_; }
  const char* ContentType() const { return contentType_; }
  // The content type Run announces ("text/html" unless set); 0 (unchanged)
  // when memory runs out.
  int SetContentType(const char* type);
  const char* ActionParam() const { return actionParam_; }

 private:
  int argc_;
  char** argv_;
  char** envp_;
  char* contentType_;
  char* actionParam_;
  const char* status_;
  const char* allow_;
  // Where the header block's status line goes (-1: not written yet).
  long long statusAt_ = -1;
};

// The one application object, set by its construction.
extern CgiApplication* CurrentApplication;

// Writes `text` for a link's query string: "%", "&", "+", "#", blank, double
// and single quote, "<", ">", control bytes and bytes of 128 and above become
// %XX (upper-case hex); everything else is written as it is. The result
// comes back unchanged through UrlDecode and is safe inside a quoted HTML
// attribute.
void WriteQueryText(const char* text);

}  // namespace corvane

#endif  // CORVANE_REQUEST_CGI_APPLICATION_H_
