// Host names in other scripts. The filter matches the Host header that
// browsers send, which carries a name's ASCII form ("xn--mnchen-3ya.example"),
// never its Unicode form; so a URL typed with such a name is stored in the
// ASCII form, and the pages show the Unicode form beside it. The conversion
// is Debian's libidn2, loaded only when a name needs it; without it such a
// host is refused and no Unicode form is shown.
#ifndef CORVANE_EDIT_HOST_NAMES_H_
#define CORVANE_EDIT_HOST_NAMES_H_

namespace corvane {

// `url` ("host" or "host/path"; also a key, "host|port/path") with its host in the ASCII form (IDNA 2008
// with the UTS 46 mapping, as browsers resolve names) when the host holds
// anything but ASCII; the path is kept as typed. A new heap text
// (ReleaseText). Null when IDNA refuses the host or memory runs out; then
// `*problem` (when not null) is set to the library's reason, or to null.
char* AsciiHostUrl(const char* url, const char** problem);

// The host of `url` cut out, as a new heap text (ReleaseText), or null.
char* HostOfUrl(const char* url);

// `url` with its host in Unicode, when the host holds an ASCII-form label
// ("xn--...") that converts back: a new heap text (ReleaseText). Null when
// the host has no such label, or it does not convert.
char* UnicodeHostUrl(const char* url);

}  // namespace corvane

#endif  // CORVANE_EDIT_HOST_NAMES_H_
