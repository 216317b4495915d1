/*
 * Feeds small scratch files to the reader and checks which token, value, name, key and depth each
 * line leaves behind. ReaderOver writes the text and opens a TextArchive on it. A line is then
 * handled in a fixed order: ReadLine fills the line buffer, NextToken classifies it and updates
 * the open nodes and the open array, and the Current calls return what was parsed. That state
 * carries over between lines, so the same line can be a token after one context and none after
 * another. The closing tests cover paths that cannot be opened and write calls made on a reader.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/testing/test_files.h"
#include "archive/text_archive.h"

namespace corvane {
namespace {

using testing_files::ScratchDir;
using testing_files::WriteWholeFile;

// A reader over a scratch file holding `content`.
class ReaderOver {
 public:
  // The file has to exist before the archive is constructed, because the constructor opens the
  // path at once. Mode 0 reads; the writer tests pass 1.
  explicit ReaderOver(const std::string& content) {
    WriteWholeFile(dir_.File("in.cfg"), content);
    archive_ = new TextArchive(dir_.File("in.cfg").c_str(), 0);
  }
  // The body runs before the members are destroyed, so the archive is gone before dir_ is.
  ~ReaderOver() { delete archive_; }
  TextArchive& operator*() { return *archive_; }
  TextArchive* operator->() { return archive_; }

  // The token of every line, in order.
  std::vector<int> Tokens() {
    // Starts wherever the reader stands, so lines the caller has already read are not in the
    // result.
    std::vector<int> tokens;
    while (archive_->ReadLine()) tokens.push_back(archive_->NextToken());
    return tokens;
  }

 private:
  ScratchDir dir_;
  TextArchive* archive_;
};

TEST(TextArchiveRead, ClassifiesTrickyLines) {
  // Each line follows the context lines before it in the same file.
  const struct {
    // Lines that open nodes or an array first; empty when the tested line stands alone.
    const char* context;
    const char* line;
    int token;
  } cases[] = {
      {"", "\n", TokenNone},
      {"", "\r\n", TokenNone},
      {"", "   \n", TokenOther},
      {"", "  \t; a comment (int)X=1\n", TokenNone},
      {"", ";{ A:\n", TokenNone},
      {"", "(int)X=1\n", TokenInt},
      {"", "(INT)X=1\n", TokenInt},
      {"", "(Int64)X=1\n", TokenInt64},
      {"", "(long)X=1\n", TokenNone},
      {"", "(int)X=abc\n", TokenNone},
      {"", "(int)X=\n", TokenNone},
      {"", "(string)X=\n", TokenNone},
      {"", "(string)=x\n", TokenNone},
      {"", "()X=1\n", TokenNone},
      {"", "(int X=1\n", TokenNone},
      {"", "(int)X 1\n", TokenNone},
      {"", "(float)F=1.5\n", TokenFloat},
      {"", "(float)F=x1\n", TokenNone},
      {"", "(double)D=-.5e3\n", TokenDouble},
      {"", "(double)D=inf\n", TokenNone},
      // Beyond the type's range: no number, as the writer could not write it.
      {"", "(double)D=1E+400\n", TokenNone},
      {"", "(float)F=1e39\n", TokenNone},
      {"", "(float)F=-3.5e38\n", TokenNone},
      {"", "(float)F=1e-50\n", TokenFloat},
      {"", "(string)S= \n", TokenString},
      {"", "    (int)X=1\n", TokenInt},
      {"", "\t(int)X=1\n", TokenInt},
      {"", "hello\n", TokenOther},
      {"", "{ MAIN:\n", TokenNodeBegin},
      {"", "{MAIN:\n", TokenNone},
      {"", "{\tMAIN:\n", TokenNodeBegin},
      {"", "{ MAIN\n", TokenNodeBegin},
      {"", "} MAIN;\n", TokenNone},
      {"{ MAIN:\n", "} main;\n", TokenNodeEnd},
      {"{ MAIN:\n", "} OTHER;\n", TokenNone},
      {"{ MAIN:\n", "}MAIN;\n", TokenNone},
      {"{ A:\n{ B:\n", "} A;\n", TokenNone},
      {"", "[ Blob:\n", TokenArrayBegin},
      {"", "[Blob:\n", TokenNone},
      {"", "] Blob;\n", TokenNone},
      {"[ Blob[k]:\n", "] Blob;\n", TokenArrayEnd},
      {"[ Blob[k]:\n", "] blob;\n", TokenArrayEnd},
      {"[ Blob[k]:\n", "] Blob[k];\n", TokenNone},
      {"[ Blob:\n", "] Other;\n", TokenNone},
      {"[ Blob:\n", "FF\n", TokenOther},
      {"[ Blob:\n", "{ A:\n", TokenNone},
      {"[ Blob:\n", "} A;\n", TokenNone},
      {"[ Blob:\n", "[ Second:\n", TokenNone},
      {"[ Blob:\n", "(int)X=1\n", TokenInt},
      {"", "(int)X=1", TokenInt},
  };
  for (const auto& c : cases) {
    // Context and line share one file, so the context's nodes and array are open when the line is
    // classified. `} MAIN;` alone is no token, while `} main;` after `{ MAIN:` ends the node, as
    // names are compared without regard to case.
    ReaderOver reader(std::string(c.context) + c.line);
    std::vector<int> tokens = reader.Tokens();
    // Without this stop, back() on an empty vector would be undefined behaviour.
    ASSERT_FALSE(tokens.empty()) << c.line;
    EXPECT_EQ(tokens.back(), c.token) << "after \"" << c.context << "\": " << c.line;
  }
}

TEST(TextArchiveRead, ConvertsValueTexts) {
  // Parsing stops at the first character that does not fit: 12abc gives 12 and 0b1 gives 0. A
  // leading zero means octal, so 010 gives 8, and 099 gives 0 because 9 is no octal digit. Values
  // out of range take the nearest limit, so 99999999999 becomes 2147483647 as an int.
  const struct {
    const char* line;
    int token;
    long long integer;
  } integers[] = {
      {"(int)X=0x1F\n", TokenInt, 31},
      {"(int)X=010\n", TokenInt, 8},
      {"(int)X=12abc\n", TokenInt, 12},
      {"(int)X=  -42\n", TokenInt, -42},
      {"(int)X=0b1\n", TokenInt, 0},
      {"(int)X=099\n", TokenInt, 0},
      {"(int)X=99999999999\n", TokenInt, 2147483647},
      {"(int)X=-99999999999\n", TokenInt, -2147483647 - 1},
      {"(int64)X=-9223372036854775808\n", TokenInt64, INT64_MIN},
      {"(int64)X=0x7FFFFFFFFFFFFFFF\n", TokenInt64, INT64_MAX},
      {"(int64)X=99999999999999999999\n", TokenInt64, INT64_MAX},
  };
  for (const auto& c : integers) {
    ReaderOver reader(c.line);
    ASSERT_TRUE(reader->ReadLine());
    ASSERT_EQ(reader->NextToken(), c.token) << c.line;
    // The accessor has to match the token, since each type has its own. An int widens to long long
    // without loss, so one comparison serves both.
    long long value = c.token == TokenInt ? reader->CurrentInt() : reader->CurrentInt64();
    EXPECT_EQ(value, c.integer) << c.line;
  }
  // An exponent mark without digits is left out, so 2.5e reads as 2.5, while the padded exponent
  // in 1E+007 is read as 7.
  ReaderOver reals("(float)F=1.5\n(double)D=1E+007\n(double)D=0x10\n(double)D=2.5e\n");
  reals->ReadLine();
  ASSERT_EQ(reals->NextToken(), TokenFloat);
  EXPECT_EQ(reals->CurrentFloat(), 1.5f);
  reals->ReadLine();
  ASSERT_EQ(reals->NextToken(), TokenDouble);
  EXPECT_EQ(reals->CurrentDouble(), 1e7);
  reals->ReadLine();
  ASSERT_EQ(reals->NextToken(), TokenDouble);
  EXPECT_EQ(reals->CurrentDouble(), 0.0);  // decimal only: stops at the x
  reals->ReadLine();
  ASSERT_EQ(reals->NextToken(), TokenDouble);
  EXPECT_EQ(reals->CurrentDouble(), 2.5);
}

TEST(TextArchiveRead, StringsAndNamesKeepTheirBlanks) {
  // Blanks after the closing parenthesis belong to the name and blanks after the equals sign to
  // the text; only the line end is cut off. The file holds a single backslash, which comes back
  // unchanged.
  ReaderOver reader("(string) Log [k] =  c:\\a b  \n");
  reader->ReadLine();
  ASSERT_EQ(reader->NextToken(), TokenString);
  EXPECT_STREQ(reader->CurrentString(), "  c:\\a b  ");
  EXPECT_STREQ(reader->CurrentName(nullptr), " Log [k] ");
}

TEST(TextArchiveRead, CurrentNameSplitsTheKeyOnce) {
  ReaderOver reader("(int)Port[k]=1\n(int)Port=2\n(int)Port[]=3\n(int)[x]=4\n(int)P[a=5\n");
  const char* key = "unset";
  reader->ReadLine();
  reader->NextToken();
  // A null key pointer leaves the name whole, so this form has to be asked for before the split
  // below.
  EXPECT_STREQ(reader->CurrentName(nullptr), "Port[k]");
  EXPECT_STREQ(reader->CurrentName(&key), "Port");
  EXPECT_STREQ(key, "k");
  // The first call with a key pointer cut the stored name at the bracket. This one finds plain
  // Port, has no key to report and stores null.
  EXPECT_STREQ(reader->CurrentName(&key), "Port");
  EXPECT_EQ(key, nullptr);
  reader->ReadLine();
  reader->NextToken();
  // The marker makes the null below prove that the call stored it, since key was already null.
  key = "unset";
  EXPECT_STREQ(reader->CurrentName(&key), "Port");
  EXPECT_EQ(key, nullptr);
  reader->ReadLine();
  reader->NextToken();
  key = "unset";
  // Empty brackets are cut off as well, but count as no key.
  EXPECT_STREQ(reader->CurrentName(&key), "Port");
  EXPECT_EQ(key, nullptr);
  reader->ReadLine();
  reader->NextToken();
  // With nothing before the bracket there is no name to split off, so `[x]` stays whole.
  EXPECT_STREQ(reader->CurrentName(&key), "[x]");
  EXPECT_EQ(key, nullptr);
  reader->ReadLine();
  reader->NextToken();
  // Without a closing bracket the key runs to the end of the name: `P[a` becomes P and a.
  EXPECT_STREQ(reader->CurrentName(&key), "P");
  EXPECT_STREQ(key, "a");
}

TEST(TextArchiveRead, KeyedArrayReadsBackWithoutItsKeyInTheArrayName) {
  ReaderOver reader("[ Blob[k]:\n0\nA\nFF\n] Blob;\n");
  std::vector<int> expected = {TokenArrayBegin, TokenOther, TokenOther, TokenOther, TokenArrayEnd};
  ASSERT_TRUE(reader->ReadLine());
  ASSERT_EQ(reader->NextToken(), TokenArrayBegin);
  // The array name is kept without its key because the end line carries the bare name, `] Blob;`.
  // CurrentName still gives the form on the begin line.
  EXPECT_STREQ(reader->ArrayName(), "Blob");
  EXPECT_STREQ(reader->CurrentName(nullptr), "Blob[k]");
  // The begin line was consumed above, so the first expected token is left out.
  EXPECT_EQ(reader.Tokens(), std::vector<int>(expected.begin() + 1, expected.end()));
  EXPECT_EQ(reader->ArrayName(), nullptr);
}

TEST(TextArchiveRead, NodeLinesKeepTheOpenNodes) {
  // `} X;` does not name the innermost node and leaves B open, so `} b;` can still close it. The
  // last `} a;` finds no open node and is no token.
  ReaderOver reader("{ A:\n{ B:\n} X;\n} b;\n} a;\n} a;\n");
  EXPECT_EQ(reader.Tokens(), (std::vector<int>{TokenNodeBegin, TokenNodeBegin, TokenNone,
                                               TokenNodeEnd, TokenNodeEnd, TokenNone}));
  EXPECT_EQ(reader->Depth(), 0);
}

TEST(TextArchiveRead, CrLfFileReadsTheSameAsLfFile) {
  const std::string lf =
      "{ MAIN:\n    (int)Disable=0\n    (string)Log=c:\\logs\\redir.log\n    [ Blob[k]:\n    FF\n"
      "    ] Blob;\n} MAIN;\n; note\n\n(double)D=0.5\n";
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  ReaderOver a(lf);
  ReaderOver b(crlf);
  // Both readers advance in step, and state is compared after lines without a name or value too,
  // so what such lines leave behind must also agree.
  while (true) {
    int readA = a->ReadLine();
    ASSERT_EQ(readA, b->ReadLine());
    if (!readA) break;
    // Equal lines mean that a carriage return and line feed pair is handed out as one line feed.
    EXPECT_STREQ(a->CurrentLine(), b->CurrentLine());
    ASSERT_EQ(a->NextToken(), b->NextToken()) << a->CurrentLine();
    EXPECT_STREQ(a->CurrentName(nullptr), b->CurrentName(nullptr));
    EXPECT_STREQ(a->CurrentString(), b->CurrentString());
    EXPECT_EQ(a->Depth(), b->Depth());
  }
  // The end of the file does not clear the last value, and a double keeps its text as well.
  EXPECT_STREQ(b->CurrentString(), "0.5");
}

TEST(TextArchiveRead, LoneCarriageReturnStaysInTheLine) {
  ReaderOver reader("(string)S=a\rb\n");
  reader->ReadLine();
  EXPECT_STREQ(reader->CurrentLine(), "(string)S=a\rb\n");
  ASSERT_EQ(reader->NextToken(), TokenString);
  // The carriage return stays in the line buffer, but the value ends there, so b is not part of
  // it.
  EXPECT_STREQ(reader->CurrentString(), "a");
}

TEST(TextArchiveRead, OverlongLineIsOneLineAndNeverAToken) {
  // The tail of the long value would be a node line if it were cut off and
  // read as a line of its own.
  std::string padding(kMaxLineLength - std::string("(string)S=").size(), 'x');
  std::string longLine = "(string)S=" + padding + "{ EVIL:\n";
  ReaderOver reader(longLine + "(int)After=1\n");
  ASSERT_TRUE(reader->ReadLine());
  // The buffer keeps one character less than the limit. The rest of the line is consumed, as the
  // next ReadLine delivers `(int)After=1`.
  EXPECT_EQ(std::string(reader->CurrentLine()).size(),
            static_cast<std::size_t>(kMaxLineLength - 1));
  EXPECT_EQ(reader->NextToken(), TokenNone);
  ASSERT_TRUE(reader->ReadLine());
  EXPECT_EQ(reader->NextToken(), TokenInt);
  EXPECT_EQ(reader->ReadLine(), 0);
  EXPECT_EQ(reader->Depth(), 0);
}

TEST(TextArchiveRead, LongestLineAndFieldsAtTheLimitsAreRead) {
  std::string name(kMaxNameLength, 'n');
  std::string text(kMaxTextLength, 't');
  // 8 is the length of `(string)`, the inner 1 the equals sign and the outer 1 the line feed, so
  // the whole line comes to exactly kMaxLineLength.
  std::string indent(kMaxLineLength - 1 - (8 + name.size() + 1 + text.size()), ' ');
  std::string line = indent + "(string)" + name + "=" + text + "\n";
  ASSERT_EQ(line.size(), static_cast<std::size_t>(kMaxLineLength));
  // The second and third lines each break a single limit by one character, the name in one and the
  // text in the other.
  ReaderOver reader(line + "(string)" + name + "x=1\n(string)S=" + text + "t\n");
  reader->ReadLine();
  ASSERT_EQ(reader->NextToken(), TokenString);
  EXPECT_EQ(reader->CurrentName(nullptr), name);
  EXPECT_EQ(reader->CurrentString(), text);
  reader->ReadLine();
  EXPECT_EQ(reader->NextToken(), TokenNone);  // name one beyond the limit
  reader->ReadLine();
  EXPECT_EQ(reader->NextToken(), TokenNone);  // text one beyond the limit
  EXPECT_EQ(reader->CurrentString(), text);   // kept from the last line read whole
}

TEST(TextArchiveRead, MissingFileIsClosed) {
  ScratchDir dir;
  TextArchive archive(dir.File("none.cfg").c_str(), 0);
  EXPECT_EQ(archive.IsOpen(), 0);
  EXPECT_EQ(archive.ReadLine(), 0);
  EXPECT_EQ(archive.NextToken(), TokenOther);  // an empty line buffer
  // Searches are built on ReadLine, so with no file open they run out at once and report 0.
  EXPECT_EQ(archive.FindNode("A"), 0);
  EXPECT_EQ(archive.Navigate("A"), 0);
}

TEST(TextArchiveRead, DirectoryIsNoFile) {
  ScratchDir dir;
  // Some platforms let a directory be opened for reading, so a successful open alone would not
  // prove that there is a file.
  TextArchive archive(dir.Path().c_str(), 0);
  EXPECT_EQ(archive.IsOpen(), 0);
}

TEST(TextArchiveRead, ReaderRefusesWrites) {
  ReaderOver reader("{ A:\n");
  EXPECT_EQ(reader->BeginNode("B"), 0);
  EXPECT_EQ(reader->WriteInt("X", 1, nullptr), 0);
  // Commit counts as a write call too and fails in read mode, even with nothing pending.
  EXPECT_EQ(reader->Commit(), 0);
}

}  // namespace
}  // namespace corvane
