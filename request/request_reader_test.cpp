/*
 * Checks the path from request bytes to parameter lists. The list tests push text through
 * FillList, which joins a source, an item reader and StoreItems, and compare what Show renders
 * with one expected line. The stream tests do the same from a temporary file, with an announced
 * length as the limit. The remaining tests call the reader, decoder, splitter and trimmer
 * directly, where null results, byte counts and in-place edits can be seen. Heap texts that a test
 * receives from ReadItem or SplitNameValue are released by that test.
 */
#include "request/request_reader.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "base/text_functions.h"
#include "request/testing/request_util.h"

namespace corvane {
namespace {

struct DecodeCase {
  const char* what;
  // True selects both the semicolon as separator and the trimming of names, since FillList derives
  // the two from one flag.
  bool cookies;
  std::string input;
  std::string shown;
};

TEST(RequestLists, DecodeTable) {
  // The rows also fix the order of the steps. The split and the cut at a raw tab or line end come
  // before decoding, so "a%3Db=c" is named "a=b" and "%09" stays in the value. Trimming comes
  // after decoding, so a cookie's "%20e" becomes "e". Duplicate values are compared without regard
  // to case ("A" then "a" keeps "A"), but empty values are exempt: "x=&x=" holds two.
  const DecodeCase cases[] = {
      {"plus and escape", false, "name=John+Smith%21", "name:[John Smith!]"},
      {"escaped name and value", false, "%41%42=%61%62", "AB:[ab]"},
      {"one hex digit", false, "a=%4g", "a:[\x04]"},
      {"no hex digit", false, "a=%zzb", "a:[b]"},
      {"percent at the end", false, "a=x%", "a:[x]"},
      {"percent and one char at the end", false, "a=x%4", "a:[x\x04]"},
      {"raw tab cuts the value", false, "a=x\ty", "a:[x]"},
      {"raw line feed cuts the value", false, "a=x\ny&b=1", "a:[x] b:[1]"},
      {"encoded tab survives", false, "a=x%09y", "a:[x\ty]"},
      {"encoded zero ends the text", false, "a=x%00y", "a:[x]"},
      {"second equals is value", false, "a=b=c", "a:[b=c]"},
      {"encoded equals stays in name", false, "a%3Db=c", "a=b:[c]"},
      {"item without equals", false, "flag", "flag:[]"},
      {"item beginning with equals", false, "=x&a=1", "a:[1]"},
      {"empty item between", false, "a=1&&b=2", "a:[1] -:[] b:[2]"},
      {"leading separator", false, "&a=1", "-:[] a:[1]"},
      {"trailing separator", false, "a=1&", "a:[1]"},
      {"only separators", false, "&&", "-:[] -:[]"},
      {"two letter cases of one name", false, "x=1&X=2", "x:[1][2]"},
      {"repeated value", false, "x=1&x=1", "x:[1]"},
      {"repeated value other case", false, "x=A&x=a", "x:[A]"},
      {"empty values always added", false, "x=&x=", "x:[][]"},
      {"order of first appearance", false, "a=1&b=2&a=3", "a:[1][3] b:[2]"},
      {"blank kept in query names", false, "%20a=1", " a:[1]"},
      {"cookies with blanks", true, "a=1; b=2", "a:[1] b:[2]"},
      {"cookie values keep blanks", true, "a=1 ; b=2", "a:[1 ] b:[2]"},
      {"cookie names lose tabs and blanks", true, " \t c=3;d=4;", "c:[3] d:[4]"},
      {"cookie encoded blank trimmed", true, "%20e=5", "e:[5]"},
      {"ampersand inside cookie", true, "a=1&b=2", "a:[1&b=2]"},
  };
  for (const DecodeCase& c : cases) {
    // A new list for every row, because parameters left from an earlier row would show up in the
    // next one.
    RequestParamList list;
    FillList(list, c.input, c.cookies);
    EXPECT_EQ(Show(list), c.shown) << c.what;
  }
}

TEST(RequestLists, ThousandCharacterItemIsReadWhole) {
  const std::string value(997, 'v');
  // 2 + 997 + 1 characters. The closing "z" differs from the filling, so a lost last character
  // shows, and the "n=1" added below proves that reading resumes right after the separator.
  const std::string item = "k=" + value + "z";  // 1000 characters
  ASSERT_EQ(item.size(), 1000u);
  RequestParamList list;
  FillList(list, item + "&n=1");
  EXPECT_EQ(list.GetParam("k").GetText(), value + "z");
  EXPECT_STREQ(list.GetParam("n").GetText(), "1");
}

TEST(ItemReader, ItemsGrowPastEveryChunk) {
  // Lengths at and next to multiples of 256, where a buffer growing in steps would lose a
  // character or its terminator.
  for (std::size_t length :
       {255u, 256u, 257u, 512u, 513u, 768u, 769u, 1023u, 1024u, 1025u, 5000u}) {
    const std::string text(length, 'x');
    TextSource source(text.c_str());
    ItemReader reader(source, '&');
    char* item = reader.ReadItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(std::string(item), text) << length;
    ReleaseText(item);
    // The end of the source is null, not an empty item, so a caller can loop until null.
    EXPECT_EQ(reader.ReadItem(), nullptr);
  }
}

TEST(ItemReader, EmptySourceHasNoItem) {
  // The cast gives both elements one type, without which the braced list could not be deduced.
  for (const char* text : {static_cast<const char*>(nullptr), ""}) {
    TextSource source(text);
    ItemReader reader(source, '&');
    EXPECT_EQ(reader.ReadItem(), nullptr);
  }
}

// Reads the items of `body` through a stream source limited to `length`.
std::string ReadBody(const char* body, int length) {
  std::FILE* stream = std::tmpfile();
  std::fputs(body, stream);
  // A stream that was just written must be repositioned before it is read; this also puts the
  // source at the first byte.
  std::rewind(stream);
  StreamSource source(stream, length);
  ItemReader reader(source, kFormSeparator);
  RequestParamList list;
  StoreItems(reader, list, 0);
  std::fclose(stream);
  return Show(list);
}

TEST(StreamSource, TakesNoMoreThanAnnouncedAndStopsAtEndOfInput) {
  EXPECT_EQ(ReadBody("a=1&b=2", 7), "a:[1] b:[2]");
  // The first three bytes are "a=1": the limit cuts inside the value, and the second item is never
  // reached.
  EXPECT_EQ(ReadBody("a=12345&b=2", 3), "a:[1]");
  EXPECT_EQ(ReadBody("a=1&b=2", 4), "a:[1]");  // the separator counts
  EXPECT_EQ(ReadBody("a=1&b=2", 1000000), "a:[1] b:[2]");
  EXPECT_EQ(ReadBody("a=1&", INT_MAX), "a:[1]");
  EXPECT_EQ(ReadBody("", INT_MAX), "");
  EXPECT_EQ(ReadBody("a=1", 0), "");
}

TEST(StreamSource, StoresAtMostTheItemLimitAndReadsThePastItems) {
  std::string body;
  // The names are all different, so the parameter count equals the number of items stored: 1000 of
  // 1005.
  for (int i = 1; i <= kMaxItemsPerSource + 5; ++i) body += "p" + std::to_string(i) + "=v&";
  std::FILE* stream = std::tmpfile();
  std::fputs(body.c_str(), stream);
  std::rewind(stream);
  StreamSource source(stream, static_cast<int>(body.size()));
  ItemReader reader(source, kFormSeparator);
  RequestParamList list;
  StoreItems(reader, list, 0);
  EXPECT_EQ(list.GetCount(), kMaxItemsPerSource);
  EXPECT_STREQ(list.GetParam("p1000").GetText(), "v");
  // Compares addresses: an unknown name yields the shared empty parameter, which tells "not
  // stored" apart from "stored with an empty value".
  EXPECT_EQ(&list.GetParam("p1001"), &EmptyRequestParam());
  EXPECT_EQ(std::fgetc(stream), EOF);  // the whole body was consumed
  std::fclose(stream);
}

TEST(ParseContentLength, ReadsLeadingNumberAndRefusesTheRest) {
  const struct {
    const char* text;
    int length;
  } cases[] = {
      {nullptr, 0},
      {"", 0},
      {"abc", 0},
      {"12", 12},
      {" 12", 12},
      {"12abc", 12},
      {"+7", 7},
      {"-5", 0},
      {"-0", 0},
      {"0", 0},
      {"99999999999999999999", INT_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseContentLength(c.text), c.length) << (c.text ? c.text : "(null)");
  }
}

TEST(UrlDecode, AnswersBytesWrittenAndTerminates) {
  char out[32];
  EXPECT_EQ(UrlDecode(out, ""), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(UrlDecode(out, nullptr), 0);
  EXPECT_EQ(UrlDecode(out, "%41%42"), 2);
  EXPECT_STREQ(out, "AB");
  // "%25" gives "%", and the "23" after it is copied as it is: decoded output is not scanned
  // again.
  EXPECT_EQ(UrlDecode(out, "%2523"), 3);
  EXPECT_STREQ(out, "%23");
  EXPECT_EQ(UrlDecode(out, "%ff%FF"), 2);
  // Where char is signed this byte reads as -1, so it is cast before the comparison with 0xFF.
  EXPECT_EQ(static_cast<unsigned char>(out[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(out[1]), 0xFF);
}

TEST(SplitNameValue, RefusedItemLeavesBothNull) {
  // A non-null start value, never dereferenced, proves that the refusal itself writes null to both
  // outputs.
  char* name = reinterpret_cast<char*>(1);
  char* value = reinterpret_cast<char*>(1);
  EXPECT_EQ(SplitNameValue("=abc", &name, &value), 0);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(value, nullptr);
}

TEST(SplitNameValue, EmptyItemGivesTwoEmptyTexts) {
  char* name = nullptr;
  char* value = nullptr;
  ASSERT_EQ(SplitNameValue("", &name, &value), 1);
  EXPECT_STREQ(name, "");
  EXPECT_STREQ(value, "");
  ReleaseText(name);
  ReleaseText(value);
}

TEST(TrimLeadingSpace, RemovesBlanksTabsAndLineEndsInPlace) {
  EXPECT_EQ(TrimLeadingSpace(nullptr), nullptr);
  char text[] = " \t\r\nx y ";
  // The same pointer comes back, so the remaining text is moved to the front of the buffer; inner
  // and trailing blanks stay.
  EXPECT_EQ(TrimLeadingSpace(text), text);
  EXPECT_STREQ(text, "x y ");
  char empty[] = "";
  EXPECT_STREQ(TrimLeadingSpace(empty), "");
  char blanks[] = "   ";
  EXPECT_STREQ(TrimLeadingSpace(blanks), "");
}

}  // namespace
}  // namespace corvane
