// Header lines that every response of the program carries, page or image:
// no other site may show it in a frame (where a visitor could be led to
// click a button of the tool without knowing), and no browser may guess a
// content type other than the one announced.
#ifndef CORVANE_REQUEST_RESPONSE_HEADERS_H_
#define CORVANE_REQUEST_RESPONSE_HEADERS_H_

namespace corvane {

// Whole header lines, each ending in a line feed.
inline constexpr char kProtectiveHeaders[] =
    "X-Frame-Options: DENY\n"
    "Content-Security-Policy: frame-ancestors 'none'\n"
    "X-Content-Type-Options: nosniff\n";

}  // namespace corvane

#endif  // CORVANE_REQUEST_RESPONSE_HEADERS_H_
