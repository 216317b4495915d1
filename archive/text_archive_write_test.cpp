/*
 * Checks the exact text a writer produces and that refused calls leave no trace in it. Written
 * opens an archive on a scratch path, hands it to the test's function, commits, and returns the
 * file's content, so comparisons see the finished file. A refused call returns 0 and adds nothing,
 * and the Commit after it still succeeds. A refused BeginNode also shuts out whatever follows
 * until its matching EndNode. The closing tests cover a path that cannot be created and a read
 * attempted on a writer.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "archive/testing/test_files.h"
#include "archive/text_archive.h"

namespace corvane {
namespace {

using testing_files::ReadWholeFile;
using testing_files::ScratchDir;

// The whole file a writer leaves after `write` and a successful Commit.
std::string Written(const std::function<void(TextArchive&)>& write) {
  ScratchDir dir;
  std::string path = dir.File("out.cfg");
  TextArchive archive(path.c_str(), 1);
  // EXPECT is used because the fatal ASSERT forms of GoogleTest work only in functions that return
  // void.
  EXPECT_TRUE(archive.IsOpen());
  write(archive);
  EXPECT_EQ(archive.Commit(), 1);
  // The archive is still in scope here, so the text has to be at the path once Commit returns, not
  // only after the destructor.
  return ReadWholeFile(path);
}

TEST(TextArchiveWrite, EveryLineKindUnkeyedAndKeyed) {
  struct Case {
    // Names the case in failure messages.
    const char* what;
    std::function<int(TextArchive&)> write;
    const char* line;
  };
  // Bytes are written as upper-case hex without prefix or padding: 0, 10 and 255 become 0, A and
  // FF.
  const unsigned char bytes[] = {0, 10, 255};
  const Case cases[] = {
      {"int", [](TextArchive& a) { return a.WriteInt("Port", 80, nullptr); }, "(int)Port=80\n"},
      {"int keyed", [](TextArchive& a) { return a.WriteInt("Port", -7, "k"); },
       "(int)Port[k]=-7\n"},
      {"float", [](TextArchive& a) { return a.WriteFloat("F", 1.5f, nullptr); },
       "(float)F=1.500000\n"},
      {"float keyed", [](TextArchive& a) { return a.WriteFloat("F", -0.25f, "x"); },
       "(float)F[x]=-0.250000\n"},
      {"string", [](TextArchive& a) { return a.WriteString("S", " a b ", nullptr); },
       "(string)S= a b \n"},
      {"string keyed", [](TextArchive& a) { return a.WriteString("S", "c:\\x", "k"); },
       "(string)S[k]=c:\\x\n"},
      {"string without text", [](TextArchive& a) { return a.WriteString("S", nullptr, nullptr); },
       "(string)S=\n"},
      {"string without text keyed", [](TextArchive& a) { return a.WriteString("S", nullptr, "k"); },
       "(string)S[k]=\n"},
      {"double", [](TextArchive& a) { return a.WriteDouble("D", 0.1, nullptr); },
       "(double)D=0.1\n"},
      {"double keyed", [](TextArchive& a) { return a.WriteDouble("D", 1e7, "k"); },
       "(double)D[k]=1E+007\n"},
      {"int64", [](TextArchive& a) { return a.WriteInt64("L", INT64_MIN, nullptr); },
       "(int64)L=-9223372036854775808\n"},
      {"int64 keyed", [](TextArchive& a) { return a.WriteInt64("L", 5000000000LL, "k"); },
       "(int64)L[k]=5000000000\n"},
      {"array",
       [&](TextArchive& a) {
         // The chain stops at the first refused call, so the result is 1 only if all three
         // succeed.
         return a.BeginArray("Blob", nullptr) && a.WriteBytes(bytes, 3) && a.EndArray();
       },
       "[ Blob:\n0\nA\nFF\n] Blob;\n"},
      {"array keyed",
       [&](TextArchive& a) {
         // Only the first byte is written. The key appears on the begin line alone, which is the
         // form the reader expects when it looks for the array's end.
         return a.BeginArray("Blob", "k") && a.WriteBytes(bytes, 1) && a.EndArray();
       },
       "[ Blob[k]:\n0\n] Blob;\n"},
      {"node", [](TextArchive& a) { return a.BeginNode("MAIN") && a.EndNode(); },
       "{ MAIN:\n} MAIN;\n"},
  };
  for (const Case& c : cases) {
    // Starts at 0 so that a case whose function never ran would fail.
    int result = 0;
    std::string file = Written([&](TextArchive& a) { result = c.write(a); });
    EXPECT_EQ(result, 1) << c.what;
    EXPECT_EQ(file, c.line) << c.what;
  }
}

TEST(TextArchiveWrite, EmptyKeyWritesTheUnkeyedForm) {
  // An empty key counts as no key, so no empty brackets are written.
  EXPECT_EQ(Written([](TextArchive& a) { a.WriteInt("Port", 1, ""); }), "(int)Port=1\n");
}

TEST(TextArchiveWrite, DoubleTextHasSixSignificantDigitsAndThreeExponentDigits) {
  // Plain notation holds from an exponent of -4 up to 5: 0.0001 and 100000 stay as they are, while
  // 1e-5 and 1e6 become 1E-005 and 1E+006. Trailing zeros are dropped, and 123456789 rounds to the
  // six digits of 1.23457E+008.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1e7, "1E+007"},  {0.1, "0.1"},         {2.0 / 3, "0.666667"}, {0.0, "0"},
      {-2.5, "-2.5"},   {100000.0, "100000"}, {1e6, "1E+006"},       {123456789.0, "1.23457E+008"},
      {1e-5, "1E-005"}, {0.0001, "0.0001"},   {1e100, "1E+100"},     {-1.5e-300, "-1.5E-300"},
  };
  for (const auto& c : cases) {
    char text[32];
    FormatDouble(c.value, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.value;
  }
}

TEST(TextArchiveWrite, IndentsFourSpacesPerOpenNode) {
  const unsigned char bytes[] = {1, 2};
  std::string file = Written([&](TextArchive& a) {
    a.BeginNode("A");
    a.WriteInt("X", 1, nullptr);
    a.BeginNode("B");
    a.WriteString("S", "t", "k");
    // An array adds no indentation of its own: its byte lines and its end line stand in the same
    // column as its begin line.
    a.BeginArray("Blob", nullptr);
    a.WriteBytes(bytes, 2);
    a.EndArray();
    a.EndNode();
    a.EndNode();
    // Both nodes are closed by now, so this line starts in the first column again.
    a.WriteInt("Top", 2, nullptr);
  });
  EXPECT_EQ(file,
            "{ A:\n"
            "    (int)X=1\n"
            "    { B:\n"
            "        (string)S[k]=t\n"
            "        [ Blob:\n"
            "        1\n"
            "        2\n"
            "        ] Blob;\n"
            "    } B;\n"
            "} A;\n"
            "(int)Top=2\n");
}

TEST(TextArchiveWrite, UnbalancedCallsAreRefused) {
  std::string file = Written([](TextArchive& a) {
    EXPECT_EQ(a.EndNode(), 0);
    EXPECT_EQ(a.EndArray(), 0);
    EXPECT_EQ(a.BeginArray("A", nullptr), 1);
    // Arrays do not nest. The refusal leaves A open, so the next EndArray closes A and the one
    // after it has nothing to close.
    EXPECT_EQ(a.BeginArray("B", nullptr), 0);
    EXPECT_EQ(a.EndArray(), 1);
    EXPECT_EQ(a.EndArray(), 0);
    // No array is open any more and there are no bytes to read, so nothing may be written.
    EXPECT_EQ(a.WriteBytes(nullptr, 3), 0);
  });
  EXPECT_EQ(file, "[ A:\n] A;\n");
}

TEST(TextArchiveWrite, HostileNamesAndTextsAreRefusedAndWriteNothing) {
  // One character more than the longest name and the longest text a writer accepts.
  const std::string longName(256, 'n');
  const std::string longText(512, 't');
  // The longest name that is accepted. As the key of P it is refused, because the name, both
  // brackets and the key count together: 1 + 1 + 255 + 1 makes 258.
  const std::string fullName(255, 'n');
  const std::string fullText(511, 't');
  struct Case {
    const char* what;
    std::function<int(TextArchive&)> write;
  };
  // Most of these texts would read back as something else. A line feed is the clearest case: the
  // name `a\n} a;` would put `} a;` on a line of its own, where it could close a node. Null, empty
  // and overlong names are refused as well.
  const Case refused[] = {
      {"null node name", [](TextArchive& a) { return a.BeginNode(nullptr); }},
      {"empty node name", [](TextArchive& a) { return a.BeginNode(""); }},
      {"node name with colon", [](TextArchive& a) { return a.BeginNode("a.test:8080"); }},
      {"node name with semicolon", [](TextArchive& a) { return a.BeginNode("a;b"); }},
      {"node name with line feed", [](TextArchive& a) { return a.BeginNode("a\n} a;"); }},
      {"node name with carriage return", [](TextArchive& a) { return a.BeginNode("a\rb"); }},
      {"node name with leading blank", [](TextArchive& a) { return a.BeginNode(" a"); }},
      {"node name too long", [&](TextArchive& a) { return a.BeginNode(longName.c_str()); }},
      {"list name with equals", [](TextArchive& a) { return a.WriteInt("a=b", 1, nullptr); }},
      {"list name with bracket", [](TextArchive& a) { return a.WriteInt("a[b", 1, nullptr); }},
      {"list name with line feed",
       [](TextArchive& a) { return a.WriteInt("a\n{ X:", 1, nullptr); }},
      {"null list name", [](TextArchive& a) { return a.WriteInt(nullptr, 1, nullptr); }},
      {"empty list name", [](TextArchive& a) { return a.WriteString("", "x", nullptr); }},
      {"list name too long",
       [&](TextArchive& a) { return a.WriteInt(longName.c_str(), 1, nullptr); }},
      {"key with bracket", [](TextArchive& a) { return a.WriteInt("P", 1, "a]b"); }},
      {"key with equals", [](TextArchive& a) { return a.WriteInt("P", 1, "a=b"); }},
      {"key with line feed", [](TextArchive& a) { return a.WriteInt64("P", 1, "a\nb"); }},
      {"name and key too long",
       [&](TextArchive& a) { return a.WriteInt("P", 1, fullName.c_str()); }},
      {"string with line feed",
       [](TextArchive& a) { return a.WriteString("S", "a\n} MAIN;", nullptr); }},
      {"string with carriage return",
       [](TextArchive& a) { return a.WriteString("S", "a\rb", nullptr); }},
      {"string too long",
       [&](TextArchive& a) { return a.WriteString("S", longText.c_str(), nullptr); }},
      {"array name with colon", [](TextArchive& a) { return a.BeginArray("a:b", nullptr); }},
      {"array name with semicolon", [](TextArchive& a) { return a.BeginArray("a;b", nullptr); }},
      {"array name with bracket", [](TextArchive& a) { return a.BeginArray("a[b", nullptr); }},
      {"array key with colon", [](TextArchive& a) { return a.BeginArray("a", "k:1"); }},
      {"array key with bracket", [](TextArchive& a) { return a.BeginArray("a", "k]"); }},
      {"null array name", [](TextArchive& a) { return a.BeginArray(nullptr, nullptr); }},
      {"double not a number",
       [](TextArchive& a) {
         return a.WriteDouble("D", std::numeric_limits<double>::quiet_NaN(), nullptr);
       }},
      {"double infinite",
       [](TextArchive& a) {
         // The reader does not accept `inf` as a number, so a written infinity could not be read
         // back.
         return a.WriteDouble("D", std::numeric_limits<double>::infinity(), nullptr);
       }},
      {"float infinite",
       [](TextArchive& a) {
         return a.WriteFloat("F", -std::numeric_limits<float>::infinity(), nullptr);
       }},
  };
  for (const Case& c : refused) {
    // Neither success nor refusal, so a function that never ran would show up.
    int result = -1;
    // Each case gets its own archive, so a refused node, which is never ended here, cannot shut
    // out the next case. Written also expects Commit to succeed, so a refusal does not spoil the
    // file.
    std::string file = Written([&](TextArchive& a) { result = c.write(a); });
    EXPECT_EQ(result, 0) << c.what;
    EXPECT_EQ(file, "") << c.what;
  }
  // At the limits everything is still written.
  std::string file = Written([&](TextArchive& a) {
    // The name and text limits apply separately, so a line that uses both to the full is still
    // written, even indented by one level.
    EXPECT_EQ(a.BeginNode(fullName.c_str()), 1);
    EXPECT_EQ(a.WriteString(fullName.c_str(), fullText.c_str(), nullptr), 1);
    EXPECT_EQ(a.EndNode(), 1);
  });
  EXPECT_EQ(file, "{ " + fullName + ":\n    (string)" + fullName + "=" + fullText + "\n} " +
                      fullName + ";\n");
}

TEST(TextArchiveWrite, EndNodeAfterRefusedBeginNodeKeepsTheOuterNodeOpen) {
  std::string file = Written([](TextArchive& a) {
    a.BeginNode("A");
    EXPECT_EQ(a.BeginNode("bad:name"), 0);
    // This call pairs with the refused BeginNode and closes nothing. If it closed A instead, X
    // would end up outside its node.
    EXPECT_EQ(a.EndNode(), 0);
    EXPECT_EQ(a.Depth(), 1);
    a.WriteInt("X", 1, nullptr);
    EXPECT_EQ(a.EndNode(), 1);
  });
  EXPECT_EQ(file, "{ A:\n    (int)X=1\n} A;\n");
}

TEST(TextArchiveWrite, RefusedNodeTakesEverythingUpToItsEndNodeOut) {
  const unsigned char bytes[] = {1, 2};
  std::string file = Written([&](TextArchive& a) {
    a.BeginNode("A");
    // From here to the matching EndNode each call returns 0, even with a good name and value.
    EXPECT_EQ(a.BeginNode("bad;name"), 0);
    EXPECT_EQ(a.WriteInt("X", 1, nullptr), 0);
    EXPECT_EQ(a.WriteString("S", "s", "k"), 0);
    // The refused array is not opened, so the bytes and the end that follow have nothing to belong
    // to either.
    EXPECT_EQ(a.BeginArray("B", nullptr), 0);
    EXPECT_EQ(a.WriteBytes(bytes, 2), 0);
    EXPECT_EQ(a.EndArray(), 0);
    // A good name is refused here as well, but the node still counts, so it needs its own EndNode.
    // The first one below ends Inner, the second ends the refused outer node.
    EXPECT_EQ(a.BeginNode("Inner"), 0);
    EXPECT_EQ(a.EndNode(), 0);
    EXPECT_EQ(a.EndNode(), 0);
    EXPECT_EQ(a.Depth(), 1);
    // Both refused nodes are ended, so writing resumes inside A.
    EXPECT_EQ(a.WriteInt("Y", 2, nullptr), 1);
    EXPECT_EQ(a.EndNode(), 1);
    EXPECT_EQ(a.WriteInt("Z", 3, nullptr), 1);
  });
  EXPECT_EQ(file, "{ A:\n    (int)Y=2\n} A;\n(int)Z=3\n");
}

TEST(TextArchiveWrite, NoLineOutgrowsTheReaderAtAnyDepth) {
  int opened = 0;
  // Each open node indents the next begin line by four more spaces, until the line would outgrow
  // kMaxLineLength. BeginNode then returns 0, which ends the loop and shuts out the WriteInt
  // below.
  std::string file = Written([&](TextArchive& a) {
    while (a.BeginNode("x")) ++opened;
    EXPECT_EQ(a.WriteInt("Deep", 1, nullptr), 0);
    EXPECT_EQ(a.EndNode(), 0);  // pairs with the refused begin
    // Closes the nodes that did open, innermost first, until none is left and EndNode returns 0.
    while (a.EndNode()) {
    }
  });
  // Node n starts with 4 * (n - 1) spaces, and `{ x:` with its line feed adds five characters. So
  // 201 nodes mean a longest line of 805 characters, and 299 nodes one of 1197.
  EXPECT_GT(opened, 200);
  EXPECT_LT(opened, 300);
  std::size_t start = 0, longest = 0, lines = 0;
  // The added 1 counts the line feed, which is part of the length limit.
  for (std::size_t end; (end = file.find('\n', start)) != std::string::npos; start = end + 1) {
    longest = std::max(longest, end - start + 1);
    ++lines;
  }
  EXPECT_LE(longest, static_cast<std::size_t>(kMaxLineLength));
  // One begin line and one end line for each opened node; the refused one left neither.
  EXPECT_EQ(lines, static_cast<std::size_t>(2 * opened));
  // After the loop `start` lies behind the last line feed, so equality means that no unfinished
  // line follows.
  EXPECT_EQ(start, file.size());
}

TEST(TextArchiveWrite, ClosedWriterRefusesEverything) {
  ScratchDir dir;
  // The directory `missing` does not exist in the new scratch directory, so the file cannot be
  // created.
  std::string path = dir.File("missing/out.cfg");
  TextArchive archive(path.c_str(), 1);
  EXPECT_EQ(archive.IsOpen(), 0);
  // GetTraits still answers on a closed archive, while the write calls below return 0.
  EXPECT_EQ(archive.GetTraits(), 15);
  EXPECT_EQ(archive.BeginNode("A"), 0);
  EXPECT_EQ(archive.WriteInt("X", 1, nullptr), 0);
  EXPECT_EQ(archive.BeginArray("B", nullptr), 0);
  EXPECT_EQ(archive.Commit(), 0);
  // Neither the constructor nor the failed Commit may leave a file behind.
  EXPECT_FALSE(testing_files::FileExists(path));
}

TEST(TextArchiveWrite, WriterDoesNotRead) {
  ScratchDir dir;
  std::string path = dir.File("out.cfg");
  TextArchive archive(path.c_str(), 1);
  // Something has been written by now, so the 0 below comes from the mode and not from an unused
  // archive.
  archive.WriteInt("X", 1, nullptr);
  EXPECT_EQ(archive.ReadLine(), 0);
}

}  // namespace
}  // namespace corvane
