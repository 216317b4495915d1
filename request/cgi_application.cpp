/*
 * Answers one request by writing the header block, the page header, the request's own work and the
 * page footer, in the order that Run fixes. The virtual methods called on the way let a derived
 * class supply the actions and the page around them. ProcessRequest tries an image number first,
 * then an image name, and only then the action. A status may be set before or after the header
 * block goes out, because WriteContentType records the place where a late status line is inserted.
 * Action links pass through WriteQueryText, which encodes their text piece by piece.
 */
#include "request/cgi_application.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/escapes.h"
#include "base/text_functions.h"
#include "request/image_writer.h"
#include "request/output.h"
#include "request/request_reader.h"
#include "request/response_headers.h"

namespace corvane {

CgiApplication* CurrentApplication = nullptr;

namespace {

// Low 16 bits of the decimal number that `text` begins with (optional
// sign, then digits; none gives 0). `nonZero` tells whether the number
// itself, not just its low bits, differs from 0. Its own loop rather than
// ReadDecimal: a number of any length wraps to its low bits here, where
// ReadDecimal would stop at a bound.
std::uint16_t ImageNumber(const char* text, bool* nonZero) {
  const char* p = text;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  unsigned low = 0;
  *nonZero = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // The mask at each digit keeps `low` below 65536, so the next step reaches 655359 at most and
    // cannot overflow, however long the number. For "65639" the last step gives 65639 & 0xFFFF =
    // 103.
    low = (low * 10 + static_cast<unsigned>(*p - '0')) & 0xFFFFu;
    // Judged by the digits, since `low` can wrap to 0 for a number that is not 0, such as 65536.
    if (*p != '0') *nonZero = true;
  }
  // The negative counterpart modulo 65536: "-65433" gives 65536 - 65433 = 103. The second mask
  // turns 0x10000 back into 0 when `low` is 0.
  if (negative) low = (0x10000u - low) & 0xFFFFu;
  return static_cast<std::uint16_t>(low);
}

}  // namespace

void WriteQueryText(const char* text) {
  if (text == nullptr) return;
  // A piece at a time through a small buffer: any length goes out.
  char piece[256];
  std::size_t left = std::strlen(text);
  while (left > 0) {
    std::size_t used = 0;
    // `taken` counts input bytes and `used` output bytes; they differ because one byte can become
    // three. The loop ends only if each call takes at least one byte.
    const std::size_t taken =
        AppendPercentEncoded(piece, sizeof piece, &used, text, left, PercentKind::kLink);
    WriteTextPart(piece, used);
    text += taken;
    left -= taken;
  }
}

CgiApplication::CgiApplication()
    : argc_(0),
      argv_(nullptr),
      envp_(nullptr),
      contentType_(DuplicateText("text/html")),
      actionParam_(DuplicateText("Action")),
      status_(nullptr),
      allow_(nullptr) {
  CurrentApplication = this;
}

CgiApplication::~CgiApplication() {
  ReleaseText(contentType_);
  ReleaseText(actionParam_);
  if (CurrentApplication == this) CurrentApplication = nullptr;
}

int CgiApplication::Run(int argc, char** argv, char** envp, RequestParamList& form,
                        RequestParamList& query, RequestParamList& cookies) {
  argc_ = argc;
  argv_ = argv;
  envp_ = envp;
  // The content type is read here, so a SetContentType call made later, from HandleAction for
  // instance, does not change the header block.
  WriteContentType(contentType_);
  WriteHeader(form, query, cookies);
  ProcessRequest(form, query, cookies);
  WriteFooter(form, query, cookies);
  return 0;
}

