#include "admin/cross_site.h"

#include <cstdlib>
#include <cstring>

#include "text/text_functions.h"

namespace corvane {

namespace {

bool IsSent(const char* header) { return header != nullptr && header[0] != '\0'; }

// True iff the `length` characters at `a` and at `b` are equal, ASCII
// letters folded.
bool PiecesEqualNoCase(const char* a, const char* b, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (FoldAscii(static_cast<unsigned char>(a[i])) != FoldAscii(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// A network address as a request names it: the host (a piece of the header
// text, brackets of an IPv6 literal included) and the port, 0 when none was
// given.
struct Address {
  const char* host = nullptr;
  std::size_t hostLength = 0;
  long port = 0;
};

// Reads "host[:port]" from the `length` characters at `text` into `out`.
// False when the host is empty or the port is not a number from 1 to 65535
// (an empty port after the colon counts as none given).
bool ReadAuthority(const char* text, std::size_t length, Address* out) {
  const char* end = text + length;
  const char* hostEnd = text;
  if (text < end && *text == '[') {
    while (hostEnd < end && *hostEnd != ']') ++hostEnd;
    if (hostEnd == end) return false;
    ++hostEnd;
  } else {
    while (hostEnd < end && *hostEnd != ':') ++hostEnd;
  }
  if (hostEnd == text) return false;
  for (const char* p = text; p < hostEnd; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c <= ' ' || c == '@' || c == '/' || c == '\\' || c >= 0x7F) return false;
  }
  out->host = text;
  out->hostLength = static_cast<std::size_t>(hostEnd - text);
  out->port = 0;
  if (hostEnd == end) return true;
  if (*hostEnd != ':') return false;
  const char* digits = hostEnd + 1;
  if (end - digits > 5) return false;
  long port = 0;
  for (const char* p = digits; p < end; ++p) {
    if (*p < '0' || *p > '9') return false;
    port = port * 10 + (*p - '0');
  }
  if (digits != end && (port < 1 || port > 65535)) return false;
  out->port = port;
  return true;
}

// Reads the address of a URL "scheme://host[:port][/...]" (an Origin is
// such a URL without a path) into `out`, and the default port of its
// scheme into `defaultPort` (0 for a scheme other than http and https). A
// missing port becomes that default.
bool ReadUrlAddress(const char* url, Address* out, long* defaultPort) {
  const char* separator = std::strstr(url, "://");
  if (separator == nullptr || separator == url) return false;
  const char* authority = separator + 3;
  const std::size_t length = std::strcspn(authority, "/?#");
  if (!ReadAuthority(authority, length, out)) return false;
  const std::size_t schemeLength = static_cast<std::size_t>(separator - url);
  *defaultPort = 0;
  if (schemeLength == 4 && PiecesEqualNoCase(url, "http", 4)) *defaultPort = 80;
  if (schemeLength == 5 && PiecesEqualNoCase(url, "https", 5)) *defaultPort = 443;
  if (out->port == 0) out->port = *defaultPort;
  return true;
}

// True iff the page at `url` has the address that the request was sent to,
// `host` (a Host header: without a port the request went to the default
// port of the scheme, which for a page of the same site is the URL's).
bool IsSameAddress(const char* url, const char* host) {
  if (!IsSent(host)) return false;
  Address page;
  Address own;
  long defaultPort = 0;
  if (!ReadUrlAddress(url, &page, &defaultPort) || !ReadAuthority(host, std::strlen(host), &own)) {
    return false;
  }
  if (own.port == 0) own.port = defaultPort;
  return own.port == page.port && own.hostLength == page.hostLength &&
         PiecesEqualNoCase(page.host, own.host, own.hostLength);
}

}  // namespace

RequestSource RequestSourceFromEnvironment() {
  return RequestSource{std::getenv("HTTP_ORIGIN"), std::getenv("HTTP_HOST"),
                       std::getenv("HTTP_SEC_FETCH_SITE"), std::getenv("HTTP_REFERER")};
}

bool IsCrossSite(const RequestSource& request) {
  if (IsSent(request.fetchSite) && CompareNoCase(request.fetchSite, "same-origin") != 0 &&
      CompareNoCase(request.fetchSite, "none") != 0) {
    return true;
  }
  if (IsSent(request.origin)) return !IsSameAddress(request.origin, request.host);
  return IsSent(request.referer) && !IsSameAddress(request.referer, request.host);
}

}  // namespace corvane
