#include "request/allowed_hosts.h"

#include <cstdlib>
#include <cstring>

#include "base/text_functions.h"
#include "request/output.h"
#include "request/response_headers.h"

namespace corvane {

namespace {

// The names that are always the tool's own: its address is this machine's.
constexpr const char* kLoopbackNames[] = {"localhost", "127.0.0.1", "[::1]"};

// The length of the name part of `host` ("name", "name:port", "[v6]",
// "[v6]:port").
std::size_t NameLength(const char* host, std::size_t length) {
  if (length > 0 && host[0] == '[') {
    const char* close = static_cast<const char*>(std::memchr(host, ']', length));
    return close != nullptr ? static_cast<std::size_t>(close - host) + 1 : length;
  }
  const char* colon = static_cast<const char*>(std::memchr(host, ':', length));
  return colon != nullptr ? static_cast<std::size_t>(colon - host) : length;
}

// True when the `length` bytes at `a` and the `size` bytes at `b` are equal,
// ASCII letter case aside.
bool SameNoCase(const char* a, std::size_t length, const char* b, std::size_t size) {
  if (length != size) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (FoldAscii(static_cast<unsigned char>(a[i])) != FoldAscii(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// True when the list entry (`length` bytes at `entry`) names `host`: by its
// name alone, or by name and port when the entry gives a port.
bool Names(const char* entry, std::size_t length, const char* host) {
  const std::size_t hostLength = std::strlen(host);
  if (NameLength(entry, length) < length) return SameNoCase(entry, length, host, hostLength);
  return SameNoCase(entry, length, host, NameLength(host, hostLength));
}

constexpr char kMsgMisdirected[] =
    "This tool does not answer to that host name - open it by one of its own names "
    "(CORVANE_ALLOWED_HOSTS lists them). Nothing was read or changed.";

}  // namespace

void WriteMisdirectedResponse(bool json) {
  WriteText("Status: 421 Misdirected Request\n");
  WriteText(json ? "Content-Type: application/problem+json\n" : "Content-Type: text/html");
  if (!json) {
    WriteText(kTextCharset);
    WriteText("\n");
  }
  WriteText(kProtectiveHeaders);
  WriteText("\n");
  if (json) {
    WriteText("{\"type\":\"about:blank\",\"title\":\"Misdirected Request\",\"status\":421,");
    WriteText("\"detail\":\"");
    WriteText(kMsgMisdirected);
    WriteText("\"}");
  } else {
    WriteText("<p>");
    WriteText(kMsgMisdirected);
    WriteText("</p>\n");
  }
}

bool IsAllowedHost(const char* host, const char* allowed, bool authenticated) {
  if (host == nullptr || host[0] == '\0') return true;
  for (const char* name : kLoopbackNames) {
    if (Names(name, std::strlen(name), host)) return true;
  }
  const char* list = allowed != nullptr ? allowed : "";
  bool listed = false;
  for (const char* p = list; *p != '\0';) {
    while (*p == ',' || *p == ' ' || *p == '\t') ++p;
    const char* start = p;
    while (*p != '\0' && *p != ',' && *p != ' ' && *p != '\t') ++p;
    if (p == start) continue;
    listed = true;
    if (Names(start, static_cast<std::size_t>(p - start), host)) return true;
  }
  return !listed && authenticated;
}

bool RequestHostIsAllowed(const char* allowed) {
  const char* user = std::getenv("REMOTE_USER");
  return IsAllowedHost(std::getenv("HTTP_HOST"), allowed, user != nullptr && user[0] != '\0');
}

}  // namespace corvane
