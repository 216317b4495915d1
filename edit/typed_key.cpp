/*
 * Turns a typed URL and port into a key or a refusal within the constructor: the checks run as one
 * chain, and the first that fails sets the refusal and skips the rest. Text() can be non-null for
 * a refused key, so Refusal() has to be asked first.
 */
#include "edit/typed_key.h"

#include <cstdio>
#include <cstring>

#include "edit/host_names.h"
#include "edit/input_checks.h"
#include "edit/messages.h"
#include "edit/schema.h"
#include "base/text_functions.h"

namespace corvane {

TypedKey::TypedKey(const char* typedUrl, int typedPort, const char* emptyUrlMessage,
                   const char* keptUrl)
    : text_(nullptr), refusal_(nullptr), hostProblem_(nullptr) {
  // Zero marks a port out of range: 70000 becomes 0 and is refused below, unless the URL is
  // refused first.
  const int port = typedPort >= 1 && typedPort <= 65535 ? typedPort : 0;
  char portText[8];
  std::snprintf(portText, sizeof portText, "%d", port);
  char* url = nullptr;
  // What is stored already is not held to the rules of typed input.
  const char* typedRefusal = keptUrl == nullptr ? CheckTypedUrl(typedUrl) : nullptr;
  if (typedUrl[0] == '\0') {
    refusal_ = emptyUrlMessage;
  } else if (typedRefusal != nullptr) {
    refusal_ = typedRefusal;
  } else if (port == 0) {
    refusal_ = kMsgPortNotNumber;
  } else if ((url = keptUrl != nullptr ? DuplicateText(keptUrl)
                                       : AsciiHostUrl(typedUrl, &hostProblem_)) == nullptr) {
    refusal_ = hostProblem_ != nullptr ? kMsgBadHostName : kMsgSaveFailed;
  } else if ((text_ = MakeKey(url, portText)) == nullptr) {
    refusal_ = kMsgSaveFailed;
  } else {
    // The finished key is checked even for a kept URL; only the host name check is left out.
    refusal_ = CheckKeyInput(url, text_);
    if (refusal_ == nullptr && keptUrl == nullptr) refusal_ = CheckHostName(url);
  }
  ReleaseText(url);
}

TypedKey::~TypedKey() { ReleaseText(text_); }

}  // namespace corvane
