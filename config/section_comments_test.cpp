// A configuration file that an administrator wrote notes into keeps them
// through every change the tool makes: each file of a table of commented
// files, loaded, changed one way and saved, must give exactly the file
// with that change made by hand, and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "archive/testing/test_files.h"
#include "config/section.h"
#include "config/testing/commented_files.h"
#include "config/value_list.h"

namespace corvane {
namespace {

using testing_files::Block;
using testing_files::FindLineHolding;
using testing_files::FindNodeLine;
using testing_files::JoinLines;
using testing_files::kCommentedFiles;
using testing_files::NodeBlock;
using testing_files::PlaceForNewChild;
using testing_files::ReadWholeFile;
using testing_files::ScratchDir;
using testing_files::SplitLines;
using testing_files::WriteWholeFile;

using Lines = std::vector<std::string>;

Section& Sites(Section& root) { return root.GetSection("REDIRLIST"); }
Section& Site(Section& root, const char* key) { return Sites(root).GetSection(key); }
Section& Mirror(Section& root, const char* site, const char* key) {
  return Site(root, site).GetSection(key);
}

// The line of the value `text` inside the node `name`, replaced by `line`.
void ReplaceIn(Lines& lines, const std::string& name, const std::string& text,
               const std::string& line) {
  const int at = FindLineHolding(lines, text, FindNodeLine(lines, name, '{'));
  ASSERT_GE(at, 0) << text;
  lines[at] = line;
}

void EraseBlock(Lines& lines, const std::string& name) {
  const Block block = NodeBlock(lines, name);
  ASSERT_GE(block.first, 0) << name;
  lines.erase(lines.begin() + block.first, lines.begin() + block.end + 1);
}

void InsertAt(Lines& lines, int at, const Lines& added) {
  lines.insert(lines.begin() + at, added.begin(), added.end());
}

// One kind of change: made in the loaded tree as the tool makes it, and
// made by hand in the lines of the file.
struct ChangeCase {
  const char* name;
  std::function<bool(Section& root)> make;
  std::function<void(Lines& lines)> byHand;
};

const ChangeCase kChanges[] = {
    {"NoChange", [](Section&) { return true; }, [](Lines&) {}},
    {"ValuesSetToWhatTheyHold",
     [](Section& root) {
       root.GetSection("MAIN").SetInt("Disable", 0);
       Site(root, "shop.test").SetInt("Disable", 0);
       Section& m2 = Mirror(root, "shop.test", "m2.shop.test");
       m2.SetInt("Disable", 0);
       m2.SetInt("Weight", 3);
       m2.SetName("m2.shop.test");
       return true;
     },
     [](Lines&) {}},
    {"LogFileChanged",
     [](Section& root) { return root.GetSection("MAIN").SetString("Log", "/srv/new.log") != 0; },
     [](Lines& lines) {
       ReplaceIn(lines, "MAIN", "(string)Log=", "    (string)Log=/srv/new.log\n");
     }},
    {"MirrorWeightChanged",
     [](Section& root) {
       return Mirror(root, "shop.test", "m1.shop.test|8080").SetInt("Weight", 7) != 0;
     },
     [](Lines& lines) {
       ReplaceIn(lines, "m1.shop.test|8080", "Weight=5", "            (int)Weight=7\n");
     }},
    {"MirrorDisabled",
     [](Section& root) { return Mirror(root, "shop.test", "m2.shop.test").SetInt("Disable", 1); },
     [](Lines& lines) {
       ReplaceIn(lines, "m2.shop.test", "Disable=", "            (int)Disable=1\n");
     }},
    {"SiteRenamed",
     [](Section& root) {
       Site(root, "shop.test").SetName("shop.example");
       return true;
     },
     [](Lines& lines) {
       const Block block = NodeBlock(lines, "shop.test");
       lines[FindNodeLine(lines, "shop.test", '{')] = "    { shop.example:\n";
       lines[block.end] = "    } shop.example;\n";
     }},
    {"MirrorRenamed",
     [](Section& root) {
       Mirror(root, "shop.test", "m2.shop.test").SetName("m3.shop.test");
       return true;
     },
     [](Lines& lines) {
       const Block block = NodeBlock(lines, "m2.shop.test");
       lines[FindNodeLine(lines, "m2.shop.test", '{')] = "        { m3.shop.test:\n";
       lines[block.end] = "        } m3.shop.test;\n";
     }},
    {"MirrorRemoved",
     [](Section& root) { return Site(root, "shop.test").RemoveByName("m1.shop.test|8080") != 0; },
     [](Lines& lines) { EraseBlock(lines, "m1.shop.test|8080"); }},
    {"FirstSiteRemoved", [](Section& root) { return Sites(root).RemoveByName("shop.test") != 0; },
     [](Lines& lines) { EraseBlock(lines, "shop.test"); }},
    {"LastSiteRemoved", [](Section& root) { return Sites(root).RemoveByName("docs.test") != 0; },
     [](Lines& lines) { EraseBlock(lines, "docs.test"); }},
    {"SiteAdded",
     [](Section& root) {
       Section* site = Sites(root).FindOrCreateSection("new.test");
       return site != nullptr && site->SetInt("Disable", 0) != 0;
     },
     [](Lines& lines) {
       InsertAt(lines, PlaceForNewChild(lines, "REDIRLIST"),
                {"    { new.test:\n", "        (int)Disable=0\n", "    } new.test;\n"});
     }},
    {"MirrorAdded",
     [](Section& root) {
       Section* mirror = Site(root, "shop.test").FindOrCreateSection("m9.shop.test");
       if (mirror == nullptr) return false;
       mirror->SetInt("Disable", 0);
       mirror->SetInt("Weight", 2);
       mirror->SetInt("Responding", 1);
       return true;
     },
     [](Lines& lines) {
       InsertAt(lines, PlaceForNewChild(lines, "shop.test"),
                {"        { m9.shop.test:\n", "            (int)Disable=0\n",
                 "            (int)Weight=2\n", "            (int)Responding=1\n",
                 "        } m9.shop.test;\n"});
     }},
    {"SitesMoved",
     [](Section& root) {
       Sites(root).Swap(1, 2);
       return true;
     },
     [](Lines& lines) {
       const Block shop = NodeBlock(lines, "shop.test");
       const Block docs = NodeBlock(lines, "docs.test");
       ASSERT_EQ(shop.end + 1, docs.first);
       std::rotate(lines.begin() + shop.first, lines.begin() + docs.first,
                   lines.begin() + docs.end + 1);
     }},
};

// The lines that differ between two files of as many lines, or -1.
int LinesChanged(const std::string& before, const std::string& after) {
  const Lines a = SplitLines(before);
  const Lines b = SplitLines(after);
  if (a.size() != b.size()) return -1;
  int changed = 0;
  for (std::size_t i = 0; i < a.size(); ++i) changed += a[i] != b[i] ? 1 : 0;
  return changed;
}

TEST(SectionComments, EveryChangeKeepsEveryNoteThatDoesNotBelongToWhatItRemoved) {
  ScratchDir dir;
  const std::string path = dir.File("corvane.cfg");
  for (const auto& file : kCommentedFiles) {
    for (const ChangeCase& change : kChanges) {
      SCOPED_TRACE(std::string(file.name) + " / " + change.name);
      WriteWholeFile(path, file.text);
      Section root(kBoundToFile, path.c_str(), 0);
      ASSERT_EQ(root.Load(), 1);
      ASSERT_EQ(root.IsReadWhole(), 1);
      ASSERT_TRUE(change.make(root));
      ASSERT_EQ(root.Save(), 1);

      Lines expected = SplitLines(file.text);
      change.byHand(expected);
      const std::string saved = ReadWholeFile(path);
      EXPECT_EQ(saved, JoinLines(expected));

      // What was saved reads back whole and saves again unchanged.
      Section again(kBoundToFile, path.c_str(), 0);
      ASSERT_EQ(again.Load(), 1);
      EXPECT_EQ(again.IsReadWhole(), 1);
      ASSERT_EQ(again.Save(), 1);
      EXPECT_EQ(ReadWholeFile(path), saved);
    }
  }
}

TEST(SectionComments, AChangeOfOneValueChangesOneLine) {
  ScratchDir dir;
  const std::string path = dir.File("corvane.cfg");
  const struct {
    const char* name;
    std::function<void(Section& root)> make;
    int lines;
  } kCases[] = {
      {"nothing", [](Section&) {}, 0},
      {"log file", [](Section& root) { root.GetSection("MAIN").SetString("Log", "/x.log"); }, 1},
      {"general switch", [](Section& root) { root.GetSection("MAIN").SetInt("Disable", 1); }, 1},
      {"site switch", [](Section& root) { Site(root, "docs.test").SetInt("Disable", 0); }, 1},
      {"mirror weight",
       [](Section& root) { Mirror(root, "docs.test", "mirror.docs.test").SetInt("Weight", 1); }, 1},
      {"mirror switch",
       [](Section& root) { Mirror(root, "shop.test", "m1.shop.test|8080").SetInt("Disable", 1); },
       1},
  };
  for (const auto& file : kCommentedFiles) {
    for (const auto& change : kCases) {
      SCOPED_TRACE(std::string(file.name) + " / " + change.name);
      WriteWholeFile(path, file.text);
      Section root(kBoundToFile, path.c_str(), 0);
      ASSERT_EQ(root.Load(), 1);
      change.make(root);
      ASSERT_EQ(root.Save(), 1);
      EXPECT_EQ(LinesChanged(file.text, ReadWholeFile(path)), change.lines);
    }
  }
}

// A copy of a tree (as the history keeps one) writes the notes as the tree
// it was copied from; a value changed back to what it held is written as
// the file held it.
TEST(SectionComments, ACopyAndAValueChangedBackKeepTheLinesAsRead) {
  ScratchDir dir;
  const std::string path = dir.File("corvane.cfg");
  for (const auto& file : kCommentedFiles) {
    SCOPED_TRACE(file.name);
    WriteWholeFile(path, file.text);
    Section root(kBoundToFile, path.c_str(), 0);
    ASSERT_EQ(root.Load(), 1);
    Section& m2 = Mirror(root, "shop.test", "m2.shop.test");
    m2.SetInt("Disable", 1);
    m2.SetInt("Disable", 0);
    Section copy(root);
    ASSERT_EQ(copy.Save(), 1);
    EXPECT_EQ(ReadWholeFile(path), file.text);
  }
}

// A number that does not fit its type is read as what it fits (the file
// reads in part); its line is then saved in the writer's form, which reads
// back whole, never as it stood.
TEST(SectionComments, ANumberThatDidNotFitIsSavedInTheWritersForm) {
  ScratchDir dir;
  const std::string path = dir.File("corvane.cfg");
  WriteWholeFile(path, "; a note\n(int)I=99999999999\n(int)J=007\n");
  Section first(kBoundToFile, path.c_str(), 0);
  ASSERT_EQ(first.Load(), 1);
  ASSERT_EQ(first.Save(), 1);
  EXPECT_EQ(ReadWholeFile(path), "; a note\n(int)I=2147483647\n(int)J=007\n");
  Section second(kBoundToFile, path.c_str(), 0);
  ASSERT_EQ(second.Load(), 1);
  EXPECT_EQ(second.IsReadWhole(), 1);
}

// Lines cut by a zero byte or ending in returns (found by fuzzing): the
// first save may write
// them otherwise, but what it writes reads back and saves as the same bytes.
TEST(SectionComments, LinesCutByAZeroByteSaveTheSameTwice) {
  ScratchDir dir;
  const std::string path = dir.File("corvane.cfg");
  // The zero bytes are part of the texts: each is taken to its full size.
  static const char kCutValue[] = "(double)Third=0.\r\0x\n(int)A=1\n";
  static const char kCutSection[] = "{ A:\r\0\n    (int)B=1\n} A;\r\0\n";
  const std::string files[] = {
      std::string("\r\0\n\n", 4),
      std::string(kCutValue, sizeof kCutValue - 1),
      std::string(kCutSection, sizeof kCutSection - 1),
      "\r\r\n",
      "; note\r\r\n(int)x=1\r\r\n{ A:\r\r\n} A;\r\r\n",
  };
  for (const std::string& file : files) {
    WriteWholeFile(path, file);
    Section first(kBoundToFile, path.c_str(), 0);
    ASSERT_EQ(first.Load(), 1);
    ASSERT_EQ(first.Save(), 1);
    const std::string saved = ReadWholeFile(path);
    Section second(kBoundToFile, path.c_str(), 0);
    ASSERT_EQ(second.Load(), 1);
    ASSERT_EQ(second.Save(), 1);
    EXPECT_EQ(ReadWholeFile(path), saved);
  }
}

// Files made by hand in every form the reader takes whole (indentation of
// any blanks, type tags in any letters, numbers in other forms, names of
// end lines and lists in other letters, notes anywhere, no line feed at
// the end), with values ahead of subsections as the writer keeps them:
// saved without a change, each gives back its very bytes.
TEST(SectionComments, FilesMadeByHandInEveryFormTheReaderTakesAreSavedAsTheyWere) {
  ScratchDir dir;
  const std::string path = dir.File("corvane.cfg");
  unsigned seed = 26;
  const auto next = [&seed](unsigned range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  const char* const kIndents[] = {"", "  ", "\t", " \t ", "        "};
  const char* const kNotes[] = {"; a note\n",        "\n",  "   \n",
                                "\t; after a tab\n", ";\n", "    ;; two marks\n"};
  const char* const kValues[] = {"(int)V%d=5\n",      "(INT)V%d=05\n",        "(int)V%d=0x1F\n",
                                 "(int64)V%d=+12\n",  "(string)V%d= text \n", "(String)V%d=a;b\n",
                                 "(double)V%d=1.5\n", "(float)V%d=2\n",       "(int)V%d[k]=1\n"};
  const char* const kBegins[] = {"{ N%d:\n", "{\tN%d:\n", "{   N%d:  after\n"};
  const char* const kEnds[] = {"} N%d;\n", "} n%d;\n", "}\tN%d;   \n", "} N%d; after\n"};
  char line[128];
  for (int file = 0; file < 150; ++file) {
    std::string text;
    int names = 0;
    // Notes, then values, then nodes on each level; `depth` levels deep.
    std::function<void(int)> level = [&](int depth) {
      const int values = static_cast<int>(next(4));
      for (int v = 0; v < values; ++v) {
        if (next(3) == 0) text += kNotes[next(6)];
        text += kIndents[next(5)];
        std::snprintf(line, sizeof line, kValues[next(9)], names);
        text += line;
        // A second value of the list, named in other letters.
        if (next(4) == 0) {
          std::snprintf(line, sizeof line, "    (int)v%d[x]=3\n", names);
          text += line;
        }
        ++names;
      }
      const int nodes = depth < 3 ? static_cast<int>(next(3)) : 0;
      for (int n = 0; n < nodes; ++n) {
        if (next(2) == 0) text += kNotes[next(6)];
        const int name = names++;
        text += kIndents[next(5)];
        std::snprintf(line, sizeof line, kBegins[next(3)], name);
        text += line;
        level(depth + 1);
        if (next(3) == 0) text += kNotes[next(6)];
        text += kIndents[next(5)];
        std::snprintf(line, sizeof line, kEnds[next(4)], name);
        text += line;
      }
    };
    level(0);
    if (next(2) == 0) text += kNotes[next(6)];
    if (next(4) == 0 && !text.empty() && text.back() == '\n') text.pop_back();
    SCOPED_TRACE(text);
    WriteWholeFile(path, text);
    Section root(kBoundToFile, path.c_str(), 0);
    ASSERT_EQ(root.Load(), 1);
    ASSERT_EQ(root.IsReadWhole(), 1);
    if (root.GetCount() == 0) continue;  // nothing to save: no save is made of it
    ASSERT_EQ(root.Save(), 1);
    ASSERT_EQ(ReadWholeFile(path), text);
  }
}

}  // namespace
}  // namespace corvane
