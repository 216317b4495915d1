/*
 * Checks TextString and SearchText with GoogleTest, mainly through tables whose rows pair an input
 * with its expected outcome. Show turns an object into one string in which no text, the empty text
 * and a null object stay distinct, so a single comparison covers all three. States that follow a
 * failed memory request are set up with SetStatus instead of by exhausting memory. Results of the
 * piece operations are wrapped in a Piece, since the caller owns them.
 */
#include "text/text_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/text_functions.h"
#include "object/testing/interface_table.h"

namespace corvane {
namespace {

using Piece = std::unique_ptr<TextString>;

// "(none)" for an object that hands out no text, else the text in quotes.
std::string Show(const TextString& s) {
  // GetText is null both without a text and under a non-zero status, so "(none)" does not tell the
  // two apart; tests that care also check IsOk. The null test must come first, because building a
  // std::string from a null pointer is undefined.
  return s.GetText() == nullptr ? "(none)" : "'" + std::string(s.GetText()) + "'";
}
// A null piece yields a string that no table expects, so it fails as an ordinary mismatch instead
// of a crash. The result is a copy, so it outlives a temporary Piece passed in.
std::string Show(const Piece& piece) { return piece ? Show(*piece) : "(null object)"; }

// Having no text is not a failure: those rows expect ok with "(none)", while "" gives "''". Code
// 256 is 0x100, whose low 8 bits are 0, so it counts as status 0.
TEST(TextString, ConstructorsDistinguishNoTextFromTheEmptyText) {
  struct Case {
    const char* label;
    Piece object;
    bool ok;
    int length;
    const char* shown;
  } cases[] = {
      {"default", Piece(new TextString), true, 0, "(none)"},
      {"null text", Piece(new TextString(static_cast<const char*>(nullptr))), true, 0, "(none)"},
      {"empty text", Piece(new TextString("")), true, 0, "''"},
      {"text", Piece(new TextString("abc")), true, 3, "'abc'"},
      {"code 0", Piece(new TextString(kTextOk)), true, 0, "(none)"},
      {"code 2", Piece(new TextString(kTextAppendNoMemory)), false, 0, "(none)"},
      {"code 7", Piece(new TextString(7)), false, 0, "(none)"},
      {"code 256 keeps the low 8 bits", Piece(new TextString(256)), true, 0, "(none)"},
  };
  // The reference is required: a Case holds a unique_ptr and cannot be copied.
  for (const Case& c : cases) {
    EXPECT_EQ(c.object->IsOk(), c.ok) << c.label;
    EXPECT_EQ(c.object->Length(), c.length) << c.label;
    EXPECT_EQ(Show(*c.object), c.shown) << c.label;
    EXPECT_EQ(c.object->RefCount(), 0) << c.label;
    EXPECT_EQ(c.object->DeleteOnRelease(), 0) << c.label;
  }
}

TEST(TextString, AnswersOnlyTheBaseInterface) {
  testing_interfaces::ExpectAnswersExactly(
      {"TextString", [] { return new TextString("abc"); }, {{IidBase, typeid(InterfaceHandle)}}});
  // A new object has count 0, so one unmatched Release takes it to -1. The object lives on the
  // stack, where a Release that deleted it would be invalid.
  TextString s("abc");
  EXPECT_EQ(s.Release(), -1);  // Release never destroys a TextString
}

TEST(TextString, KeepsItsOwnCopyOfTheText) {
  char source[] = "abc";
  TextString s(source);
  // Had the object only borrowed the pointer, its text would now read "Xbc".
  source[0] = 'X';
  EXPECT_STREQ(s.GetText(), "abc");
  EXPECT_NE(s.GetText(), source);
}

TEST(TextString, InitReplacesTextAndClearsTheStatus) {
  TextString s("old");
  // Set first, so that the later IsOk shows Init clearing the status and not merely the initial 0.
  s.SetStatus(kTextNoMemory);
  EXPECT_EQ(s.Init("new"), 1);
  EXPECT_TRUE(s.IsOk());
  EXPECT_STREQ(s.GetText(), "new");
  EXPECT_EQ(s.Init(s.GetText()), 1);  // its own text is copied before release
  EXPECT_STREQ(s.GetText(), "new");
  EXPECT_EQ(s.Init(nullptr), 1);
  EXPECT_EQ(s.GetText(), nullptr);
}

// "abc" needs 4 bytes with its terminator, so size 3 is refused and 4 accepted. Under status 2 the
// length is 0, so size 1 is enough and the empty text is copied.
TEST(TextString, CopyToChecksTheRoomItIsGiven) {
  struct Case {
    const char* text;
    int status;
    std::size_t size;
    bool copied;
    const char* expected;
  } cases[] = {
      {"abc", 0, 3, false, "untouched"}, {"abc", 0, 4, true, "abc"}, {"abc", 0, 0, true, "abc"},
      {"abc", 0, 100, true, "abc"},      {nullptr, 0, 1, true, ""},  {"", 0, 1, true, ""},
      {"abc", 2, 1, true, ""},           {"abc", 1, 0, true, ""},
  };
  for (const Case& c : cases) {
    TextString s(c.text);
    s.SetStatus(c.status);
    // The initial content reveals whether a refused call wrote anything. The row with size 100
    // claims more than these 16 bytes, so it relies on CopyTo treating the size as a limit and not
    // padding up to it.
    char buffer[16] = "untouched";
    char* result = s.CopyTo(buffer, c.size);
    EXPECT_EQ(result, c.copied ? buffer : nullptr) << c.text << " size " << c.size;
    EXPECT_STREQ(buffer, c.expected) << (c.text ? c.text : "(null)") << " size " << c.size;
  }
  EXPECT_EQ(TextString("abc").CopyTo(nullptr, 0), nullptr);
}

TEST(TextString, AStatusHidesTheHeldText) {
  TextString s("abc");
  s.SetStatus(kTextNoMemory);
  EXPECT_FALSE(s.IsOk());
  EXPECT_EQ(s.GetStatus(), kTextNoMemory);
  EXPECT_EQ(s.Length(), 0);
  EXPECT_EQ(s.GetText(), nullptr);
  EXPECT_EQ(s.FindChar('a'), -1);
  EXPECT_EQ(s.FindText("a", 0), -1);
  EXPECT_EQ(Show(Piece(s.Mid(0, 3))), "''");
  // Ignored because the position must be below Length(), which is 0 while the status hides the
  // text.
  s.Insert("x", 0);
  s.SetStatus(kTextOk);
  EXPECT_STREQ(s.GetText(), "abc");  // still there, and unchanged
}

TEST(TextString, AssignCopiesAndANullTextKeepsTheStatus) {
  TextString s("old");
  s.SetStatus(kTextAppendNoMemory);
  s.Assign(nullptr);
  EXPECT_EQ(s.GetStatus(), kTextAppendNoMemory);
  // The status has to be cleared before the next check, since GetText would be null under status 2
  // even if the text were still held.
  s.SetStatus(kTextOk);
  EXPECT_EQ(s.GetText(), nullptr);

  s.SetStatus(kTextNoMemory);
  EXPECT_EQ(&s.Assign("host"), &s);
  EXPECT_TRUE(s.IsOk());
  EXPECT_STREQ(s.GetText(), "host");
  s.Assign(s.GetText());  // its own text
  EXPECT_STREQ(s.GetText(), "host");
  s.Assign("");
  EXPECT_EQ(Show(s), "''");
}

TEST(TextString, AdoptTakesABufferAndKeepsTheStatus) {
  TextString s("old");
  char* buffer = AllocateText(4);
  // Four bytes: three characters and the terminating zero.
  std::memcpy(buffer, "new", 4);
  EXPECT_EQ(&s.Adopt(buffer), &s);
  // The same pointer shows that Adopt makes no copy. The object now owns the buffer, so the test
  // must not free it.
  EXPECT_EQ(s.GetText(), buffer);
  s.SetStatus(kTextNoMemory);
  s.Adopt(DuplicateText("hidden"));
  EXPECT_EQ(s.GetStatus(), kTextNoMemory);
  s.SetStatus(kTextOk);
  EXPECT_STREQ(s.GetText(), "hidden");
  s.Adopt(nullptr);
  EXPECT_EQ(s.GetText(), nullptr);
}

// Appending "" to an object without text gives it the empty text, whereas appending null leaves it
// without one.
TEST(TextString, AppendJoinsTexts) {
  struct Case {
    const char* start;
    const char* first;
    const char* second;
    const char* expected;
  } cases[] = {
      {"host", "|", "80", "'host|80'"},
      {"host", nullptr, nullptr, "'host'"},
      {nullptr, "a", "b", "'ab'"},
      {nullptr, nullptr, nullptr, "(none)"},
      {"", "", "", "''"},
      {nullptr, "", nullptr, "''"},
  };
  for (const Case& c : cases) {
    TextString s(c.start);
    EXPECT_EQ(&s.Append(c.first).Append(c.second), &s);
    EXPECT_EQ(Show(s), c.expected);
    EXPECT_TRUE(s.IsOk());
  }
  TextString twice("ab");
  // The source is the object's own buffer, so it must be read before that buffer is released.
  twice.Append(twice.GetText());
  EXPECT_STREQ(twice.GetText(), "abab");
}

TEST(TextString, AppendAfterAFailedAppendExtendsTheHiddenText) {
  TextString s("host");
  s.SetStatus(kTextAppendNoMemory);  // as a failed Append leaves it
  EXPECT_EQ(s.Length(), 0);
  EXPECT_EQ(s.GetText(), nullptr);
  // Append builds on the held text, not on what GetText shows; otherwise the result would be just
  // "|80".
  s.Append("|80");
  EXPECT_TRUE(s.IsOk());
  EXPECT_STREQ(s.GetText(), "host|80");
}

// "host/path" has 9 characters, so 8 is the last valid position and 9 is ignored: Insert cannot
// add at the end, and an empty text has no valid position at all. An ignored call leaves the
// status at 0.
TEST(TextString, InsertNeedsAPositionInsideTheText) {
  struct Case {
    const char* start;
    const char* text;
    int pos;
    const char* expected;
  } cases[] = {
      {"host/path", "|", 4, "'host|/path'"},
      {"host/path", "|", 9, "'host/path'"},
      {"host/path", "|", -1, "'host/path'"},
      {"host/path", "<>", 0, "'<>host/path'"},
      {"host/path", "|", 8, "'host/pat|h'"},
      {"host/path", nullptr, 2, "'host/path'"},
      {"", "x", 0, "''"},
      {nullptr, "x", 0, "(none)"},
  };
  for (const Case& c : cases) {
    TextString s(c.start);
    EXPECT_EQ(&s.Insert(c.text, c.pos), &s);
    EXPECT_EQ(Show(s), c.expected) << c.pos;
    EXPECT_TRUE(s.IsOk());
  }
}

// The terminating zero is not part of the text, so searching for '\0' gives -1 and not the length.
TEST(TextString, FindCharAnswersTheFirstIndex) {
  struct Case {
    const char* text;
    char c;
    int expected;
  } cases[] = {{"a/b/c", '/', 1},   {"a/b/c", 'c', 4}, {"a/b/c", 'x', -1},
               {"a/b/c", '\0', -1}, {"", 'a', -1},     {nullptr, '/', -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(TextString(c.text).FindChar(c.c), c.expected) << (c.text ? c.text : "(null)");
  }
}

// In "host|80" the "80" starts at 5, so a search from 6 fails. The empty text is found in "host"
// up to position 4, its length, but not at 5; an object holding "" finds nothing, not even the
// empty text.
TEST(TextString, FindTextFromAPosition) {
  struct Case {
    const char* text;
    const char* searched;
    int from;
    int expected;
  } cases[] = {
      {"host|80", "|", 0, 4},  {"host|80", "host|80", 0, 0}, {"host|80", "host|800", 0, -1},
      {"host|80", "80", 0, 5}, {"host|80", "80", 5, 5},      {"host|80", "80", 6, -1},
      {"abab", "ab", 1, 2},    {"abab", "AB", 0, -1},        {"host", "", 0, 0},
      {"host", nullptr, 2, 2}, {"host", "", 4, 4},           {"host", "", 5, -1},
      {"", "", 0, -1},         {nullptr, "a", 0, -1},        {"host|80", "|", -3, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextString(c.text).FindText(c.searched, c.from), c.expected)
        << (c.text ? c.text : "(null)") << " / " << (c.searched ? c.searched : "(null)") << " from "
        << c.from;
  }
}

// The last argument bounds where a match may start, not where it ends: "bc" occurs at 1 and 4, so
// the range 2..3 finds nothing while 2..4 gives 4. A bound of 99 is harmless because matches stop
// at the end of the text.
TEST(SearchText, FindsTheFirstOccurrenceBetweenTwoPositions) {
  struct Case {
    const char* haystack;
    const char* needle;
    int first;
    int last;
    int expected;
  } cases[] = {
      {"abcabc", "bc", 0, 4, 1}, {"abcabc", "bc", 2, 4, 4}, {"abcabc", "bc", 2, 3, -1},
      {"abcabc", "", 3, 5, 3},   {"abcabc", "", 4, 3, -1},  {"abcabc", nullptr, 0, 0, 0},
      {"abc", "abc", 0, 0, 0},   {"abc", "c", 0, 99, 2},    {"abc", "x", -5, 2, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SearchText(c.haystack, c.needle, c.first, c.last), c.expected)
        << c.haystack << " / " << (c.needle ? c.needle : "(null)") << " " << c.first << ".."
        << c.last;
  }
}

// Start -2 in "abcdef" means 6 - 2 = 4, and count 5 is cut to the 2 characters left, giving "ef".
// Start -10 is raised to 0 with the count kept, giving "ab". A negative count gives the empty
// text, as does a source without text.
TEST(TextString, MidAndLeftCutNewPieces) {
  struct Case {
    const char* text;
    int start;
    int count;
    const char* expected;
  } cases[] = {
      {"abcdef", -2, 5, "'ef'"},  {"abcdef", 3, 100, "'def'"}, {"abcdef", 6, 1, "''"},
      {"abcdef", -10, 2, "'ab'"}, {"abcdef", 1, -3, "''"},     {"abcdef", 0, 6, "'abcdef'"},
      {"abcdef", 2, 0, "''"},     {"abcdef", -6, 1, "'a'"},    {"abcdef", 99, 1, "''"},
      {"", 0, 1, "''"},           {nullptr, 0, 1, "''"},
  };
  for (const Case& c : cases) {
    const TextString s(c.text);
    Piece piece(s.Mid(c.start, c.count));
    // ASSERT ends the test here, because the checks below dereference the piece.
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(Show(piece), c.expected) << c.start << "," << c.count;
    EXPECT_TRUE(piece->IsOk());
    EXPECT_NE(piece->GetText(), s.GetText());
  }
  const TextString s("abcdef");
  EXPECT_EQ(Show(Piece(s.Left(3))), "'abc'");
  EXPECT_EQ(Show(Piece(s.Left(0))), "''");
  EXPECT_EQ(Show(Piece(s.Left(-1))), "''");
  EXPECT_EQ(Show(Piece(s.Left(99))), "'abcdef'");
  EXPECT_STREQ(s.GetText(), "abcdef");  // the source is left as it was
}

// "host|" gives "''" behind the separator, while a missing separator gives "(none)", so callers
// can tell the cases apart. In "a::b" the match is at 1 and the rest starts at 1 + 2 = 3. An empty
// separator matches at 0, leaving nothing in front and the whole text behind.
TEST(TextString, TextBeforeAndAfterTheFirstSeparator) {
  struct Case {
    const char* text;
    const char* separator;
    const char* before;
    const char* after;
  } cases[] = {
      {"host|80", "|", "'host'", "'80'"}, {"host", "|", "(none)", "(none)"},
      {"host|", "|", "'host'", "''"},     {"|80", "|", "''", "'80'"},
      {"a|b|c", "|", "'a'", "'b|c'"},     {"a::b", "::", "'a'", "'b'"},
      {"host|80", "host|80", "''", "''"}, {"host", "HOST", "(none)", "(none)"},
      {"host", "", "''", "'host'"},       {"", "|", "(none)", "(none)"},
      {nullptr, "|", "(none)", "(none)"},
  };
  for (const Case& c : cases) {
    const TextString s(c.text);
    const TextString separator(c.separator);
    // Only the text can be null in this table; each row has a separator, so it can be joined to a
    // std::string directly.
    const std::string label = std::string(c.text ? c.text : "(null)") + " at " + c.separator;
    EXPECT_EQ(Show(Piece(s.TextBefore(separator))), c.before) << label;
    EXPECT_EQ(Show(Piece(s.TextAfter(separator))), c.after) << label;
    EXPECT_EQ(Show(Piece(s.TextBefore(c.separator))), c.before) << label;
    EXPECT_EQ(Show(Piece(s.TextAfter(c.separator))), c.after) << label;
  }
}

// An object without text hands out a null pointer, which is found at position 0 just like "", so
// the split happens in front of the first character.
TEST(TextString, SeparatorWithoutTextSearchesForTheEmptyText) {
  const TextString s("host");
  const TextString none;
  EXPECT_EQ(Show(Piece(s.TextBefore(none))), "''");
  EXPECT_EQ(Show(Piece(s.TextAfter(none))), "'host'");
  EXPECT_EQ(Show(Piece(s.TextAfter(static_cast<const char*>(nullptr)))), "'host'");
}

}  // namespace
}  // namespace corvane
