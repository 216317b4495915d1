#include "edit/schema.h"

#include <climits>
#include <cstring>
#include <new>

#include "base/text_functions.h"
#include "text/text_string.h"

namespace corvane {

namespace {

constexpr const char kSeparatorText[] = {kPortSeparator, '\0'};

// A heap copy of the piece's text (the empty text when it has none).
char* CopyPiece(const TextString* piece) {
  const char* text = piece != nullptr ? piece->GetText() : nullptr;
  return DuplicateText(text != nullptr ? text : "");
}

bool IsEmptyPiece(const TextString* piece) { return piece == nullptr || piece->Length() == 0; }

}  // namespace

char* MakeKey(const char* url, const char* port) {
  TextString key(url != nullptr ? url : "");
  if (CompareExact(port, kDefaultPort) != 0) {
    const int slash = key.FindChar('/');
    if (slash >= 0) {
      // The port stands between the host and the path.
      key.Insert(kSeparatorText, slash);
      key.Insert(port, slash + 1);
    } else {
      key.Append(kSeparatorText);
      key.Append(port);
    }
  }
  if (!key.IsOk()) return nullptr;
  return DuplicateText(key.GetText() != nullptr ? key.GetText() : "");
}

char* GetKeyUrl(const char* key) {
  TextString whole(key);
  TextString* before = whole.TextBefore(kSeparatorText);
  char* result = nullptr;
  if (IsEmptyPiece(before)) {
    result = DuplicateText(key != nullptr ? key : "");
  } else {
    TextString* after = whole.TextAfter(kSeparatorText);
    TextString* path = after != nullptr ? after->TextAfter("/") : nullptr;
    if (IsEmptyPiece(path)) {
      result = CopyPiece(before);
    } else {
      TextString url(before->GetText());
      url.Append("/");
      url.Append(path->GetText());
      if (url.IsOk()) result = CopyPiece(&url);
    }
    delete path;
    delete after;
  }
  delete before;
  return result;
}

char* GetKeyPort(const char* key) {
  TextString whole(key);
  TextString* before = whole.TextBefore(kSeparatorText);
  char* result = nullptr;
  if (IsEmptyPiece(before)) {
    result = DuplicateText(kDefaultPort);
  } else {
    TextString* after = whole.TextAfter(kSeparatorText);
    TextString* port = after != nullptr ? after->TextBefore("/") : nullptr;
    result = IsEmptyPiece(port) ? CopyPiece(after) : CopyPiece(port);
    delete port;
    delete after;
  }
  delete before;
  return result;
}

char* OtherKeyForm(const char* key) {
  char* url = GetKeyUrl(key);
  char* port = GetKeyPort(key);
  char* other = nullptr;
  if (url != nullptr && port != nullptr && CompareExact(port, kDefaultPort) != 0 &&
      std::strchr(url, '/') != nullptr) {
    char* beforePath = MakeKey(url, port);
    TextString atEnd(url);
    atEnd.Append(kSeparatorText);
    atEnd.Append(port);
    if (beforePath != nullptr && CompareExact(beforePath, key) != 0) {
      other = beforePath;
      beforePath = nullptr;
    } else if (atEnd.IsOk() && CompareExact(atEnd.GetText(), key) != 0) {
      other = DuplicateText(atEnd.GetText());
    }
    ReleaseText(beforePath);
  }
  ReleaseText(url);
  ReleaseText(port);
  return other;
}

int ReadPort(const char* text) {
  if (text == nullptr) return 80;
  while (*text == ' ' || *text == '\t') ++text;
  long value = 0;
  int digits = 0;
  for (; *text >= '0' && *text <= '9'; ++text, ++digits) {
    if (value <= 65535) value = value * 10 + (*text - '0');
  }
  while (*text == ' ' || *text == '\t') ++text;
  if (*text != '\0') return 0;
  if (digits == 0) return 80;
  return value >= 1 && value <= 65535 ? static_cast<int>(value) : 0;
}

int ClampWeight(int weight) {
  if (weight < 1) return 1;
  if (weight > 10) return 10;
  return weight;
}

int LeadingNumber(const char* text) {
  if (text == nullptr) return 0;
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\v' ||
         *text == '\f') {
    ++text;
  }
  bool negative = false;
  if (*text == '+' || *text == '-') {
    negative = *text == '-';
    ++text;
  }
  // Saturates instead of overflowing; no port or weight is that large.
  long long value = 0;
  while (*text >= '0' && *text <= '9') {
    if (value < INT_MAX) value = value * 10 + (*text - '0');
    ++text;
  }
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(negative ? -value : value);
}

}  // namespace corvane
