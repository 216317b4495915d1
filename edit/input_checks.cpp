#include "edit/input_checks.h"

#include <cstring>

#include "edit/messages.h"
#include "archive/text_format.h"
#include "base/text_functions.h"
#include "config/schema_names.h"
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

namespace {

// True when `text` holds a control character (below 32, or DEL).
bool HoldsControl(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if (*p < 0x20 || *p == 0x7F) return true;
  }
  return false;
}

}  // namespace

const char* CheckTypedUrl(const char* url) {
  if (url == nullptr) return nullptr;
  // The port has its own field: a "|" would make a second port part that
  // the filter and the checks read otherwise.
  if (std::strchr(url, kPortSeparator) != nullptr) return kMsgBarInUrl;
  if (std::strpbrk(url, "\r\n") != nullptr) return kMsgLineBreakInUrl;
  if (url[0] == ' ' || url[0] == '\t') return kMsgLeadingBlank;
  // Escape sequences would reach every terminal that shows the key, and a
  // blank is no part of a host name or a path.
  if (HoldsControl(url) || std::strchr(url, ' ') != nullptr) return kMsgControlInUrl;
  return nullptr;
}

const char* CheckHostName(const char* url) {
  if (url == nullptr) return nullptr;
  const std::size_t length = std::strcspn(url, "/");
  constexpr std::size_t kMostHostBytes = 253;
  constexpr std::size_t kMostLabelBytes = 63;
  if (length > kMostHostBytes) return kMsgHostNameTooLong;
  std::size_t start = 0;
  while (start <= length) {
    std::size_t end = start;
    while (end < length && url[end] != '.') ++end;
    if (end == start) return kMsgHostEmptyLabel;
    if (url[start] == '-' || url[end - 1] == '-') return kMsgHostLabelHyphen;
    if (end - start > kMostLabelBytes) return kMsgHostLabelTooLong;
    start = end + 1;
  }
  return nullptr;
}

const char* CheckPathInput(const char* path, PathField field) {
  const bool log = field == PathField::kLogFile;
  if (path != nullptr && std::strpbrk(path, "\r\n") != nullptr) {
    return log ? kMsgLogLineBreak : kMsgErrorPageLineBreak;
  }
  if (path != nullptr && HoldsControl(path)) return log ? kMsgLogControl : kMsgErrorPageControl;
  if (TextLength(path) > kMaxTextLength) return log ? kMsgLogTooLong : kMsgErrorPageTooLong;
  return nullptr;
}

bool NameHeldBySetting(const Section& parent, const char* name) {
  const NamedObject* child = parent.Find(name);
  return child != nullptr && static_cast<const Group*>(child)->IsValueList() != 0;
}

}  // namespace corvane
