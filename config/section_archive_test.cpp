// Reading and writing a section tree through the abstract Archive, with a
// recording writer and a scripted reader standing in for the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/placeholders.h"
#include "config/section.h"
#include "config/testing/test_archives.h"

namespace corvane {
namespace {

using namespace testing_archives;
using Lines = std::vector<std::string>;

// Levels of sections below `section`, following the first subsection.
int DepthBelow(const Section& section) {
  // Walks down in a loop, not by recursion, so a very deep tree costs no stack. A section without
  // subsections gives 0.
  int depth = 0;
  const Section* s = &section;
  while (true) {
    const Section* next = nullptr;
    // Slots count from 1 and hold value lists as well as subsections, so a slot whose section
    // answers null is passed over. The search ends at the first real subsection.
    for (int i = 1; i <= s->GetCount() && next == nullptr; ++i) {
      if (s->GetSectionAt(i).IsNull() == 0) next = &s->GetSectionAt(i);
    }
    if (next == nullptr) return depth;
    s = next;
    ++depth;
  }
}

// X is added between A and B, yet its line comes first, while A and B keep their own order. The
// root gives no begin or end line of its own: its contents are written, not its name.
TEST(SectionWriteTo, ValueListsComeBeforeSubsections) {
  Section root(kBoundToFile, "/never/written", 0);
  root.AddSection("A");
  root.SetInt("X", 1);
  root.AddSection("B");
  root.GetSection("A").SetString("name", "a");
  RecordingArchive archive;
  EXPECT_EQ(root.WriteTo(&archive), 1);
  EXPECT_EQ(archive.lines, (Lines{"int X=1", "begin A", "string name=a", "end", "begin B", "end"}));
}

// Marked and the unnamed section hold values, so a writer that entered either would leave a
// "hidden" line. Kept has no contents and still gives its begin and end, whereas the value list
// Empty gives nothing.
TEST(SectionWriteTo, LeavesOutUnnamedAndNullSubsectionsAndEmptySlots) {
  Section root("root");
  root.FindOrCreateSection(nullptr)->SetInt("hidden", 1);
  root.AddSection("Marked");
  root.GetSection("Marked").SetInt("hidden", 2);
  root.GetSection("Marked").MarkNull();
  root.SetInt("Gone", 3);
  root.RemoveByName("Gone");
  root.FindOrCreateValueList("Empty");
  root.FindOrCreateValueList(nullptr)->SetInt(4);
  root.AddSection("Kept");
  RecordingArchive archive;
  root.WriteTo(&archive);
  EXPECT_EQ(archive.lines, (Lines{"begin Kept", "end"}));
}

TEST(SectionWriteTo, RefusedNodeWritesNothingOfItsSubtree) {
  Section root("root");
  // AddSection answers the section it was called on, so the chain makes three siblings under the
  // root, not a nest.
  root.AddSection("Good").AddSection("Bad:name").AddSection("After");
  root.GetSection("Good").SetInt("a", 1);
  Section& bad = root.GetSection("Bad:name");
  bad.SetInt("b", 2);
  bad.AddSection("Inner");
  bad.GetSection("Inner").SetInt("c", 3);
  RecordingArchive archive;
  // Inner is not refused itself. Its absence from the lines shows that the writer does not go
  // below a refused node.
  archive.refuseNodes.insert("Bad:name");
  // A refused node does not make the write fail: the answer is still 1, and After is written.
  EXPECT_EQ(root.WriteTo(&archive), 1);
  EXPECT_EQ(archive.lines, (Lines{"begin Good", "int a=1", "end", "begin After", "end"}));
  EXPECT_EQ(archive.openNodes, 0);
}

TEST(SectionWriteTo, NullOrClosedArchiveAnswersZero) {
  Section root("root");
  root.SetInt("X", 1);
  EXPECT_EQ(root.WriteTo(nullptr), 0);
  RecordingArchive closed;
  // The root holds X, so a write that ignored the closed state would leave a line.
  closed.open = 0;
  EXPECT_EQ(root.WriteTo(&closed), 0);
  EXPECT_TRUE(closed.lines.empty());
}

TEST(SectionWriteTo, StopsAtTheDepthThatCanBeReadBack) {
  Section root("root");
  Section* s = &root;
  // The tree in memory may go deeper than the limit, here by five levels. The value "deep" sits at
  // the bottom, beyond what is written.
  for (int i = 0; i < Section::kMaxDepth + 5; ++i) s = s->FindOrCreateSection("n");
  s->SetInt("deep", 1);
  RecordingArchive archive;
  root.WriteTo(&archive);
  int begins = 0;
  for (const std::string& line : archive.lines) begins += line == "begin n";
  // The chain has one node on each level, so the count of begin lines is the depth written. The
  // nodes begun must still be ended where the cut falls.
  EXPECT_EQ(begins, Section::kMaxDepth);
  EXPECT_EQ(archive.openNodes, 0);
}

TEST(SectionReadFrom, BuildsTheTreeFromTheLines) {
  ScriptedArchive archive({
      IntLine("Top", 1),
      NodeBegin("MAIN"),
      IntLine("Port", 80),
      IntLine("Port", 81),
      KeyedInt("Key", "a", 1),
      KeyedInt("Key", "A", 2),
      StringLine("Host", "example"),
      DoubleLine("D", 0.5),
      FloatLine("F", 1.5f),
      Int64Line("L", -7),
      NodeBegin("Sub"),
      NodeEnd("Sub"),
      NodeEnd("MAIN"),
      NodeBegin("main"),  // the same section again: contents merge
      IntLine("Extra", 3),
      NodeEnd("main"),
  });
  Section root("root");
  EXPECT_EQ(root.ReadFrom(&archive), 1);
  EXPECT_EQ(root.GetValueList("Top").GetInt(), 1);
  Section& main = root.GetSection("MAIN");
  ASSERT_EQ(main.IsNull(), 0);
  // Port comes twice without a key, so both values stay, and GetInt answers the first, 80.
  EXPECT_EQ(main.GetValueList("Port").GetCount(), 2);
  EXPECT_EQ(main.GetValueList("Port").GetInt(), 80);
  // The keys "a" and "A" are the same key. The first value, 1, stays and the later 2 is dropped.
  EXPECT_EQ(main.GetValueList("Key").GetCount(), 1);
  EXPECT_EQ(main.GetValueList("Key").FindValue("a").GetInt(), 1);
  EXPECT_STREQ(main.GetValueList("Host").GetString(), "example");
  EXPECT_EQ(main.GetValueList("D").GetDouble(), 0.5);
  EXPECT_EQ(main.GetValueList("F").GetFloat(), 1.5f);
  EXPECT_EQ(main.GetValueList("L").GetInt64(), -7);
  EXPECT_EQ(main.GetSection("Sub").IsNull(), 0);
  EXPECT_EQ(main.GetValueList("Extra").GetInt(), 3);
  // The two are Top and MAIN. The node "main" differs in case alone, so it made no third entry.
  EXPECT_EQ(root.GetCount(), 2);
}

TEST(SectionReadFrom, ArraysBecomeBytesValues) {
  ScriptedArchive archive({
      ArrayBegin("Blob"),
      OtherLine(1),
      OtherLine(2),
      OtherLine(255),
      ArrayEnd(),
      ArrayBegin("Nothing"),
      ArrayEnd(),
      IntLine("After", 1),
  });
  Section root("root");
  root.ReadFrom(&archive);
  ValueList& blob = root.GetValueList("Blob");
  // Asserted, because the checks below index the bytes up to 2.
  ASSERT_EQ(blob.GetBytesLength(), 3);
  EXPECT_EQ(blob.GetBytes()[0], 1);
  EXPECT_EQ(blob.GetBytes()[2], 255);
  EXPECT_NE(root.GetValueList("Nothing").IsNull(), 0);  // an empty array gives nothing
  EXPECT_EQ(root.GetValueList("After").GetInt(), 1);
}

TEST(SectionReadFrom, NodeNamedLikeAValueListIsSkippedWhole) {
  ScriptedArchive archive({
      IntLine("X", 1),
      NodeBegin("x"),  // held by the value list X: cannot be a section
      IntLine("Inside", 2),
      NodeBegin("Nested"),
      IntLine("Deeper", 3),
      NodeEnd("Nested"),
      NodeEnd("x"),
      IntLine("After", 4),
  });
  Section root("root");
  // A node that cannot be created is no failure of the read.
  EXPECT_EQ(root.ReadFrom(&archive), 1);
  EXPECT_EQ(archive.skips, 1);
  // The two are X and After. A skip that ended at Nested's end, or took in too little, would leave
  // stray entries in the root.
  EXPECT_EQ(root.GetCount(), 2);
  EXPECT_EQ(root.GetValueList("X").GetCount(), 1);
  EXPECT_NE(root.GetValueList("Inside").IsNull(), 0);
  EXPECT_NE(root.GetSection("Nested").IsNull(), 0);
  EXPECT_EQ(root.GetValueList("After").GetInt(), 4);
}

TEST(SectionReadFrom, UncreatableNodeInsideASubsectionKeepsTheShape) {
  ScriptedArchive archive({
      NodeBegin("A"),
      IntLine("L", 1),
      NodeBegin("L"),
      IntLine("Stray", 2),
      NodeEnd("L"),
      IntLine("StillInA", 3),
      NodeEnd("A"),
      IntLine("Root", 4),
  });
  Section root("root");
  root.ReadFrom(&archive);
  Section& a = root.GetSection("A");
  // The skip must end exactly at L's own end. Stopping early would put Stray into A; going too far
  // would lose StillInA or move it to the root.
  EXPECT_EQ(a.GetValueList("StillInA").GetInt(), 3);
  EXPECT_NE(a.GetValueList("Stray").IsNull(), 0);
  EXPECT_EQ(root.GetValueList("Root").GetInt(), 4);
  EXPECT_NE(root.GetValueList("StillInA").IsNull(), 0);
}

TEST(SectionReadFrom, DeepNestingIsCutAtTheDepthLimit) {
  const int levels = 50000;
  std::vector<ScriptLine> script;
  // One begin and one end per level, plus the two values: 100002 lines.
  script.reserve(2 * levels + 2);
  for (int i = 0; i < levels; ++i) script.push_back(NodeBegin("n"));
  script.push_back(IntLine("Deepest", 1));
  for (int i = 0; i < levels; ++i) script.push_back(NodeEnd("n"));
  script.push_back(IntLine("After", 2));
  ScriptedArchive archive(std::move(script));
  Section root("root");
  EXPECT_EQ(root.ReadFrom(&archive), 1);
  // The node one level below the limit is the first to be skipped, so the tree is exactly
  // kMaxDepth deep.
  EXPECT_EQ(DepthBelow(root), Section::kMaxDepth);
  EXPECT_EQ(archive.skips, 1);  // one skip takes the whole deeper part
  EXPECT_EQ(root.GetValueList("After").GetInt(), 2);
  EXPECT_EQ(root.GetCount(), 2);
}

TEST(SectionReadFrom, NodeEndWithAnotherNameDoesNotEndTheSection) {
  ScriptedArchive archive({
      NodeBegin("A"),
      NodeEnd("B"),  // not A's end: read on inside A
      IntLine("InA", 1),
      NodeEnd("A"),
      IntLine("InRoot", 2),
  });
  Section root("root");
  root.ReadFrom(&archive);
  // Had the end of B closed A, InA would have landed in the root.
  EXPECT_EQ(root.GetSection("A").GetValueList("InA").GetInt(), 1);
  EXPECT_EQ(root.GetValueList("InRoot").GetInt(), 2);
}

TEST(SectionReadFrom, NullOrClosedArchiveAnswersZero) {
  Section root("root");
  EXPECT_EQ(root.ReadFrom(nullptr), 0);
  ScriptedArchive closed({IntLine("X", 1)});
  closed.open = 0;
  EXPECT_EQ(root.ReadFrom(&closed), 0);
  EXPECT_EQ(root.GetCount(), 0);
  ScriptedArchive empty({});
  // An open archive without lines answers 1, so 0 means that nothing could be read, not that
  // nothing was there.
  EXPECT_EQ(root.ReadFrom(&empty), 1);
}

TEST(SectionReadFrom, ReadingTwiceDoublesUnkeyedValuesOnly) {
  Section root("root");
  for (int pass = 0; pass < 2; ++pass) {
    ScriptedArchive archive({IntLine("Port", 80), KeyedInt("Key", "k", 1)});
    root.ReadFrom(&archive);
  }
  // Reading adds to what the section holds and does not clear it first: 80 is now there twice,
  // while the key "k" was found again and kept its one value.
  EXPECT_EQ(root.GetValueList("Port").GetCount(), 2);
  EXPECT_EQ(root.GetValueList("Key").GetCount(), 1);
}

TEST(SectionLoadSave, UnboundSectionNeitherLoadsNorSaves) {
  // The name looks like a path, but a name alone binds no file; that takes kBoundToFile.
  Section plain("/tmp/whatever.cfg");
  EXPECT_EQ(plain.Load(), 0);
  EXPECT_EQ(plain.Save(), 0);
  // Bound but without a name, the section has no path to load from or save to, so both answer 0.
  Section unnamedBound(kBoundToFile, nullptr, 0);
  EXPECT_EQ(unnamedBound.Load(), 0);
  EXPECT_EQ(unnamedBound.Save(), 0);
}

}  // namespace
}  // namespace corvane
