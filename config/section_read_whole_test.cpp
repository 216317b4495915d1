// Whether a load took in the whole file: the files the tool writes always
// do; hostile and damaged files say that they did not, and never crash the
// reader.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>

#include "archive/testing/test_files.h"
#include "archive/text_format.h"
#include "config/section.h"
#include "config/testing/example_file.h"
#include "config/value_list.h"

namespace corvane {
namespace {

using testing_files::ScratchDir;
using testing_files::WriteWholeFile;

// `what` names the case in a failure message, while `content` is exactly what goes into the file.
struct FileCase {
  const char* what;
  // A std::string can hold zero bytes, which a literal passed without a length would be cut off
  // at. The cases with a zero byte therefore give their length: 8 for "(int)X=1", 1 for the zero
  // byte and 9 for each of the two lines after it make 27.
  std::string content;
};

// Loads `content` from a scratch file; answers IsReadWhole(), or -1 when
// the load failed.
int ReadWhole(const std::string& content) {
  ScratchDir dir;
  const std::string path = dir.File("c.cfg");
  WriteWholeFile(path, content);
  Section root(kBoundToFile, path.c_str(), 0);
  // -1 equals neither 1 nor 0, so a load that fails outright cannot pass as a file read in part.
  if (root.Load() != 1) return -1;
  return root.IsReadWhole();
}

// A count of zero or less gives an empty string. Repeat("{ n:\n", 2) opens two nested nodes, which
// need as many "} n;" lines to close.
std::string Repeat(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

TEST(SectionReadWhole, FilesThatHoldNothingUnreadAreWhole) {
  // Several cases sit just inside a limit whose other side is in the next test: 2147483647 is read
  // and 2147483648 is not, 07 is read as octal and 09 is not, and kMaxDepth levels are kept where
  // one more is not. When a limit moves, both tables have to follow.
  const FileCase cases[] = {
      {"the example file", testing_files::kExampleFile},
      {"an empty file", ""},
      {"blank lines and blanks", "\n   \n\t\n{ A:\n\n    (int)X=1\n} A;\n   \n"},
      {"comments, indented too", "; a note\n{ A:\n    ; inside\n    (int)X=1\n} A;\n"},
      {"an empty string value, as written", "{ A:\n    (string)Log=\n    (STRING)E[k]=\n} A;\n"},
      {"carriage returns before the line feeds", "{ A:\r\n    (int)X=1\r\n} A;\r\n"},
      {"no line feed after the last line", "{ A:\n    (int)X=1\n} A;"},
      {"no line feed after a last value line", "(int)X=1"},
      {"every kind of line",
       "(int)I=-2147483648\n(int)I[k]=0x1F\n(float)F=1.500000\n(string)T= a ; b \n"
       "(double)D=1E+300\n(int64)L=-9223372036854775808\n[ B:\n0\nA\nFF\n] B;\n"
       "[ B[k]:\n1\n] B;\n{ Empty:\n} Empty;\n"},
      {"an array of no lines", "[ B:\n] B;\n"},
      {"numbers as a hand might write them",
       "(int)A=+7\n(int)B= 010\n(int)C=0X1f \n(int64)D=-0x7FFFFFFFFFFFFFFF\n(float)E=.5\n"
       "(double)F=-1e-300\n(double)G=3.\n"},
      {"numbers at the edge of the short decimal form",
       "(int)A=0\n(int)B=-0\n(int)C=999999999\n(int)D=-999999999\n(int)E=2147483647\n"
       "(int)F=07\n(int64)G=1000000000000\n"},
      {"end lines in another letter case", "{ Main:\n    { Sub:\n    } SUB;\n} main;\n"},
      {"nodes nested to the deepest level kept",
       Repeat("{ n:\n", Section::kMaxDepth) + "(int)X=1\n" + Repeat("} n;\n", Section::kMaxDepth)},
      {"a node named twice on one level", "{ A:\n(int)X=1\n} A;\n{ A:\n(int)Y=2\n} A;\n"},
  };
  // EXPECT lets the loop go on after a failing case, so one run reports all the cases that broke.
  for (const FileCase& c : cases) EXPECT_EQ(ReadWhole(c.content), 1) << c.what;
}

// ReadWhole() answers 0 only after Load() answered 1. These cases therefore also require that
// damage does not fail the load: it shows in IsReadWhole() alone.
TEST(SectionReadWhole, DamagedAndHostileFilesAreReadInPart) {
  // The fixed seed yields the same garbage on each run, so a failure can be repeated.
  std::mt19937 random(20261215);
  std::string garbage;
  // The mask keeps the low byte of each random number, which makes 65536 bytes of any value, zero
  // bytes and line feeds included.
  for (int i = 0; i < 64 * 1024; ++i) garbage += static_cast<char>(random() & 0xFF);
  // 1 << 20 is 1048576 characters in a single line.
  const std::string megabyte(1 << 20, 'x');
  const std::string megabyteOfBlanks(1 << 20, ' ');
  // Cases that test a limit go one past it, such as kMaxNameLength + 1, while the 40000 levels
  // would put a reader that recurses without a bound at risk of running out of stack. The last two
  // cases repeat a key in another letter case: "a" and "A" are one key.
  const FileCase cases[] = {
      {"a node without its end line", "{ A:\n    (int)X=1\n"},
      {"a nested node without its end line", "{ A:\n    { B:\n} A;\n"},
      {"an end line naming another node", "{ A:\n    (int)X=1\n} B;\n} A;\n"},
      {"an end line with no node open", "(int)X=1\n} A;\n"},
      {"a begin line without a name", "{ :\n(int)X=1\n} ;\n"},
      {"a begin line without the blank", "{A:\n} A;\n"},
      {"tens of thousands of nesting levels",
       Repeat("{ n:\n", 40000) + "(int)X=1\n" + Repeat("} n;\n", 40000)},
      {"one level too deep",
       Repeat("{ n:\n", Section::kMaxDepth + 1) + Repeat("} n;\n", Section::kMaxDepth + 1)},
      {"a node named like a value list", "(int)P=1\n{ P:\n    (int)X=1\n} P;\n"},
      {"a value line named like a node", "{ P:\n} P;\n(int)P=1\n"},
      {"a value line of a megabyte", "(string)T=" + megabyte + "\n(int)X=1\n"},
      {"a line of a megabyte without a line feed", megabyte},
      {"a comment longer than a line may be", ";" + megabyte + "\n(int)X=1\n"},
      {"blanks longer than a line may be, before a value",
       megabyteOfBlanks + "(int)X=1\n(int)Y=2\n"},
      {"a name longer than a name may be", "(int)" + std::string(kMaxNameLength + 1, 'n') + "=1\n"},
      {"a text longer than a text may be",
       "(string)T=" + std::string(kMaxTextLength + 1, 't') + "\n"},
      {"binary garbage", garbage},
      {"a zero byte inside a line", std::string("(int)X=1\0(int)Y=2\n(int)Z=3\n", 27)},
      {"a zero byte starting a line", std::string("\0(int)Y=2\n(int)Z=3\n", 19)},
      {"an unknown type", "(long)X=1\n"},
      {"an int that is no number", "(int)X=x\n"},
      {"an int out of range", "(int)X=2147483648\n"},
      {"an int of ten digits out of range", "(int)X=-9999999999\n"},
      {"an octal int with a decimal digit", "(int)X=09\n"},
      {"an int with a blank inside", "(int)X=1 2\n"},
      {"an int64 out of range", "(int64)X=-9223372036854775809\n"},
      {"a float out of range", "(float)X=1e39\n"},
      {"a double out of range", "(double)X=1e999\n"},
      {"a float in hexadecimal", "(float)X=0x1p3\n"},
      {"a double that is not a number", "(double)X=nan\n"},
      {"an int followed by more", "(int)X=12abc\n"},
      {"a double followed by more", "(double)X=1.5.5\n"},
      {"an int without its number", "(int)X=\n"},
      {"a value line without a name", "(int)=1\n"},
      {"a line of no known kind", "X=1\n"},
      {"a byte line outside an array", "FF\n"},
      {"an array end with no array open", "] B;\n"},
      {"an array without its end line", "[ B:\n1\n2\n"},
      {"an array begin as the last line", "(int)X=1\n[ B:\n"},
      {"an array end naming another array", "[ B:\n1\n] C;\n(int)X=1\n"},
      {"an array holding a line that is no byte", "[ B:\n1\nxyz\n2\n] B;\n"},
      {"an array holding a value line", "[ B:\n1\n(int)X=1\n] B;\n"},
      {"an array holding a node", "[ B:\n{ A:\n} A;\n] B;\n"},
      {"a key the list holds already", "(int)P[a]=1\n(int)P[A]=2\n"},
      {"an array key the list holds already", "[ B[a]:\n1\n] B;\n[ B[A]:\n2\n] B;\n"},
  };
  for (const FileCase& c : cases) EXPECT_EQ(ReadWhole(c.content), 0) << c.what;
}

// Every kind, the edges of each, the longest names and texts and the
// deepest nesting: what the writer puts out, the reader takes in whole.
TEST(SectionReadWhole, EveryFileTheWriterWritesIsReadWhole) {
  ScratchDir dir;
  const std::string path = dir.File("w.cfg");
  const unsigned char bytes[] = {0, 10, 255};
  // Exactly the longest length allowed; the damaged files above use one character more.
  const std::string longName(kMaxNameLength, 'n');
  const std::string longText(kMaxTextLength, 't');
  Section root(kBoundToFile, path.c_str(), 0);
  // Points into the tree that `root` holds, so `root` must outlive it.
  Section* level = &root;
  // Round 1 fills the root itself, and each round then steps one level down. The count runs past
  // kMaxDepth on purpose: the reader refuses a file nested one level too deep, so what is saved
  // here must still stay within what it accepts.
  for (int depth = 1; depth <= Section::kMaxDepth + 2; ++depth) {
    level->AddInt("I", INT_MIN, nullptr);
    level->AddInt("I", INT_MAX, "max");
    level->AddFloat("F", -3.4e38f, nullptr);
    level->AddDouble("D", 1e-300, nullptr);
    // Two thirds has no finite decimal form, so the writer has to cut the digits somewhere and
    // still leave a number the reader takes.
    level->AddDouble("D", -2.0 / 3, "k");
    level->AddInt64("L", INT64_MIN, nullptr);
    level->AddInt64("L", INT64_MAX, "max");
    level->AddString("T", "", nullptr);
    level->AddString("T", longText.c_str(), "long");
    level->AddString(longName.c_str(), "x", nullptr);
    // The name K, the two brackets and the key make 1 + 2 + (kMaxNameLength - 3) characters, so
    // `K[...]` comes to exactly kMaxNameLength.
    level->AddString("K", "y", std::string(kMaxNameLength - 3, 'k').c_str());
    level->AddBytes("B", bytes, 3, nullptr);
    // A length of zero is the edge case of an array without byte lines.
    level->AddBytes("B", bytes, 0, "none");
    level->AddSection(longName.c_str());
    level = &level->AddSection("n").GetSection("n");
  }
  ASSERT_EQ(root.Save(), 1);
  // A second section does the reading, so nothing still in memory from `root` can stand in for
  // what the file lacks.
  Section loaded(kBoundToFile, path.c_str(), 0);
  ASSERT_EQ(loaded.Load(), 1);
  EXPECT_EQ(loaded.IsReadWhole(), 1);
  EXPECT_EQ(loaded.GetValueList("T").GetValue(2).GetBytesLength(), 0);
}

TEST(SectionReadWhole, AFreshReadStartsOverAsWhole) {
  ScratchDir dir;
  WriteWholeFile(dir.File("bad.cfg"), "{ A:\n");
  WriteWholeFile(dir.File("good.cfg"), "{ A:\n} A;\n");
  // The string from dir.File() dies at the end of this statement, yet Load() runs later, so the
  // test relies on the section keeping the path itself.
  Section bad(kBoundToFile, dir.File("bad.cfg").c_str(), 0);
  EXPECT_EQ(bad.IsReadWhole(), 1);  // never read
  ASSERT_EQ(bad.Load(), 1);
  EXPECT_EQ(bad.IsReadWhole(), 0);
  // Loaded after `bad` and by another section: the 0 found there must not carry over.
  Section good(kBoundToFile, dir.File("good.cfg").c_str(), 0);
  ASSERT_EQ(good.Load(), 1);
  EXPECT_EQ(good.IsReadWhole(), 1);
}

// Only a regular file (or a link to one) is a configuration file; a pipe
// would block the reader until some writer came, a device might never end.
TEST(SectionReadWhole, WhatIsNoRegularFileDoesNotLoad) {
  ScratchDir dir;
  const std::string fifo = dir.File("fifo.cfg");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.File("dir.cfg").c_str(), 0700), 0);
  // A relative link target is resolved from the directory of the link. No missing.cfg is created
  // there, so this link leads nowhere.
  ASSERT_EQ(symlink("missing.cfg", dir.File("dangling.cfg").c_str()), 0);
  WriteWholeFile(dir.File("real.cfg"), "(int)X=1\n");
  ASSERT_EQ(symlink("real.cfg", dir.File("link.cfg").c_str()), 0);
  const struct {
    std::string path;
    // Serves as the expected answer of Load() and as the expected count of children, since
    // real.cfg holds exactly one value line.
    int loads;
  } cases[] = {
      {fifo, 0},
      {dir.File("dir.cfg"), 0},
      {dir.File("dangling.cfg"), 0},
      {dir.File("missing.cfg"), 0},
      {"/dev/zero", 0},
      {dir.File("link.cfg"), 1},
  };
  for (const auto& c : cases) {
    // Unless handled, SIGALRM ends the process, so a hang becomes a failed run instead of an
    // endless one. Each path gets its own 60 seconds.
    alarm(60);  // a reader blocked on the pipe or lost in the device
    Section root(kBoundToFile, c.path.c_str(), 0);
    EXPECT_EQ(root.Load(), c.loads) << c.path;
    // Cancels the timer, which would otherwise go on running into later tests.
    alarm(0);
    EXPECT_EQ(root.GetCount(), c.loads) << c.path;
  }
}

}  // namespace
}  // namespace corvane
