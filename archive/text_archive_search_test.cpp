/*
 * Runs the searches over small files and checks both their answer and the place where they leave
 * the reader. Open writes the text and replaces the archive; NextLine then reveals the place by
 * reading one more line, which moves the reader but does not classify the line. A failed search is
 * checked as closely as a hit: inside a node it has to return to that node's contents, and at the
 * top it has to rewind. NextPathElement is tested on plain strings, without an archive.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "archive/testing/test_files.h"
#include "archive/text_archive.h"
#include "base/text_functions.h"

namespace corvane {
namespace {

using testing_files::ScratchDir;
using testing_files::WriteWholeFile;

class TextArchiveSearch : public ::testing::Test {
 protected:
  TextArchive& Open(const std::string& content) {
    WriteWholeFile(dir_.File("in.cfg"), content);
    // Any earlier archive is destroyed here, so a reference from a previous Open is no longer
    // valid.
    archive_.reset(new TextArchive(dir_.File("in.cfg").c_str(), 0));
    return *archive_;
  }
  // The next line read, or "<end>".
  std::string NextLine() { return archive_->ReadLine() ? archive_->CurrentLine() : "<end>"; }

  // Declared before archive_ so that it is destroyed after it.
  ScratchDir dir_;
  std::unique_ptr<TextArchive> archive_;
};

// C occurs twice, inside B with Port=2 and directly inside A with Inner=3, so the line after a hit
// tells which one was found.
const char kTree[] =
    "{ A:\n"
    "    (int)Port=1\n"
    "    { B:\n"
    "        { C:\n"
    "            (int)Port=2\n"
    "        } C;\n"
    "    } B;\n"
    "    { C:\n"
    "        (int)Inner=3\n"
    "    } C;\n"
    "} A;\n"
    "{ Z:\n"
    "} Z;\n";

TEST_F(TextArchiveSearch, RewindClosesEverythingAndStartsOver) {
  // Neither the node nor the array has an end line, and the end of the file closes nothing, so
  // both are still open when Rewind is called.
  TextArchive& a = Open("{ A:\n[ Blob:\n1\n");
  while (a.ReadLine()) a.NextToken();
  EXPECT_EQ(a.Depth(), 1);
  EXPECT_NE(a.ArrayName(), nullptr);
  EXPECT_EQ(a.Rewind(), 1);
  EXPECT_EQ(a.Depth(), 0);
  EXPECT_EQ(a.ArrayName(), nullptr);
  EXPECT_EQ(NextLine(), "{ A:\n");
}

TEST_F(TextArchiveSearch, CountArrayItemsCountsEveryLineAndKeepsThePlace) {
  TextArchive& a = Open("[ Blob:\n1\n2\n3\n\n] Blob;\n");
  EXPECT_EQ(a.CountArrayItems(), 0);  // no array open yet
  a.ReadLine();
  ASSERT_EQ(a.NextToken(), TokenArrayBegin);
  // Three numbers and the empty line make four.
  EXPECT_EQ(a.CountArrayItems(), 4);
  EXPECT_STREQ(a.ArrayName(), "Blob");
  EXPECT_EQ(NextLine(), "1\n");
}

TEST_F(TextArchiveSearch, CountArrayItemsWithoutEndRunsToTheEnd) {
  TextArchive& a = Open("[ Blob:\n1\n2\n");
  a.ReadLine();
  a.NextToken();
  // The end of the file stops the count when the end line is missing, and the reader can still go
  // back from there.
  EXPECT_EQ(a.CountArrayItems(), 2);
  EXPECT_STREQ(a.ArrayName(), "Blob");
  EXPECT_EQ(NextLine(), "1\n");
}

TEST_F(TextArchiveSearch, ReadBytesStoresUpToCapacityAndCountsByteLines) {
  // zz is no hex byte and is not counted. 1, 0x1F and the indented 1FF are, which makes three.
  TextArchive& a = Open("[ Blob:\n1\nzz\n0x1F\n  1FF\n] Blob;\n(int)After=1\n");
  a.ReadLine();
  a.NextToken();
  // The filler shows that the third byte is not touched when the capacity is 2.
  unsigned char buffer[3] = {0xEE, 0xEE, 0xEE};
  EXPECT_EQ(a.ReadBytes(buffer, 2), 3);
  EXPECT_EQ(buffer[0], 0x01);
  EXPECT_EQ(buffer[1], 0x1F);
  EXPECT_EQ(buffer[2], 0xEE);
  EXPECT_EQ(a.ArrayName(), nullptr);
  // Reading went on past the full buffer to the end line, so the next line lies behind the array.
  EXPECT_EQ(NextLine(), "(int)After=1\n");
}

TEST_F(TextArchiveSearch, ReadArrayBytesKeepsTheLowEightBits) {
  TextArchive& a = Open("[ Blob:\n1FF\n] Blob;\n");
  a.ReadLine();
  a.NextToken();
  unsigned char byte = 0;
  EXPECT_EQ(a.ReadArrayBytes(&byte, 1), 1);
  // 0x1FF is 511; its low eight bits are 0xFF.
  EXPECT_EQ(byte, 0xFF);
}

TEST_F(TextArchiveSearch, FindNodeTakesOnlyADirectChild) {
  TextArchive& a = Open(kTree);
  ASSERT_EQ(a.FindNode("a"), 1);
  // The search starts at depth 1 and takes only depth 2, so the C inside B, at depth 3, is passed
  // over.
  EXPECT_EQ(a.FindNode("C"), 1);
  EXPECT_EQ(a.Depth(), 2);
  EXPECT_STREQ(a.CurrentName(nullptr), "C");
  EXPECT_EQ(NextLine(), "        (int)Inner=3\n");
}

TEST_F(TextArchiveSearch, FindNodeMissingInsideANodeRestartsThatNode) {
  TextArchive& a = Open(kTree);
  ASSERT_EQ(a.FindNode("A"), 1);
  EXPECT_EQ(a.FindNode("X"), 0);
  // The search read past `} A;`, which closed the node, so A had to be opened again.
  EXPECT_EQ(a.Depth(), 1);
  EXPECT_STREQ(a.TopName(), "A");
  EXPECT_EQ(NextLine(), "    (int)Port=1\n");
}

TEST_F(TextArchiveSearch, FindNodeMissingAtTheTopRewinds) {
  TextArchive& a = Open(kTree);
  EXPECT_EQ(a.FindNode("X"), 0);
  EXPECT_EQ(a.Depth(), 0);
  EXPECT_EQ(NextLine(), "{ A:\n");
}

TEST_F(TextArchiveSearch, FindNextNodeTakesTheNextBeginAtAnyDepth) {
  TextArchive& a = Open(kTree);
  ASSERT_EQ(a.FindNextNode(), 1);
  ASSERT_EQ(a.FindNextNode(), 1);
  ASSERT_EQ(a.FindNextNode(), 1);
  // With no name asked for, the three calls stop at A, B and the C inside B.
  EXPECT_STREQ(a.TopName(), "C");
  EXPECT_EQ(a.Depth(), 3);
}

TEST_F(TextArchiveSearch, SkipNodeClosesTheInnermostNode) {
  TextArchive& a = Open(kTree);
  ASSERT_EQ(a.Navigate("A/B"), 1);
  EXPECT_EQ(a.SkipNode(), 1);
  EXPECT_EQ(a.Depth(), 1);
  EXPECT_EQ(NextLine(), "    { C:\n");
  // NextLine only read `{ C:`; NextToken opens the node. Without it the next SkipNode would close
  // A instead of C.
  a.NextToken();
  EXPECT_EQ(a.SkipNode(), 1);
  EXPECT_EQ(a.SkipNode(), 1);
  EXPECT_EQ(a.Depth(), 0);
  EXPECT_EQ(NextLine(), "{ Z:\n");
}

TEST_F(TextArchiveSearch, SkipNodeAtTheTopReadsToTheEndAndRewinds) {
  TextArchive& a = Open(kTree);
  // Depth 0 cannot be undercut, so no end line satisfies the call.
  EXPECT_EQ(a.SkipNode(), 0);
  EXPECT_EQ(NextLine(), "{ A:\n");
}

TEST_F(TextArchiveSearch, SkipNodeThroughTensOfThousandsOfNestedNodes) {
  // One nested call per node could exhaust the stack at this depth; SkipNode loops and compares
  // depths instead. The inner nodes share one name, so only the depth tells their end lines apart.
  const int kDepth = 50000;
  std::string content = "{ Outer:\n";
  for (int i = 0; i < kDepth; ++i) content += "{ n:\n";
  for (int i = 0; i < kDepth; ++i) content += "} n;\n";
  content += "} Outer;\n(int)After=1\n";
  TextArchive& a = Open(content);
  ASSERT_EQ(a.FindNode("Outer"), 1);
  EXPECT_EQ(a.SkipNode(), 1);
  EXPECT_EQ(a.Depth(), 0);
  EXPECT_EQ(NextLine(), "(int)After=1\n");
}

TEST_F(TextArchiveSearch, RestartNodeGoesBackToTheContents) {
  TextArchive& a = Open(kTree);
  EXPECT_EQ(a.RestartNode(), 0);
  ASSERT_EQ(a.FindNode("A"), 1);
  // These calls read Port and `{ B:` without NextToken, so B is not opened and A is still the node
  // to restart.
  NextLine();
  NextLine();
  EXPECT_EQ(a.RestartNode(), 1);
  EXPECT_EQ(NextLine(), "    (int)Port=1\n");
}

TEST_F(TextArchiveSearch, FindEntryLooksOnTheCurrentLevelOnly) {
  TextArchive& a = Open(
      "{ A:\n"
      "    { Child:\n"
      "        (int)Port=1\n"
      "    } Child;\n"
      "    (float)Port=2\n"
      "    (int)Port[k]=3\n"
      "    (int)Port=4\n"
      "} A;\n");
  ASSERT_EQ(a.Navigate("A"), 1);
  int value = 0;
  // Child's Port lies one level too deep, the float is of the wrong kind, and `Port[k]` has its
  // key in the name, which leaves 4.
  ASSERT_EQ(a.FindInt("port", &value), 1);
  EXPECT_EQ(value, 4);
  ASSERT_EQ(a.RestartNode(), 1);
  ASSERT_EQ(a.FindEntry("Port[k]", 0), 1);
  EXPECT_EQ(a.CurrentInt(), 3);
  ASSERT_EQ(a.RestartNode(), 1);
  EXPECT_EQ(a.FindEntry("Port", TokenInt64), 0);
  EXPECT_EQ(a.Depth(), 1);
  EXPECT_EQ(NextLine(), "    { Child:\n");
  EXPECT_EQ(a.FindEntry(nullptr, 0), 0);
}

TEST_F(TextArchiveSearch, TypedFindsStoreOnlyWhenFound) {
  TextArchive& a = Open(
      "(double)Big=1.5\n(int64)Big=9000000000\n(float)F=0.5\n(string)S=text\n"
      "[ Blob:\n7\n8\n] Blob;\n");
  std::int64_t big = 0;
  EXPECT_EQ(a.FindInt64("Big", &big), 1);
  EXPECT_EQ(big, 9000000000LL);
  double d = -1;
  EXPECT_EQ(a.FindDouble("Big", &d), 0);  // searches read on; the double lies behind
  EXPECT_EQ(d, -1);
  EXPECT_EQ(NextLine(), "(double)Big=1.5\n");  // and the failed search rewound
  // NextLine has just consumed the double's line, so the search has to start over to meet it.
  a.Rewind();
  EXPECT_EQ(a.FindDouble("Big", &d), 1);
  EXPECT_EQ(d, 1.5);
  float f = 0;
  EXPECT_EQ(a.FindFloat("F", &f), 1);
  EXPECT_EQ(f, 0.5f);
  int untouched = 77;
  EXPECT_EQ(a.FindInt("F", &untouched), 0);
  EXPECT_EQ(untouched, 77);
  unsigned char bytes[4] = {};
  // A null buffer is refused before any search, so the reader does not move.
  EXPECT_EQ(a.FindBytes("Blob", nullptr, 4), 0);
  // The failed FindInt rewound the file, so Blob lies ahead again.
  EXPECT_EQ(a.FindBytes("blob", bytes, 4), 2);
  EXPECT_EQ(bytes[1], 8);
}

TEST_F(TextArchiveSearch, FindStringCopyOutlivesTheArchive) {
  Open("(string)S=kept\n(string)T=other\n");
  char* copy = nullptr;
  ASSERT_EQ(archive_->FindString("S", &copy), 1);
  // Reading the next entry replaces the current text and reset destroys the archive; the copy has
  // to survive both.
  archive_->ReadLine();
  archive_->NextToken();
  archive_.reset();
  EXPECT_STREQ(copy, "kept");
  ReleaseText(copy);
}

TEST_F(TextArchiveSearch, FindArrayOpensTheArray) {
  TextArchive& a = Open("[ Other:\n1\n] Other;\n[ Blob[k]:\n5\n] Blob;\n");
  // The searched name includes the key, so plain Blob misses and the reader rewinds. The end line
  // and ArrayName go without the key.
  EXPECT_EQ(a.FindArray("Blob"), 0);
  ASSERT_EQ(a.FindArray("Blob[k]"), 1);
  EXPECT_STREQ(a.ArrayName(), "Blob");
  EXPECT_EQ(a.CountArrayItems(), 1);
}

TEST_F(TextArchiveSearch, NavigateWalksFromTheTop) {
  TextArchive& a = Open(
      "{ MAIN:\n} MAIN;\n{ REDIRLIST:\n    { site1:\n        (int)Disable=0\n    } site1;\n} "
      "REDIRLIST;\n");
  EXPECT_EQ(a.Navigate("MAIN"), 1);
  EXPECT_STREQ(a.TopName(), "MAIN");
  // Leading, doubled and trailing separators make no empty elements, so both paths lead to the
  // same node.
  for (const char* path : {"REDIRLIST/site1", "/REDIRLIST//site1/"}) {
    ASSERT_EQ(a.Navigate(path), 1) << path;
    EXPECT_EQ(a.Depth(), 2);
    EXPECT_EQ(NextLine(), "        (int)Disable=0\n");
  }
  EXPECT_EQ(a.Navigate(""), 1);
  EXPECT_EQ(a.Depth(), 0);
  EXPECT_EQ(a.Navigate("///"), 1);
  EXPECT_EQ(a.Navigate("REDIRLIST/missing"), 0);
  // REDIRLIST was found before the miss, so the reader stays inside it, at its first line.
  EXPECT_EQ(a.Depth(), 1);
  EXPECT_EQ(NextLine(), "    { site1:\n");
  EXPECT_EQ(a.Navigate("missing/site1"), 0);
  EXPECT_EQ(a.Depth(), 0);
  // An element too long for the buffer fails as a whole and is not cut down to a shorter name.
  EXPECT_EQ(a.Navigate((std::string(300, 'x') + "/a").c_str()), 0);
}

TEST(NextPathElement, SplitsOnRunsOfSeparators) {
  char out[8];
  const char* rest = NextPathElement("//ab/c", "/", out, sizeof out);
  ASSERT_NE(rest, nullptr);
  EXPECT_STREQ(out, "ab");
  EXPECT_STREQ(rest, "/c");
  EXPECT_EQ(NextPathElement("///", "/", out, sizeof out), nullptr);
  EXPECT_EQ(NextPathElement("", "/", out, sizeof out), nullptr);
  EXPECT_EQ(NextPathElement(nullptr, "/", out, sizeof out), nullptr);
  EXPECT_EQ(NextPathElement("a", "/", nullptr, 8), nullptr);
  // Eight characters need nine bytes with the terminator, and `out` has eight; the seven further
  // down just fit.
  EXPECT_EQ(NextPathElement("12345678", "/", out, sizeof out), nullptr);
  EXPECT_STREQ(out, "");
  EXPECT_NE(NextPathElement("1234567", "/", out, sizeof out), nullptr);
}

}  // namespace
}  // namespace corvane
