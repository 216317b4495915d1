// Whether a browser says that a request was sent from another web site.
// The submit actions change the configuration the filter serves from; a
// form on some other site must not be able to make them do so through the
// administrator's browser. Clients that send none of these headers (command
// line tools, the server's own scripts) are not browsers and pass.
#ifndef CORVANE_ADMIN_CROSS_SITE_H_
#define CORVANE_ADMIN_CROSS_SITE_H_

namespace corvane {

// The request headers that tell where a browser request came from, as the
// web server passes them. A null or empty text means the header was not sent.
struct RequestSource {
  const char* origin;     // Origin: "scheme://host[:port]" or "null"
  const char* host;       // Host: "host[:port]", the request's own address
  const char* fetchSite;  // Sec-Fetch-Site: same-origin, same-site, none, cross-site
  const char* referer;    // Referer: the URL of the page that sent the request
};

// The headers of this request, from the Common Gateway Interface variables
// HTTP_ORIGIN, HTTP_HOST, HTTP_SEC_FETCH_SITE and HTTP_REFERER. The texts
// are borrowed from the environment.
RequestSource RequestSourceFromEnvironment();

// True iff the headers mark the request as sent from anywhere but the
// tool's own pages:
// - Sec-Fetch-Site is sent and is neither "same-origin" nor "none" (letter
//   case aside): "same-site" is a sibling subdomain, which is another
//   origin as well;
// - with an Origin: it is "null", cannot be read, there is no Host to
//   compare it with, or its host (letter case aside) or port differs from
//   the Host's (a missing port is the default of the Origin's scheme: 80
//   for http, 443 for https);
// - without an Origin: there is a Referer that would be refused as an
//   Origin.
bool IsCrossSite(const RequestSource& request);

}  // namespace corvane

#endif  // CORVANE_ADMIN_CROSS_SITE_H_
