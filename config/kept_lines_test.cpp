// A subsection whose lines are kept as text until it is looked at must be
// indistinguishable from one read into objects: the same tree, the same
// report of what was passed over, the same file when saved, whatever the
// lines hold and whatever is done with the tree afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "archive/testing/stub_archive.h"
#include "archive/testing/test_files.h"
#include "archive/text_archive.h"
#include "config/kept_lines.h"
#include "config/placeholders.h"
#include "config/section.h"
#include "config/testing/test_archives.h"
#include "config/testing/config_files.h"
#include "config/value.h"
#include "config/value_list.h"
#include "object/comparator.h"

namespace corvane {
namespace {

using testing_files::ReadWholeFile;
using testing_files::ScratchDir;
using testing_files::WriteWholeFile;

using testing_files::General;
using testing_files::IntLine;
using testing_files::SectionText;
using testing_files::Site;
using testing_files::SiteList;
using testing_files::StringLine;
using testing_files::WeightOnlyMirror;

// Reads a file through a text archive without being one, so that the
// section reads every line into objects: the reference for kept lines.
class ForwardingReader : public testing_archives::InertArchive {
 public:
  explicit ForwardingReader(const char* path) : InertArchive("forward"), text_(path, 0) {}
  int IsOpen() override { return text_.IsOpen(); }
  int NextToken() override { return text_.NextToken(); }
  const char* CurrentName(const char** keyOut) override { return text_.CurrentName(keyOut); }
  int CurrentInt() override { return text_.CurrentInt(); }
  float CurrentFloat() override { return text_.CurrentFloat(); }
  const char* CurrentString() override { return text_.CurrentString(); }
  double CurrentDouble() override { return text_.CurrentDouble(); }
  std::int64_t CurrentInt64() override { return text_.CurrentInt64(); }
  const char* CurrentLine() override { return text_.CurrentLine(); }
  int CountArrayItems() override { return text_.CountArrayItems(); }
  int ReadArrayBytes(unsigned char* b, int c) override { return text_.ReadArrayBytes(b, c); }
  int ReadBytes(unsigned char* b, int c) override { return text_.ReadBytes(b, c); }
  int ReadLine() override { return text_.ReadLine(); }
  int SkipNode() override { return text_.SkipNode(); }
  int CurrentLineNumber() override { return text_.CurrentLineNumber(); }

 private:
  TextArchive text_;
};

// Everything a tree holds, slot by slot, as text; looking builds it all.
std::string Dump(const Node& node, const std::string& indent = "") {
  std::string out;
  for (int i = 1; i <= node.GetCount(); ++i) {
    const NamedObject* child = node.GetAt(i);
    if (child == nullptr) {
      out += indent + "(empty)\n";
      continue;
    }
    const char* name = child->GetName() != nullptr ? child->GetName() : "(none)";
    const Value* value = dynamic_cast<const Value*>(child);
    if (value != nullptr) {
      out += indent + "value " + name + " kind " +
             std::to_string(static_cast<int>(value->GetKind())) + " = " +
             std::to_string(value->GetInt64()) + " " + value->GetString() + "\n";
      continue;
    }
    const Group* group = dynamic_cast<const Group*>(child);
    out += indent + (group != nullptr && group->IsValueList() ? "list " : "section ") + name + "\n";
    out += Dump(*static_cast<const Node*>(child), indent + "  ");
  }
  return out;
}

std::string ReportOf(const ReadReport& report) {
  std::string out = std::to_string(report.count) + ":";
  for (int i = 0; i < report.count && i < ReadReport::kKept; ++i) {
    out += " " + std::to_string(report.first[i].line) + "/" +
           std::to_string(static_cast<int>(report.first[i].problem));
  }
  return out;
}

// One file read both ways: `kept` by Load, which may keep subsections as
// lines, `read` through ForwardingReader, which reads every line into
// objects. Each is bound to a file of its own, which Save replaces.
struct BothWays {
  ScratchDir dir;
  std::string keptPath = dir.File("kept.cfg");
  std::string readPath = dir.File("read.cfg");
  Section kept{kBoundToFile, keptPath.c_str(), 0};
  Section read{kBoundToFile, readPath.c_str(), 0};
  ReadReport keptReport;

