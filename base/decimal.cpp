/*
 * Reads a run of digits in one pass, saturating at the bound.
 */
#include "base/decimal.h"

namespace corvane {

DecimalRun ReadDecimal(const char* text, const char* end, std::uint64_t most) {
  DecimalRun run;
  const char* p = text;
  for (; p != nullptr && p != end && *p >= '0' && *p <= '9'; ++p) {
    ++run.digits;
    if (run.over) continue;
    const unsigned digit = static_cast<unsigned>(*p - '0');
    // value * 10 + digit > most, asked without computing it.
    if (digit > most || run.value > (most - digit) / 10) {
      // With most 65535 and value 6553, digit 6 gets here, since (65535 - 6) / 10 is 6552; digit 5
      // does not.
      run.over = true;
      run.value = most;
    } else {
      run.value = run.value * 10 + digit;
    }
  }
  run.end = p;
  return run;
}

}  // namespace corvane
