// The summary of several changes made as one version: the number of
// changes, then each kind in the singular for one and the plural for more,
// in the order of the kinds, whatever the order of the edits.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "edit/edits.h"

namespace corvane {
namespace {

TEST(CountedSummary, CountsEachKindInTheSingularOrThePlural) {
  using K = EditKind;
  const struct {
    std::vector<EditKind> kinds;
    const char* summary;
  } cases[] = {
      {{K::kAddSite}, "1 change: 1 site added"},
      {{K::kAddSite, K::kAddSite}, "2 changes: 2 sites added"},
      {{K::kChangeMirror, K::kRemoveSite, K::kAddSite, K::kChangeMirror, K::kAddSite},
       "5 changes: 2 sites added, 1 site removed, 2 mirrors changed"},
      {{K::kSetGeneral, K::kChangeSite, K::kAddMirror, K::kRemoveMirror},
       "4 changes: general options set, 1 site changed, 1 mirror added, 1 mirror removed"},
      {{K::kSetGeneral, K::kSetGeneral, K::kRestore},
       "3 changes: general options set 2 times, 1 version restored"},
  };
  for (const auto& c : cases) {
    char out[256];
    CountedSummary(c.kinds.data(), static_cast<int>(c.kinds.size()), out, sizeof out);
    EXPECT_STREQ(out, c.summary);
  }
  // Cut to the room given, never past it.
  const std::vector<EditKind> many(12, K::kRemoveMirror);
  char small[8];
  CountedSummary(many.data(), 12, small, sizeof small);
  EXPECT_EQ(std::string(small), "12 chan");
}

}  // namespace
}  // namespace corvane
