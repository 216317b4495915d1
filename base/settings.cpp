#include "base/settings.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "base/decimal.h"

namespace corvane {

long long WholeNumberSetting(const char* name, long long least, long long most,
                             long long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr) return fallback;
  const DecimalRun run = ReadDecimal(text, static_cast<unsigned long long>(most) + 1);
  const long long value = static_cast<long long>(run.value);
  if (run.digits > 0 && *run.end == '\0' && !run.over && value >= least && value <= most) {
    return value;
  }
  // The value as set, cut short and with anything but printable ASCII
  // shown as "?": a log line carries no control characters.
  char shown[41];
  std::size_t length = 0;
  for (; text[length] != '\0' && length + 1 < sizeof shown; ++length) {
    const unsigned char c = static_cast<unsigned char>(text[length]);
    shown[length] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  shown[length] = '\0';
  std::fprintf(stderr,
               "corvane: %s=\"%s\" is not a whole number from %lld to %lld; the default %lld "
               "is used\n",
               name, shown, least, most, fallback);
  return fallback;
}

}  // namespace corvane
