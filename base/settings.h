// The numbers an administrator sets in the web server's environment
// (CORVANE_HISTORY_VERSIONS and the like). A setting that is there but
// cannot be taken is never passed over in silence: the default stands, and
// a warning naming it goes to standard error, which web servers write to
// their error log.
#ifndef CORVANE_BASE_SETTINGS_H_
#define CORVANE_BASE_SETTINGS_H_

namespace corvane {

// The whole number that the environment variable `name` holds, from
// `least` to `most`. `fallback` when it is not set, and also, with a
// warning on standard error, when it holds anything else: no number, a
// sign, other characters, a number out of the range.
long long WholeNumberSetting(const char* name, long long least, long long most, long long fallback);

}  // namespace corvane

#endif  // CORVANE_BASE_SETTINGS_H_
