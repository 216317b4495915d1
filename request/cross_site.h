// Whether a browser says that a request was sent from another web site.
// The submit actions change the configuration the filter serves from; a
// form on some other site must not be able to make them do so through the
// administrator's browser. Clients that send none of these headers (command
// line tools, the server's own scripts) are not browsers and pass.
#ifndef CORVANE_REQUEST_CROSS_SITE_H_
#define CORVANE_REQUEST_CROSS_SITE_H_

namespace corvane {

// The request headers that tell where a browser request came from, and what
// the web server says of the connection it came in on, as the server passes
// them. A null or empty text means the header or variable was not set.
struct RequestSource {
  const char* origin;     // Origin: "scheme://host[:port]" or "null"
  const char* host;       // Host: "host[:port]", the request's own address
  const char* fetchSite;  // Sec-Fetch-Site: same-origin, same-site, none, cross-site
  const char* referer;    // Referer: the URL of the page that sent the request
  // The server's own view, for what the Host leaves out: servers and
  // proxies that pass the host name alone drop the port.
  const char* serverPort = nullptr;     // SERVER_PORT: the port the request came in on
  const char* https = nullptr;          // HTTPS: "on" (or "1") over TLS, else unset or "off"
  const char* requestScheme = nullptr;  // REQUEST_SCHEME: "http" or "https"
};

// The headers of this request, from the Common Gateway Interface variables
// HTTP_ORIGIN, HTTP_HOST, HTTP_SEC_FETCH_SITE, HTTP_REFERER, SERVER_PORT,
// HTTPS and REQUEST_SCHEME. The texts are borrowed from the environment.
RequestSource RequestSourceFromEnvironment();

// True iff the headers mark the request as sent from anywhere but the
// tool's own pages:
// - Sec-Fetch-Site is sent and is neither "same-origin" nor "none" (letter
//   case aside): "same-site" is a sibling subdomain, which is another
//   origin as well;
// - with an Origin: it is "null", cannot be read, there is no Host to
//   compare it with, or it is not the tool's own origin: its host (letter
//   case aside) or port differs from the Host's, or its scheme from the
//   request's;
// - without an Origin: there is a Referer that would be refused as an
//   Origin.
// The tool's own origin: the host of the Host header; the port written
// there, else SERVER_PORT, else the default of the request's scheme, else
// the default of the Origin's; the scheme "https" when HTTPS is "on" or
// "1", else REQUEST_SCHEME, else "http" when HTTPS is set, else unknown
// (and not compared). A missing port in an Origin is its scheme's default:
// 80 for http, 443 for https.
bool IsCrossSite(const RequestSource& request);

}  // namespace corvane

#endif  // CORVANE_REQUEST_CROSS_SITE_H_
