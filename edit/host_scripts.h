// Names that mix scripts. A Cyrillic "а" looks like a Latin "a", so
// "pаypal.com" reads as a well-known name and is another; browsers show
// such names in their ASCII form for that reason. The tool keeps what it is
// given (the administrator may mean it) and warns beside it.
#ifndef CORVANE_EDIT_HOST_SCRIPTS_H_
#define CORVANE_EDIT_HOST_SCRIPTS_H_

namespace corvane {

// True when a label of the host of `url` (UTF-8: the Unicode form the
// pages show) holds letters of two scripts, taking Latin together with the
// Chinese, Japanese and Korean scripts as one (as they are written
// together). Digits, hyphens and combining marks belong to every script.
bool MixesScripts(const char* url);

// MixesScripts of the Unicode form of the stored key or URL `key`; false
// when its host has no form in another script.
bool KeyMixesScripts(const char* key);

}  // namespace corvane

#endif  // CORVANE_EDIT_HOST_SCRIPTS_H_