void CgiApplication::ProcessRequest(RequestParamList& form, RequestParamList& query,
                                    RequestParamList& cookies) {
  // Each sizeof counts a terminator, so the buffer has 15 bytes for 13 characters and one
  // terminator.
  char numberParam[sizeof(kImageParamPrefix) + sizeof(kImageNumberSuffix)];
  char nameParam[sizeof(kImageParamPrefix) + sizeof(kImageNameSuffix)];
  std::snprintf(numberParam, sizeof numberParam, "%s%s", kImageParamPrefix, kImageNumberSuffix);
  std::snprintf(nameParam, sizeof nameParam, "%s%s", kImageParamPrefix, kImageNameSuffix);

  const char* number = query.GetParam(numberParam).GetText();
  // An empty value counts as no image request and falls through to the name and the action. A
  // number equal to 0, or text without leading digits, still ends the request here, with neither
  // image nor action.
  if (*number != '\0') {
    bool nonZero = false;
    const std::uint16_t id = ImageNumber(number, &nonZero);
    if (nonZero) WriteResourceImage(id);
    return;
  }
  const char* name = query.GetParam(nameParam).GetText();
  if (*name != '\0') {
    // Image names arrive encoded once more, so that "#" survives the query.
    char* decoded = AllocateText(TextLength(name) + 1);
    if (decoded == nullptr) return;
    // Decoding never lengthens the text, so the size of the encoded name is enough. "%2523103" in
    // the address has become "%23103" in the parameter and becomes "#103" here.
    UrlDecode(decoded, name);
    WriteResourceImage(decoded);
    ReleaseText(decoded);
    return;
  }
  HandleAction(ActionCodeOf(query.GetParam(actionParam_).GetText()), form, query, cookies);
}

int CgiApplication::ActionCodeOf(const char*) const { return NoAction; }

const char* CgiApplication::ErrorMessageOf(int) const { return nullptr; }

void CgiApplication::HandleAction(int, RequestParamList&, RequestParamList&, RequestParamList&) {}

void CgiApplication::WriteHeader(RequestParamList&, RequestParamList&, RequestParamList&) {}

void CgiApplication::WriteFooter(RequestParamList&, RequestParamList&, RequestParamList&) {}

int CgiApplication::SetContentType(const char* type) {
  // Copying before releasing keeps the old type when memory runs out, and lets `type` be the
  // pointer that ContentType() returned.
  char* copy = DuplicateText(type);
  if (copy == nullptr) return 0;
  ReleaseText(contentType_);
  contentType_ = copy;
  return 1;
}

void CgiApplication::WriteContentType(const char* type) {
  WriteText("Content-Type: ");
  WriteText(type);
  // Pages are written, and forms read, in UTF-8; a browser told nothing
  // would guess a legacy encoding and post in it.
  if (std::strncmp(type != nullptr ? type : "", "text/", 5) == 0) WriteText(kTextCharset);
  WriteText("\n");
  // An offset into the pending output, just after the Content-Type line. It stays meaningful only
  // while the text before it remains in the output.
  statusAt_ = static_cast<long long>(OutputSize());
  if (status_ != nullptr) {
    WriteText("Status: ");
    WriteText(status_);
    WriteText("\n");
  }
  if (allow_ != nullptr) {
    WriteText("Allow: ");
    WriteText(allow_);
    WriteText("\n");
  }
  WriteText(kProtectiveHeaders);
  WriteText("\n");
}

void CgiApplication::SetResponseStatus(const char* status, const char* allow) {
  // Inserts only when the block is already written and announced no status. The status is stored
  // below in either case, so a second late status finds status_ set and adds no second line.
  if (statusAt_ >= 0 && status_ == nullptr && status != nullptr) {
    char line[128];
    std::snprintf(line, sizeof line, "Status: %s\n", status);
    InsertText(static_cast<std::size_t>(statusAt_), line);
  }
  status_ = status;
  allow_ = allow;
}

void CgiApplication::WriteScriptName() { WriteHtml(std::getenv("SCRIPT_NAME")); }

void CgiApplication::WriteActionLink(const char* action) {
  WriteScriptName();
  WriteText("?");
  WriteQueryText(actionParam_);
  WriteText("=");
  WriteQueryText(action);
}

void CgiApplication::WriteActionLinkWith(const char* action, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  // Formatting comes before encoding, so special characters inside the arguments are encoded too:
  // "SiteURL=%s" with "a&b" is written as "SiteURL=a%26b".
  char* extra = FormatTextV(format, args);
  va_end(args);
  WriteActionLink(action);
  WriteText("&");
  WriteQueryText(extra);
  ReleaseText(extra);
}

void CgiApplication::WriteImageLink(int id) {
  WriteScriptName();
  // The parameter names hold only characters that WriteQueryText leaves as they are, so they need
  // no encoding.
  WriteFormat("?%s%s=%d", kImageParamPrefix, kImageNumberSuffix, id);
}

void CgiApplication::WriteErrorPage(int code) {
  const char* message = ErrorMessageOf(code);
  // The message is written as HTML, without escaping, so an ErrorMessageOf override may return
  // markup.
  WriteFormat("<html><body>An error #%d occured!<br>Error message: %s</body></html>", code,
              message != nullptr ? message : "");
}

}  // namespace corvane
