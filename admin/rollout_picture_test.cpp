// The Farm page's rollout: its sentence and its picture, written for a
// rollout as the farm's view describes it.
#include <gtest/gtest.h>

#include <string>

#include "admin/page_parts.h"
#include "farm/rollout.h"
#include "request/output.h"

namespace corvane {
namespace {

std::string Written(const Rollout& rollout) {
  TakeOutput();
  WriteRolloutState(rollout);
  return TakeOutput();
}

Rollout Halted(const std::string& reason) {
  Rollout rollout{};
  rollout.version = 7;
  rollout.state = RolloutStateId::kHalted;
  rollout.waves = {{0, 1, 0, 1}, {1, 3, 0, 0}};
  rollout.reason = reason;
  rollout.since = 0;
  return rollout;
}

// A halt's reason comes from an agent's report: outside text, escaped
// wherever it goes; the picture holds only numbers and fixed words.
TEST(RolloutPicture, AReasonIsEscapedAndNeverReachesThePicture) {
  const std::string page = Written(Halted("c0 (wave 0): <script>alert(1)</script> & \"x\""));
  EXPECT_EQ(page.find("<script>"), std::string::npos) << page;
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;x&quot;"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<p>Rollout of version 7: halted since 1970-01-01 00:00:00 UTC. c0 (wave 0)"),
            std::string::npos)
      << page;
  const std::string picture = page.substr(page.find("<svg"));
  EXPECT_EQ(picture.find("script"), std::string::npos) << picture;
}

// The picture says in its text alternative what its bars show: each wave's
// hosts, applied, failed and waiting; and the bars' parts follow the counts.
TEST(RolloutPicture, ThePictureSaysWhatItsBarsShow) {
  const std::string page = Written(Halted(""));
  EXPECT_NE(page.find("<svg role=\"img\" aria-label=\"Rollout of version 7: wave 0: 1 host, 0 "
                      "applied, 1 failed, 0 wait; wave 1: 3 hosts, 0 applied, 0 failed, 3 wait\""),
            std::string::npos)
      << page;
  // Wave 0's one host failed: its red part is the whole bar.
  EXPECT_NE(page.find("<rect x=\"0\" y=\"2\" width=\"300\" height=\"18\" fill=\"#c62828\"/>"),
            std::string::npos)
      << page;
  struct Case {
    WaveProgress wave;
    const char* parts;  // the green and the red part
  } const cases[] = {
      {{1, 4, 1, 2},
       "width=\"75\" height=\"18\" fill=\"#2e7d32\"/><rect x=\"75\" y=\"2\" "
       "width=\"150\" height=\"18\" fill=\"#c62828\"/>"},
      {{1, 3, 3, 0},
       "width=\"300\" height=\"18\" fill=\"#2e7d32\"/><rect x=\"300\" y=\"2\" "
       "width=\"0\" height=\"18\" fill=\"#c62828\"/>"},
      // Counts past the wave's hosts stay within the bar.
      {{1, 2, 2, 5},
       "width=\"300\" height=\"18\" fill=\"#2e7d32\"/><rect x=\"300\" y=\"2\" "
       "width=\"0\" height=\"18\" fill=\"#c62828\"/>"},
  };
  for (const Case& c : cases) {
    Rollout rollout = Halted("");
    rollout.state = RolloutStateId::kRolling;
    rollout.waves = {c.wave};
    const std::string written = Written(rollout);
    EXPECT_NE(written.find(c.parts), std::string::npos) << written;
  }
}

// A rollout of no waves (no host reports) draws no picture.
TEST(RolloutPicture, NoWavesNoPicture) {
  Rollout rollout = Halted("");
  rollout.state = RolloutStateId::kDone;
  rollout.waves.clear();
  const std::string page = Written(rollout);
  EXPECT_EQ(page.find("<svg"), std::string::npos) << page;
  EXPECT_NE(page.find("Rollout of version 7: done since"), std::string::npos) << page;
}

}  // namespace
}  // namespace corvane
