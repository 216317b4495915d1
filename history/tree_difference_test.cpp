/*
 * Checks CompareTrees and the two ways its changes are read: as the one line a SummarySink builds,
 * and change by change through small recording sinks. Configurations are written as text by the
 * helpers, parsed into trees and compared, and the result is matched against exact strings. The
 * wording of summaries and removals is thus fixed here: a change to a phrase, a separator or the
 * order of reports makes these tests fail.
 */
#include "history/tree_difference.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/placeholders.h"
#include "config/section.h"
#include "config/testing/config_files.h"
#include "history/version_tree.h"

namespace corvane {
namespace {

// The caller owns the tree. Null stands for text that could not be read, so each user tests for it
// before dereferencing.
std::unique_ptr<Section> Tree(const std::string& text) {
  return std::unique_ptr<Section>(
      ReadVersionTree(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

using testing_files::General;
using testing_files::IntLine;
using testing_files::StringLine;

std::string Site(const std::string& key, const std::string& inner = "") {
  return testing_files::Site(key, 0, inner);
}

// Swaps the last two arguments on the way: the helper takes the disabled flag before the weight,
// while here the weight comes first so that the flag can be left out.
std::string Mirror(const std::string& key, int weight, int disabled = 0) {
  return testing_files::MirrorWithoutResponding(key, disabled, weight);
}

// Puts the same general options before each site list, so that two results of this function differ
// in their sites alone.
std::string Sites(const std::string& inner) {
  return General(IntLine(1, "Disable", 0)) + testing_files::SiteList(inner);
}

// Answers "(unreadable)" when a text does not parse, so that a mistake in a case shows up as a
// wrong summary. The return copies the text into a std::string while `summary` still exists, since
// Text() hands out a plain pointer.
std::string Summary(const std::string& before, const std::string& after) {
  BuildConfigPlaceholders();
  auto a = Tree(before);
  auto b = Tree(after);
  if (a == nullptr || b == nullptr) return "(unreadable)";
  SummarySink summary;
  CompareTrees(*a, *b, &summary);
  return summary.Text();
}

TEST(TreeDifference, SummariesNameTheChangeInTheFilesOwnTerms) {
  const std::string shop = Site("shop.test", Mirror("m1|8080", 5) + Mirror("m2", 2));
  struct Case {
    std::string before;
    std::string after;
    std::string summary;
  };
  // The row with weight 5 to 3 also turns the mirror off, and both values are expected in one item
  // that names the mirror once, joined by a comma.
  const std::vector<Case> cases = {
      {Sites(""), Sites(""), "no change"},
      {Sites(""), Sites(Site("a.test")), "site a.test added"},
      {Sites(shop), Sites(""), "site shop.test removed with its 2 mirrors"},
      {Sites(""), Sites(shop), "site shop.test added with 2 mirrors"},
      // The same place with the same mirrors: renamed.
      {Sites(Site("a.test") + shop),
       Sites(Site("a.test") + Site("shop.test|81", Mirror("m1|8080", 5) + Mirror("m2", 2))),
       "site shop.test renamed to shop.test|81"},
      {Sites(shop), Sites(Site("SHOP.test", Mirror("m1|8080", 5) + Mirror("m2", 2))),
       "site shop.test renamed to SHOP.test"},
      {Sites(shop), Sites(Site("shop.test", Mirror("m1|8080", 3, 1) + Mirror("m2", 2))),
       "mirror m1|8080 of shop.test: disabled, weight 5 to 3"},
      {Sites(shop), Sites(Site("shop.test", Mirror("m9", 5) + Mirror("m2", 2))),
       "mirror m1|8080 of shop.test renamed to m9"},
      {Sites(shop), Sites(Site("shop.test", Mirror("m2", 2))),
       "mirror m1|8080 of shop.test removed"},
      {General(IntLine(1, "Disable", 0)),
       General(IntLine(1, "Disable", 1) + StringLine(1, "Log", "/var/log/x")),
       "general options: disabled, log file changed"},
      // Entries the tool does not edit count too.
      {Sites(""), Sites("") + "{ EXTRA:\n    (int)Depth=1\n} EXTRA;\n", "section EXTRA added"},
      {"{ EXTRA:\n    (int)Depth=1\n} EXTRA;\n", "{ EXTRA:\n    (int)Depth=2\n} EXTRA;\n",
       "EXTRA: Depth 1 to 2"},
      // An empty text is no value in the file.
      {General(), General(StringLine(1, "Log", "")), "no change"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Summary(c.before, c.after), c.summary) << c.after;
  }
}

TEST(TreeDifference, ALongSummaryIsCutWithTheCountOfTheRest) {
  std::string many;
  // Each item takes about 30 characters, so 200 of them come to over 6000, far beyond the 1000 of
  // kCapacity.
  for (int i = 0; i < 200; ++i) many += Site("site" + std::to_string(i) + ".example.test");
  const std::string summary = Summary(Sites(""), Sites(many));
  // The closing count may run past kCapacity, for which the sink's buffer has 64 spare bytes; the
  // test allows 40 of them.
  EXPECT_LE(summary.size(), SummarySink::kCapacity + 40);
  // Searching backwards from position 0 can match at the very start alone, so this tests the
  // prefix: what is kept is the beginning, in the order of the new tree.
  EXPECT_EQ(summary.rfind("site site0.example.test added; site site1.example.test added", 0), 0u);
  EXPECT_NE(summary.find(" more changes"), std::string::npos) << summary;
}

// Records the changes as "subject kind: old -> new".
class Recorder : public ChangeSink {
 public:
  // Copies the texts into strings at once, because those of a Change are borrowed for this call
  // alone. The kind is written as its number in the enum, 5 being kValueChanged.
  void Take(const Change& change) override {
    lines.push_back(std::string(change.name) + " " + std::to_string(static_cast<int>(change.kind)) +
                    " " + change.value + ": " + change.oldText + " -> " + change.newText);
  }
  std::vector<std::string> lines;
};

TEST(TreeDifference, ValuesOfEveryKindAreComparedAsText) {
  BuildConfigPlaceholders();
  // S is the same on both sides and must not be reported, which leaves two changes among three
  // values. The new L of 10000000000 does not fit in 32 bits, so narrowing it anywhere would show.
  auto before = Tree("{ X:\n    (double)D=1.5\n    (string)S=a\n    (int64)L=1\n} X;\n");
  auto after = Tree("{ X:\n    (double)D=2.5\n    (string)S=a\n    (int64)L=10000000000\n} X;\n");
  ASSERT_NE(before, nullptr);
  ASSERT_NE(after, nullptr);
  Recorder recorder;
  EXPECT_EQ(CompareTrees(*before, *after, &recorder), 2);
  EXPECT_EQ(recorder.lines,
            (std::vector<std::string>{"X 5 D: 1.5 -> 2.5", "X 5 L: 1 -> 10000000000"}));
}

// Records what each removal says went.
class RemovalRecorder : public ChangeSink {
 public:
  void Take(const Change& change) override {
    if (change.kind == ChangeKind::kRemoved) {
      lines.push_back(std::string(change.name) + ": " + change.contents);
    }
  }
  std::vector<std::string> lines;
};

TEST(TreeDifference, ARemovalNamesEachMirrorWithItsPortWeightAndStateAndTheSitesValues) {
  BuildConfigPlaceholders();
  // The port comes from the key: m1|8080/x names 8080 before a further part, while m2 names none
  // and is expected at port 80.
  const std::string shop = Site("shop.test", Mirror("m1|8080/x", 5) + Mirror("m2", 2, 1));
  const std::string noted =
      "    { noted.test|81:\n        (int)Disable=1\n        (string)Note=by hand\n"
      "    } noted.test|81;\n";
  // In the second row the site stays and loses m2, so the mirror is reported by itself. When a
  // whole site goes, its mirrors are told within the site's line and get no removals of their own.
  const struct {
    std::string before;
    std::string after;
    std::vector<std::string> removals;
  } kCases[] = {
      {Sites(shop),
       Sites(""),
       {"shop.test: enabled; mirror m1|8080/x: port 8080, weight 5, enabled; "
        "mirror m2: port 80, weight 2, disabled"}},
      {Sites(shop),
       Sites(Site("shop.test", Mirror("m1|8080/x", 5))),
       {"m2: port 80, weight 2, disabled"}},
      {Sites(Site("a.test") + noted),
       Sites(""),
       {"a.test: enabled; no mirrors", "noted.test|81: disabled, Note by hand; no mirrors"}},
      // What is not a site or a mirror is named by its path alone.
      {Sites("") + "{ EXTRA:\n} EXTRA;\n", Sites(""), {"EXTRA: "}},
  };
  for (const auto& c : kCases) {
    auto before = Tree(c.before);
    auto after = Tree(c.after);
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    RemovalRecorder recorder;
    CompareTrees(*before, *after, &recorder);
    EXPECT_EQ(recorder.lines, c.removals) << c.before;
  }
}

}  // namespace
}  // namespace corvane