  explicit BothWays(const std::string& content) {
    WriteWholeFile(keptPath, content);
    WriteWholeFile(readPath, content);
    kept.LoadReporting(&keptReport);
    ForwardingReader reader(readPath.c_str());
    read.ReadFrom(&reader);
  }
  // Saves both; the two files, which must be equal.
  std::string SaveKept() {
    kept.Save();
    return ReadWholeFile(keptPath);
  }
  std::string SaveRead() {
    read.Save();
    return ReadWholeFile(readPath);
  }
};

// A site list of two sites; the first one's contents are `body`.
std::string SiteFile(const std::string& body) {
  return General(IntLine(1, "Disable", 0)) +
         SectionText(0, "LIST",
                     SectionText(1, "www.one.test", body) +
                         Site("www.two.test|8080", 1, WeightOnlyMirror("m.two.test", 5)));
}

struct BodyCase {
  const char* what;
  std::string body;
};

// Bodies of a subsection: in the writer's form, and every way of leaving it.
const std::vector<BodyCase>& Bodies() {
  static const std::vector<BodyCase> cases = {
      {"the writer's form",
       "        (int)Disable=0\n        (string)Note=a ; b = c\t \n        "
       "(int64)Big=-123456789012345678\n"
       "        { m1.one.test:\n            (int)Weight=-7\n        } m1.one.test;\n"
       "        { m2.one.test|8080:\n        } m2.one.test|8080;\n"},
      {"nothing at all", ""},
      {"a subsection without end line in the file", "        { m:\n            (int)W=1\n"},
      {"a value after a subsection", "        { m:\n        } m;\n        (int)W=1\n"},
      {"a list twice", "        (int)W=1\n        (int)W=2\n"},
      {"a list twice, in another case", "        (int)W=1\n        (int)w=2\n"},
      {"subsections of one name",
       "        { m:\n        } m;\n        { M:\n            (int)W=1\n        } M;\n"},
      {"a list and a subsection of one name", "        (int)m=1\n        { M:\n        } M;\n"},
      {"keyed values", "        (int)P[k]=1\n        (int)P[j]=2\n        (int)P[k]=3\n"},
      {"a type in capitals", "        (INT)W=1\n"},
      {"numbers not in their shortest form",
       "        (int)A=007\n        (int)B=-0\n        (int)C=+5\n        (int)D=0x10\n        "
       "(int)E=5 \n"},
      {"numbers too long for their kind",
       "        (int)A=2147483648\n        (int64)B=9223372036854775808\n"},
      {"numbers long but fitting",
       "        (int)A=1000000000\n        (int64)B=1234567890123456789\n"},
      {"not a number", "        (int)A=x\n        (int64)B=\n"},
      {"an empty string", "        (string)Log=\n"},
      {"floats and doubles", "        (float)F=1.500000\n        (double)D=1E+300\n"},
      {"a byte array", "        [ B:\n        0\n        FF\n        ] B;\n"},
      {"a comment and a blank line", "        ; note\n\n        (int)W=1\n"},
      {"comments before a subsection, at the end of one and of the site",
       "        (int)Disable=0\n\t; before m\n        { m:\n            (int)W=1\n"
       "            ; at the end of m\n        } m;\n  \t \n        ; at the end of the site\n"},
      {"a comment with a carriage return", "        ; note\r\n        (int)W=1\n"},
      {"indented with a tab", "\t(int)W=1\n"},
      {"indented too little", "       (int)W=1\n"},
      {"indented too much", "         (int)W=1\n"},
      {"a subsection's end indented as its contents",
       "        { m:\n            (int)W=1\n            } m;\n"},
      {"an end line in another case", "        { m:\n        } M;\n"},
      {"an end line with more after it", "        { m:\n        } m; x\n"},
      {"a begin line with more after it", "        { m: x\n        } m;\n"},
      {"a begin line with two blanks", "        {  m:\n        } m;\n"},
      {"a carriage return before a line feed", "        (int)W=1\r\n"},
      {"a carriage return inside a text", "        (string)T=a\rb\n"},
      {"a zero byte inside a line", std::string("        (string)T=a\0b\n", 22)},
      {"an over-long line", "        (string)T=" + std::string(1100, 'x') + "\n"},
      {"a text longer than a value may be", "        (string)T=" + std::string(600, 'x') + "\n"},
      {"a name longer than a name may be", "        (int)" + std::string(300, 'n') + "=1\n"},
      {"a line the format does not know", "        hello\n"},
      {"a stray end of another node", "        } LIST;\n"},
  };
  return cases;
}

TEST(KeptLines, SubsectionsReadTheSameWhetherKeptOrNot) {
  for (const BodyCase& c : Bodies()) {
    SCOPED_TRACE(c.what);
    BothWays both(SiteFile(c.body));
    EXPECT_EQ(both.kept.IsReadWhole(), both.read.IsReadWhole());
    // Saved untouched, then once more after everything was looked at.
    const std::string saved = both.SaveKept();
    EXPECT_EQ(saved, both.SaveRead());
    EXPECT_EQ(Dump(both.kept), Dump(both.read));
    EXPECT_EQ(both.SaveKept(), saved);
  }
}

TEST(KeptLines, AFileInTheWritersFormIsSavedByteForByte) {
  std::string sites;
  for (int i = 0; i < 50; ++i) {
    const std::string site = "www.site" + std::to_string(i) + ".test";
    sites += Site(
        site, 0, SectionText(2, "m." + site, IntLine(3, "Weight", i) + StringLine(3, "Note", "x")));
  }
  const std::string file = General(IntLine(1, "Disable", 0)) + SiteList(sites);
  BothWays both(file);
  EXPECT_EQ(both.kept.IsReadWhole(), 1);
  EXPECT_EQ(both.SaveKept(), file);
}

TEST(KeptLines, NoTreeIsSavedOnceKeptLinesWereLost) {
  // Only memory running out loses kept lines; the save that would write
  // the poorer tree over the file must fail. In a child process: the mark
  // lasts as long as the process.
  const std::string file = SiteFile("        (int)Disable=0\n");
  EXPECT_EXIT(
      {
        BothWays both(file);
        NoteKeptLinesLost();
        both.kept.SetInt("Extra", 1);
        const bool refused = both.kept.Save() == 0 && ReadWholeFile(both.keptPath) == file;
        std::exit(refused ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A file of `sites` sites of one mirror each, every line kept.
std::string ManySites(int sites) {
  std::string list;
  for (int i = 0; i < sites; ++i) {
    const std::string site = "www.site" + std::to_string(i) + ".test";
    list += Site(site, 0, WeightOnlyMirror("m." + site, 1));
  }
  return SectionText(0, "LIST", list);
}

// Loads `path` after dating it back a day, so that an edit made now is
// told by its modification time whatever the clock's grain.
void LoadDatedBack(Section* section, const std::string& path) {
  const timespec times[2] = {{time(nullptr) - 86400, 0}, {time(nullptr) - 86400, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  ASSERT_EQ(section->Load(), 1);
}

TEST(KeptLines, AFileEditedInPlaceSinceItWasReadIsNotSavedOver) {
  // Kept lines are written as the file holds them; an editor that rewrote
  // the file in place meanwhile would have them mixed with its own. The
  // save fails and the edit stays, for the same length and for another.
  const std::string file = ManySites(20);
  const std::string sameLength = std::string(file).replace(file.find("Weight=1"), 8, "Weight=2");
  for (const std::string& edit : {sameLength, file + "; a comment\n"}) {
    ScratchDir dir;
    const std::string path = dir.File("site.cfg");
    WriteWholeFile(path, file);
    Section root(kBoundToFile, path.c_str(), 0);
    LoadDatedBack(&root, path);
    std::FILE* inPlace = std::fopen(path.c_str(), "r+");
    ASSERT_NE(inPlace, nullptr);
    std::fwrite(edit.data(), 1, edit.size(), inPlace);
    std::fclose(inPlace);
    root.SetInt("Extra", 1);
    ReplaceProblem problem = ReplaceProblem::kNone;
    EXPECT_EQ(root.SaveReporting(&problem), 0);
    EXPECT_EQ(problem, ReplaceProblem::kEditedMeanwhile);
    EXPECT_EQ(ReadWholeFile(path), edit);
  }
}

TEST(KeptLines, AFileCutShortUnderItsKeptLinesLosesThemWithoutEndingTheProcess) {
  // A site kept past the end of a file cut short in place reads as lost
  // instead of ending the process with a bus error, and no tree is saved
  // over what the file now holds. In a child process: the mark lasts as
  // long as the process.
  const std::string file = ManySites(400);
  EXPECT_EXIT(
      {
        ScratchDir dir;
        const std::string path = dir.File("site.cfg");
        WriteWholeFile(path, file);
        Section root(kBoundToFile, path.c_str(), 0);
        root.Load();
        const bool readWhole = root.IsReadWhole() == 1;
        if (truncate(path.c_str(), 100) != 0) std::exit(2);
        Section& list = root.GetSection("LIST");
        Section& last = list.GetSectionAt(list.GetCount());
        const bool lost = last.GetCount() == 0 && KeptLinesWereLost();
        const bool refused = root.Save() == 0 && ReadWholeFile(path) == file.substr(0, 100);
        std::exit(readWhole && lost && refused ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(KeptLines, LinesReadPastTheFileAsMappedAreNotKept) {
  // The file is mapped when its first site is kept. A site that an edit in
  // place completes afterwards, and that the reader then takes from its
  // next block, has no place in the mapping: it is read the ordinary way.
  std::string sites;
  for (int i = 0; sites.size() < 70 * 1024; ++i) {
    const std::string site = "s" + std::to_string(i);
    sites += SectionText(1, site, IntLine(2, "W", i));
  }
  const std::string file = SectionText(0, "LIST", sites);
  // Cut inside a site that starts in the reader's second block.
  const std::size_t cut = file.find("(int)W", 64 * 1024 + 100) + 3;
  ScratchDir dir;
  const std::string path = dir.File("site.cfg");
  WriteWholeFile(path, file.substr(0, cut));
  TextArchive archive(path.c_str(), 0);
  LineKeeper keeper;
  int kept = 0;
  int read = 0;
  bool appended = false;
  while (archive.ReadLine() != 0) {
    if (archive.NextToken() != TokenNodeBegin || archive.Depth() != 2) continue;
    KeptSource* source = nullptr;
    std::size_t length = 0;
    const char* lines = keeper.Take(&archive, 2, &source, &length);
    if (lines == nullptr) {
      ++read;
      continue;
    }
    ++kept;
    EXPECT_LE(lines + length, source->Bytes() + source->Size());
    source->Drop();
    if (!appended) {
      std::FILE* rest = std::fopen(path.c_str(), "a");
      ASSERT_NE(rest, nullptr);
      std::fputs(file.c_str() + cut, rest);
      std::fclose(rest);
      appended = true;
    }
  }
  EXPECT_GT(kept, 1000);
  EXPECT_GE(read, 1);
}

TEST(KeptLines, SitesAcrossTheReadersBlocksReadTheSame) {
  // The reader takes the file in blocks of 64 KiB. Shifting the sites by
  // one byte a time puts every kind of line of a site, kept or not, across
  // a block's end once.
  std::string sites;
  for (int i = 0; sites.size() < 70 * 1024; ++i) {
    const std::string site = "s" + std::to_string(i);
    sites += "    { " + site + ":\n        (int)W=" + std::to_string(i) + "\n" +
             (i % 5 == 4 ? "        ; not kept\n" : "") + "        { m:\n        } m;\n    } " +
             site + ";\n";
  }
  for (int shift = 0; shift < 90; ++shift) {
    SCOPED_TRACE(shift);
    const std::string file = ";" + std::string(shift, '-') + "\n{ LIST:\n" + sites + "} LIST;\n";
    BothWays both(file);
    EXPECT_EQ(both.kept.IsReadWhole(), 1);
    EXPECT_EQ(both.SaveKept(), both.SaveRead());
    EXPECT_EQ(Dump(both.kept), Dump(both.read));
  }
}

TEST(KeptLines, ProblemsInsideASubsectionAreReportedWithTheirLines) {
  struct ReportCase {
    const char* what;
    std::string body;
    ReadReport expected;
  };
  // The body starts on line 6 of SiteFile.
  const ReportCase cases[] = {
      {"a number too large",
       "        (int)W=1\n        (int)X=2147483648\n",
       {1, {{7, LineProblem::kBadNumber}}}},
      {"not a number",
       "        (int)W=1\n        (int)X=y\n",
       {1, {{7, LineProblem::kNotUnderstood}}}},
      {"a duplicate key",
       "        (int)P[k]=1\n        (int)P[k]=2\n",
       {1, {{7, LineProblem::kDuplicate}}}},
      {"a line the format does not know",
       "        { m:\n            hello\n        } m;\n",
       {1, {{7, LineProblem::kNotUnderstood}}}},
      {"a zero byte",
       std::string("        (int)W=1\n        (int)X=1\0\n", 35),
       {1, {{7, LineProblem::kZeroByte}}}},
      {"a name taken by a list",
       "        (int)m=1\n        { m:\n        } m;\n",
       {1, {{7, LineProblem::kNameTaken}}}},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.what);
    BothWays both(SiteFile(c.body));
    EXPECT_EQ(both.kept.IsReadWhole(), 0);
    EXPECT_EQ(ReportOf(both.keptReport), ReportOf(c.expected));
  }
}

// What may be done to a tree of kept subsections; each must act as on a
// tree read into objects.
struct Change {
  const char* what;
  void (*apply)(Section& root);
};

Section& ListOf(Section& root) { return root.GetSection("LIST"); }

const Change kChanges[] = {
    {"nothing", [](Section&) {}},
    {"a site renamed",
     [](Section& r) { ListOf(r).GetSection("www.one.test").SetName("www.new.test"); }},
    {"a site removed", [](Section& r) { ListOf(r).RemoveByName("www.two.test|8080"); }},
    {"a value of a site changed",
     [](Section& r) { ListOf(r).GetSection("WWW.ONE.TEST").SetInt("Disable", 9); }},
    {"a value added to a mirror",
     [](Section& r) {
       ListOf(r).GetSection("www.two.test|8080").GetSection("m.two.test").AddInt("New", 1, nullptr);
     }},
    {"a site moved to the top level",
     [](Section& r) {
       NamedObject* site = ListOf(r).DetachByName("www.one.test", nullptr);
       if (r.Add(site) == 0) delete site;
     }},
    {"a site moved one level deeper",
     [](Section& r) {
       NamedObject* site = ListOf(r).DetachByName("www.one.test", nullptr);
       if (ListOf(r).GetSection("www.two.test|8080").Add(site) == 0) delete site;
     }},
    {"a site cloned under another name",
     [](Section& r) {
       Section* copy = ListOf(r).GetSection("www.two.test|8080").Clone();
       copy->SetName("www.copy.test");
       if (ListOf(r).Add(copy) == 0) delete copy;
     }},
    {"the list copied, filtered by nothing",
     [](Section& r) {
       Section* copy = ListOf(r).CopyFiltered(nullptr);
       copy->SetName("COPY");
       if (r.Add(copy) == 0) delete copy;
     }},
    {"the sites sorted by name, descending", [](Section& r) { ListOf(r).Sort(nullptr, 1); }},
    {"a site's slots compacted after a removal",
     [](Section& r) {
       Section& site = ListOf(r).GetSection("www.two.test|8080");
       site.RemoveByName("Disable");
       site.Compact();
     }},
    {"a site written on its own to another archive",
     [](Section& r) {
       testing_archives::RecordingArchive recorder;
       ListOf(r).GetSection("www.two.test|8080").WriteTo(&recorder);
       r.AddString("Recorded", std::to_string(recorder.lines.size()).c_str(), nullptr);
     }},
};

TEST(KeptLines, ChangesActOnKeptSubsectionsAsOnReadOnes) {
  // A body kept as lines, an empty one, two read into objects, and one
  // kept with comments among its lines; in each, both sites are there to
  // be changed.
  const std::vector<BodyCase>& bodies = Bodies();
  ASSERT_EQ(std::string(bodies[18].what).rfind("comments before a subsection", 0), 0u);
  for (const BodyCase* body : {&bodies[0], &bodies[1], &bodies[3], &bodies[8], &bodies[18]}) {
    for (const Change& change : kChanges) {
      SCOPED_TRACE(std::string(body->what) + " / " + change.what);
      BothWays both(SiteFile(body->body));
      change.apply(both.kept);
      change.apply(both.read);
      EXPECT_EQ(both.SaveKept(), both.SaveRead());
      EXPECT_EQ(Dump(both.kept), Dump(both.read));
      EXPECT_EQ(EmptySection().GetCount(), 0) << "a change reached the shared placeholder";
    }
  }
}

TEST(KeptLines, ASubsectionReadAgainOverAKeptOneAddsToIt) {
  // The second node of the same name adds to the first, kept or not.
  const std::string file =
      SiteFile("        (int)A=1\n") +
      "{ LIST:\n    { WWW.ONE.TEST:\n        (int)B=2\n    } WWW.ONE.TEST;\n} LIST;\n";
  BothWays both(file);
  EXPECT_EQ(Dump(both.kept), Dump(both.read));
  EXPECT_EQ(both.SaveKept(), both.SaveRead());
}

}  // namespace
}  // namespace corvane
