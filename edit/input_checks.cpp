#include "edit/input_checks.h"

#include <cstring>

#include "edit/messages.h"
#include "archive/text_format.h"
#include "base/text_functions.h"
#include "config/section.h"

namespace corvane {

// The refusal messages name the format's limits.
static_assert(kMaxNameLength == 255, "kMsgKeyTooLong names 255 characters");
static_assert(kMaxTextLength == 511, "the path messages name 511 characters");

const char* CheckKeyInput(const char* url, const char* key) {
  if (url != nullptr && std::strchr(url, ':') != nullptr) return kMsgColonInUrl;
  if (key == nullptr) return kMsgBadKeyCharacter;
  // The port part is a number: whatever the file cannot hold is the URL's.
  if (std::strchr(key, ';') != nullptr) return kMsgSemicolonInUrl;
  if (std::strpbrk(key, "\r\n") != nullptr) return kMsgLineBreakInUrl;
  if (std::strchr(key, ':') != nullptr) return kMsgColonInUrl;
  // A node line's name starts after its blanks: a leading one would be lost.
  if (key[0] == ' ' || key[0] == '\t') return kMsgLeadingBlank;
  if (TextLength(key) > kMaxNameLength) return kMsgKeyTooLong;
  // Whatever else the file's writer would refuse is refused here as well.
  if (!IsValidNodeName(key)) return kMsgBadKeyCharacter;
  return nullptr;
}

const char* CheckPathInput(const char* path, PathField field) {
  const bool log = field == PathField::kLogFile;
  if (path != nullptr && std::strpbrk(path, "\r\n") != nullptr) {
    return log ? kMsgLogLineBreak : kMsgErrorPageLineBreak;
  }
  if (TextLength(path) > kMaxTextLength) return log ? kMsgLogTooLong : kMsgErrorPageTooLong;
  return nullptr;
}

bool NameHeldBySetting(const Section& parent, const char* name) {
  const NamedObject* child = parent.Find(name);
  return child != nullptr && static_cast<const Group*>(child)->IsValueList() != 0;
}

}  // namespace corvane
