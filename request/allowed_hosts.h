// The names this tool answers to. A page of another site can make the
// administrator's browser ask for a name of its own that resolves to the
// tool's address (DNS rebinding): the browser then takes the tool for that
// site and lets the page read and post. Such a request still carries the
// other name in its Host header, and is refused before anything is read.
#ifndef CORVANE_REQUEST_ALLOWED_HOSTS_H_
#define CORVANE_REQUEST_ALLOWED_HOSTS_H_

namespace corvane {

// True when a request with the Host header `host` may be answered:
// - it has none (HTTP/1.0, a program run by hand): browsers always send one;
// - its name (the port aside, letter case aside) is a loopback name
//   (localhost, 127.0.0.1, [::1]) or one of `allowed`, a list of names
//   separated by commas or blanks, where a name given with a port must match
//   with that port too;
// - `allowed` is empty and the server authenticated the request
//   (`authenticated`): a rebinding page has no credentials for the tool.
// SERVER_NAME is no help here: servers fill it from the Host header.
bool IsAllowedHost(const char* host, const char* allowed, bool authenticated);

// IsAllowedHost for this request: HTTP_HOST, the names `allowed` (the
// setting CORVANE_ALLOWED_HOSTS; null: none) and REMOTE_USER.
bool RequestHostIsAllowed(const char* allowed);

// The refusal of a request for another name: 421, as a problem document
// for the JSON API (`json`) or a one-line page, with the protective header
// lines; written with WriteText.
void WriteMisdirectedResponse(bool json);

}  // namespace corvane

#endif  // CORVANE_REQUEST_ALLOWED_HOSTS_H_
