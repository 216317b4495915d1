// Helpers shared by the request tests: building a list from request text
// and showing a list as one line.
#ifndef CORVANE_REQUEST_TESTING_REQUEST_UTIL_H_
#define CORVANE_REQUEST_TESTING_REQUEST_UTIL_H_

#include <string>

#include "request/request_param.h"
#include "request/request_reader.h"

namespace corvane {

// The header lines that every response carries after its content type: no
// framing by other pages, no guessing of the content type.
inline constexpr char kProtection[] =
    "X-Frame-Options: DENY\n"
    "Content-Security-Policy: frame-ancestors 'none'\n"
    "X-Content-Type-Options: nosniff\n";

// The header block of a page, and of an image of `length` bytes.
inline std::string PageHead() {
  return std::string("Content-Type: text/html; charset=utf-8\n") + kProtection + "\n";
}
inline std::string ImageHead(std::size_t length) {
  return "Content-Type: image/gif\nContent-Length: " + std::to_string(length) + "\n" + kProtection +
         "\n";
}

// Fills `list` from `text` as the query string (or the cookie header).
inline void FillList(RequestParamList& list, const std::string& text, bool cookies = false) {
  TextSource source(text.c_str());
  ItemReader reader(source, cookies ? kCookieSeparator : kFormSeparator);
  StoreItems(reader, list, cookies ? 1 : 0);
}

// "name:[v1][v2] other:[v]"; a parameter without a name shows as "-".
inline std::string Show(const RequestParamList& list) {
  std::string shown;
  for (int i = 1; i <= list.GetCount(); ++i) {
    const RequestParam* param = static_cast<const RequestParam*>(list.GetAt(i));
    if (param == nullptr) continue;
    if (!shown.empty()) shown += ' ';
    shown += param->GetName() != nullptr ? param->GetName() : "-";
    shown += ':';
    for (int v = 1; v <= param->GetCount(); ++v) {
      shown += '[';
      shown += param->GetValue(v).GetText();
      shown += ']';
    }
  }
  return shown;
}

}  // namespace corvane

#endif  // CORVANE_REQUEST_TESTING_REQUEST_UTIL_H_
