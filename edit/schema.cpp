/*
 * Joins a URL and a port into a section name, takes such names apart again, and reads the numbers
 * typed into forms. The key functions build on one another: GetKeyUrl and GetKeyPort split a key,
 * OtherKeyForm rejoins the parts in both forms and keeps the one that differs, FileKeyForm picks
 * the form with the port first, and SameKey compares two keys in that form. The texts they return
 * are heap copies that the caller releases, and a null result has to be expected.
 */
#include "edit/schema.h"

#include <climits>
#include <cstring>
#include <new>

#include "base/decimal.h"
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

// A missing piece and an empty one count alike, so "|8080" has no port part and "a.test|8080/" has
// no path.
bool IsEmptyPiece(const TextString* piece) { return piece == nullptr || piece->Length() == 0; }

}  // namespace

char* MakeKey(const char* url, const char* port) {
  TextString key(url != nullptr ? url : "");
  if (CompareExact(port, kDefaultPort) != 0) {
    const int slash = key.FindChar('/');
    if (slash >= 0) {
      // The port stands between the host and the path.
      key.Insert(kSeparatorText, slash);
      // For "a.test/shop" and "8080" the slash is at 6: the separator goes in at 6 and the port at
      // 7, giving "a.test|8080/shop".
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
    // The path is what follows the first slash after the separator: "a.test/x|81/y" splits into
    // "a.test/x" and "y", which rejoin as "a.test/x/y".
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
    // Without a slash after the separator the port runs to the end of the key, as in
    // "a.test/shop|8080"; for "a.test|" it is empty, not 80.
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
    // Both forms are built and the one unlike the key wins: "a.test/shop|8080" gives
    // "a.test|8080/shop" here, while that key gives itself here and takes the form with the port
    // at the end.
    char* beforePath = MakeKey(url, port);
    TextString atEnd(url);
    atEnd.Append(kSeparatorText);
    atEnd.Append(port);
    if (beforePath != nullptr && CompareExact(beforePath, key) != 0) {
      other = beforePath;
      // The text now belongs to the caller, so the release below must not see it.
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

char* FileKeyForm(const char* key) {
  // A result here means the key holds both a separator and a slash, so both strchr calls below
  // find something.
  HeldText other(OtherKeyForm(key));
  // Of the two forms, the file's own puts the port in front of the path.
  if (other.Get() != nullptr && std::strchr(key, kPortSeparator) > std::strchr(key, '/')) {
    return DuplicateText(other.Get());
  }
  return DuplicateText(key != nullptr ? key : "");
}

bool SameKey(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (NamesEqual(a, b)) return true;
  HeldText fileA(FileKeyForm(a));
  HeldText fileB(FileKeyForm(b));
  // When memory runs out the keys count as different.
  return fileA.Get() != nullptr && fileB.Get() != nullptr && NamesEqual(fileA.Get(), fileB.Get());
}

int ReadPort(const char* text) {
  if (text == nullptr) return 80;
  while (*text == ' ' || *text == '\t') ++text;
  const DecimalRun port = ReadDecimal(text, 65535);
  const char* rest = port.end;
  while (*rest == ' ' || *rest == '\t') ++rest;
  if (*rest != '\0') return 0;
  // Reached once nothing but blanks follows the digits, so a blank field means 80 while "abc" has
  // already given 0.
  if (port.digits == 0) return 80;
  return !port.over && port.value >= 1 ? static_cast<int>(port.value) : 0;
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
  const long long value = static_cast<long long>(ReadDecimal(text, INT_MAX).value);
  return static_cast<int>(negative ? -value : value);
}

}  // namespace corvane
