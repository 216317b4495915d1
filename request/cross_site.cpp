#include "request/cross_site.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/decimal.h"
#include "base/text_functions.h"

namespace corvane {

namespace {

bool IsSent(const char* header) { return header != nullptr && header[0] != '\0'; }

// True iff the `length` characters at `a` and at `b` are equal, ASCII
// letters folded.
bool PiecesEqualNoCase(const char* a, const char* b, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (FoldAscii(static_cast<unsigned char>(a[i])) !=
        FoldAscii(static_cast<unsigned char>(b[i]))) {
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

// The port written in the characters from `digits` to `end`: 0 when there
// are none, -1 when they are not a number from 1 to 65535.
long ReadPort(const char* digits, const char* end) {
  if (digits == end) return 0;
  if (end - digits > 5) return -1;
  const DecimalRun port = ReadDecimal(digits, end, 65535);
  if (port.end != end || port.over || port.value < 1) return -1;
  return static_cast<long>(port.value);
}

// The default port of the scheme named by the `length` characters at
// `scheme` (letter case aside): 80 for http, 443 for https, 0 for any other.
// Schemes are told apart by it below.
long SchemePort(const char* scheme, std::size_t length) {
  if (length == 4 && PiecesEqualNoCase(scheme, "http", 4)) return 80;
  if (length == 5 && PiecesEqualNoCase(scheme, "https", 5)) return 443;
  return 0;
}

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
  out->port = ReadPort(hostEnd + 1, end);
  return out->port >= 0;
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
  *defaultPort = SchemePort(url, static_cast<std::size_t>(separator - url));
  if (out->port == 0) out->port = *defaultPort;
  return true;
}

// The scheme the request came in with, as its default port (443 for https,
// 80 for http), 0 when the server does not say. HTTPS comes first: it is
// the variable an administrator can set where a proxy in front speaks TLS.
long RequestSchemePort(const RequestSource& request) {
  if (IsSent(request.https) &&
      (CompareNoCase(request.https, "on") == 0 || CompareNoCase(request.https, "1") == 0)) {
    return 443;
  }
  if (IsSent(request.requestScheme)) {
    return SchemePort(request.requestScheme, std::strlen(request.requestScheme));
  }
  return IsSent(request.https) ? 80 : 0;
}

// True iff the page at `url` is of the tool's own origin: the scheme the
// request came in with (when the server says), and the address it was sent
// to. A Host without a port went to SERVER_PORT: servers in between may
// have dropped the port the browser sent.
bool IsOwnOrigin(const char* url, const RequestSource& request) {
  if (!IsSent(request.host)) return false;
  Address page;
  Address own;
  long pageScheme = 0;
  if (!ReadUrlAddress(url, &page, &pageScheme) ||
      !ReadAuthority(request.host, std::strlen(request.host), &own)) {
    return false;
  }
  const long ownScheme = RequestSchemePort(request);
  if (ownScheme != 0 && ownScheme != pageScheme) return false;
  if (own.port == 0 && IsSent(request.serverPort)) {
    const char* port = request.serverPort;
    own.port = std::max(ReadPort(port, port + std::strlen(port)), 0L);
  }
  if (own.port == 0) own.port = ownScheme != 0 ? ownScheme : pageScheme;
  return own.port == page.port && own.hostLength == page.hostLength &&
         PiecesEqualNoCase(page.host, own.host, own.hostLength);
}

}  // namespace

RequestSource RequestSourceFromEnvironment() {
  return RequestSource{std::getenv("HTTP_ORIGIN"),         std::getenv("HTTP_HOST"),
                       std::getenv("HTTP_SEC_FETCH_SITE"), std::getenv("HTTP_REFERER"),
                       std::getenv("SERVER_PORT"),         std::getenv("HTTPS"),
                       std::getenv("REQUEST_SCHEME")};
}

bool IsCrossSite(const RequestSource& request) {
  if (IsSent(request.fetchSite) && CompareNoCase(request.fetchSite, "same-origin") != 0 &&
      CompareNoCase(request.fetchSite, "none") != 0) {
    return true;
  }
  if (IsSent(request.origin)) return !IsOwnOrigin(request.origin, request);
  return IsSent(request.referer) && !IsOwnOrigin(request.referer, request);
}

}  // namespace corvane
