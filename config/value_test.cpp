/*
 * Checks a single Value: its kind, getters, converting setters, raw bytes, cloning and the shared
 * EmptyValue(). One rule runs through the tests: the kind decides. A getter of another kind
 * answers a default, and a numeric setter converts its argument into the kind the value already
 * has instead of changing that kind. SetKind does change it and drops the old datum. Tables of
 * cases run the same steps over many inputs and label each one, so a failure names its input.
 */
#include "config/value.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "config/placeholders.h"

namespace corvane {
namespace {

// One value of every kind, built by its constructor.
struct Kinds {
  Value none;
  // The cast is needed because const char* does not convert to const unsigned char*. Length 2
  // leaves out the literal's closing zero.
  Value bytes{reinterpret_cast<const unsigned char*>("ab"), 2};
  Value integer{42};
  Value single{1.5f};
  Value text{"hello"};
  Value real{2.25};
  // 2^40 does not fit in 32 bits, so a getter that cut the number to an int would be noticed.
  Value big{std::int64_t{1} << 40};
};

TEST(Value, ConstructorsSetKind) {
  Kinds k;
  EXPECT_EQ(k.none.GetKind(), ValueKind::None);
  EXPECT_EQ(k.bytes.GetKind(), ValueKind::Bytes);
  EXPECT_EQ(k.integer.GetKind(), ValueKind::Int);
  EXPECT_EQ(k.single.GetKind(), ValueKind::Float);
  EXPECT_EQ(k.text.GetKind(), ValueKind::String);
  EXPECT_EQ(k.real.GetKind(), ValueKind::Double);
  EXPECT_EQ(k.big.GetKind(), ValueKind::Int64);
  EXPECT_NE(k.none.IsEmpty(), 0);
  EXPECT_EQ(k.integer.IsEmpty(), 0);
  EXPECT_EQ(k.integer.GetName(), nullptr);
}

TEST(Value, GettersAnswerOnlyTheirOwnKind) {
  Kinds k;
  const Value* all[] = {&k.none, &k.bytes, &k.integer, &k.single, &k.text, &k.real, &k.big};
  for (const Value* v : all) {
    // Adds the kind's number to a failure message, since all the values run through the same
    // checks.
    SCOPED_TRACE(static_cast<int>(v->GetKind()));
    const ValueKind kind = v->GetKind();
    EXPECT_EQ(v->GetInt(), kind == ValueKind::Int ? 42 : 0);
    EXPECT_EQ(v->GetFloat(), kind == ValueKind::Float ? 1.5f : 0.0f);
    EXPECT_EQ(v->GetDouble(), kind == ValueKind::Double ? 2.25 : 0.0);
    EXPECT_EQ(v->GetInt64(), kind == ValueKind::Int64 ? (std::int64_t{1} << 40) : 0);
    ASSERT_NE(v->GetString(), nullptr);
    EXPECT_STREQ(v->GetString(), kind == ValueKind::String ? "hello" : "");
    EXPECT_EQ(v->GetBytesLength(), kind == ValueKind::Bytes ? 2 : 0);
    EXPECT_EQ(v->GetBytes() != nullptr, kind == ValueKind::Bytes);
  }
}

TEST(Value, NullTextGivesEmptyString) {
  Value v(static_cast<const char*>(nullptr));
  EXPECT_EQ(v.GetKind(), ValueKind::String);
  EXPECT_STREQ(v.GetString(), "");
}

// Text a String value holds after one setter call.
std::string StoredText(void (*set)(Value&)) {
  // Starting from a String value makes the numeric setters format their argument as text.
  Value v("");
  set(v);
  return v.GetString();
}

// Reals are expected with six significant digits, as printf's %g gives them: 123456789.0 becomes
// 1.23457e+08, 0.0001 stays plain and 0.00001 turns into 1e-05. Six digits also hide the widening
// of 0.1f, which as a double is slightly above 0.1.
TEST(Value, SettersFormatIntoStrings) {
  struct Case {
    const char* what;
    // The lambdas in the table capture nothing, so they convert to this plain function pointer.
    void (*set)(Value&);
    const char* expected;
  } cases[] = {
      {"SetInt 7", [](Value& v) { v.SetInt(7); }, "7"},
      {"SetInt min", [](Value& v) { v.SetInt(INT_MIN); }, "-2147483648"},
      {"SetDouble 0.5", [](Value& v) { v.SetDouble(0.5); }, "0.5"},
      {"SetDouble six digits", [](Value& v) { v.SetDouble(123456789.0); }, "1.23457e+08"},
      {"SetDouble small", [](Value& v) { v.SetDouble(0.0001); }, "0.0001"},
      {"SetDouble tiny", [](Value& v) { v.SetDouble(0.00001); }, "1e-05"},
      {"SetDouble trailing zeros", [](Value& v) { v.SetDouble(2.50); }, "2.5"},
      {"SetFloat 0.1 widened", [](Value& v) { v.SetFloat(0.1f); }, "0.1"},
      {"SetFloat -2.75", [](Value& v) { v.SetFloat(-2.75f); }, "-2.75"},
      {"SetInt64 -5", [](Value& v) { v.SetInt64(-5); }, "-5"},
      {"SetInt64 min", [](Value& v) { v.SetInt64(INT64_MIN); }, "-9223372036854775808"},
      {"SetInt64 max", [](Value& v) { v.SetInt64(INT64_MAX); }, "9223372036854775807"},
  };
  for (const Case& c : cases) EXPECT_EQ(StoredText(c.set), c.expected) << c.what;
}

TEST(Value, NumericSettersConvertIntoTheKind) {
  Value i(0), f(0.0f), d(0.0), l(std::int64_t{0});

  i.SetFloat(-2.75f);
  EXPECT_EQ(i.GetInt(), -2);  // truncated toward zero
  i.SetDouble(3.99);
  EXPECT_EQ(i.GetInt(), 3);
  i.SetInt64(4294967301LL);  // 2^32 + 5: the low 32 bits
  EXPECT_EQ(i.GetInt(), 5);
  // Dropping the fraction leaves 2^32 + 1, whose low 32 bits are 1. A direct conversion of so
  // large a double to int would be undefined in C++, hence the step through 64 bits.
  i.SetDouble(4294967297.5);  // via 64 bits, then the low 32
  EXPECT_EQ(i.GetInt(), 1);

  // 16777217 is 2^24 + 1, the first positive whole number a float cannot hold, so it lands on
  // 2^24.
  f.SetInt(16777217);  // rounded to single precision
  EXPECT_EQ(f.GetFloat(), 16777216.0f);
  f.SetDouble(0.1);
  EXPECT_EQ(f.GetFloat(), 0.1f);
  f.SetInt64(-3);
  EXPECT_EQ(f.GetFloat(), -3.0f);

  d.SetInt(-7);
  EXPECT_EQ(d.GetDouble(), -7.0);
  d.SetFloat(0.1f);  // widened exactly
  EXPECT_EQ(d.GetDouble(), static_cast<double>(0.1f));
  // 2^53 + 1 lies halfway between two doubles and goes to the even one, 2^53.
  d.SetInt64((std::int64_t{1} << 53) + 1);  // rounded to double
  EXPECT_EQ(d.GetDouble(), 9007199254740992.0);

  l.SetInt(-1);  // sign-extended
  EXPECT_EQ(l.GetInt64(), -1);
  // The number needs more than 32 bits, so it would not survive a detour through int. Its fraction
  // is cut toward zero.
  l.SetDouble(-1e10 - 0.5);
  EXPECT_EQ(l.GetInt64(), -10000000000LL);
  l.SetFloat(2.5f);
  EXPECT_EQ(l.GetInt64(), 2);
}

// C++ leaves the conversion of a NaN or an out-of-range double to an integer undefined, so the
// setter has to bound it first: too large gives the maximum, too small the minimum and NaN gives
// 0.
TEST(Value, ConversionsOutsideTheIntegerRangeSaturate) {
  Value l(std::int64_t{0}), i(0), f(0.0f);
  l.SetDouble(1e300);
  EXPECT_EQ(l.GetInt64(), INT64_MAX);
  l.SetDouble(-1e300);
  EXPECT_EQ(l.GetInt64(), INT64_MIN);
  l.SetDouble(std::nan(""));
  EXPECT_EQ(l.GetInt64(), 0);
  // The 64-bit maximum has all of its low 32 bits set, which reads as -1 in an int. An Int value
  // set from a double therefore wraps instead of stopping at INT_MAX.
  i.SetDouble(1e300);  // INT64_MAX, low 32 bits
  EXPECT_EQ(i.GetInt(), -1);
  f.SetDouble(1e300);
  EXPECT_TRUE(std::isinf(f.GetFloat()));
}

// The answer is the argument before conversion, so it does not tell what was stored; read the
// value back for that.
TEST(Value, SettersAnswerTheirArgument) {
  Value text("x");
  EXPECT_EQ(text.SetInt(9), 9);
  EXPECT_EQ(text.SetFloat(1.25f), 1.25f);
  EXPECT_EQ(text.SetDouble(-0.5), -0.5);
  EXPECT_EQ(text.SetInt64(-8), -8);
  Value i(0);
  EXPECT_EQ(i.SetDouble(7.9), 7.9);  // the argument, not the stored 7
  EXPECT_EQ(i.GetInt(), 7);
}

TEST(Value, SettersOnNoneAndBytesStoreNothing) {
  const unsigned char data[] = {1, 2, 3};
  Value none;
  Value bytes(data, 3);
  for (Value* v : {&none, &bytes}) {
    // Where a successful setter answers its argument, these kinds answer zero or null, so 0 from
    // SetInt(5) shows that nothing was stored.
    EXPECT_EQ(v->SetInt(5), 0);
    EXPECT_EQ(v->SetFloat(5.0f), 0.0f);
    EXPECT_EQ(v->SetDouble(5.0), 0.0);
    EXPECT_EQ(v->SetInt64(5), 0);
    EXPECT_EQ(v->SetFromText("5"), nullptr);
    EXPECT_EQ(v->SetString("5"), nullptr);
  }
  EXPECT_NE(none.IsEmpty(), 0);
  ASSERT_EQ(bytes.GetBytesLength(), 3);
  EXPECT_EQ(std::memcmp(bytes.GetBytes(), data, 3), 0);
}

// Reading stops at the first character that cannot continue the number, and text without a leading
// number gives 0. The kinds differ in what they accept: "1e3" is 1 for an Int but 1000 for a
// Double, and "0x1A" stops after its 0 for an Int but is 26 for a Double.
TEST(Value, SetFromTextReadsNumbersAsFarAsTheyGo) {
  struct Case {
    const char* text;
    int asInt;
    std::int64_t asInt64;
    double asDouble;
  } cases[] = {
      {"12abc", 12, 12, 12.0}, {"abc", 0, 0, 0.0},
      {"", 0, 0, 0.0},         {"  -7x", -7, -7, -7.0},
      {"+3", 3, 3, 3.0},       {"2.5", 2, 2, 2.5},
      {"0x1A", 0, 0, 26.0},  // integers are read in base 10 only
      {"010", 10, 10, 10.0},   {"-9000000000z", INT_MIN, -9000000000LL, -9e9},  // int saturates
      {"1e3", 1, 1, 1000.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Value i(0), l(std::int64_t{0}), d(0.0), f(0.0f);
    // Compares addresses: the answer is the caller's own pointer, not the stored text.
    EXPECT_EQ(i.SetFromText(c.text), c.text);
    // Text that is out of range stops at the limit here, so "-9000000000z" gives INT_MIN, unlike
    // SetInt64 on an Int value, which keeps the low 32 bits.
    EXPECT_EQ(i.GetInt(), c.asInt);
    l.SetFromText(c.text);
    EXPECT_EQ(l.GetInt64(), c.asInt64);
    d.SetFromText(c.text);
    EXPECT_EQ(d.GetDouble(), c.asDouble);
    f.SetFromText(c.text);
    EXPECT_EQ(f.GetFloat(), static_cast<float>(c.asDouble));
  }
}

// Null counts as the number zero and not as empty text, so a String value ends up holding "0".
TEST(Value, SetFromTextOfNullActsAsSetIntZero) {
  Value text("old"), number(5);
  EXPECT_EQ(text.SetFromText(nullptr), nullptr);
  EXPECT_STREQ(text.GetString(), "0");
  EXPECT_EQ(number.SetFromText(nullptr), nullptr);
  EXPECT_EQ(number.GetInt(), 0);
}

TEST(Value, SetFromTextCopiesIntoString) {
  char buffer[] = "abc";
  Value text("");
  EXPECT_EQ(text.SetFromText(buffer), buffer);
  // Changing the buffer afterwards shows that the value holds a copy, although the call answered
  // the caller's pointer.
  buffer[0] = 'X';
  EXPECT_STREQ(text.GetString(), "abc");
}

TEST(Value, SetStringReplacesTheText) {
  Value text("one");
  const char* stored = text.SetString("two");
  ASSERT_NE(stored, nullptr);
  EXPECT_STREQ(stored, "two");
  // SetString answers the stored text, where SetFromText answers its argument.
  EXPECT_EQ(stored, text.GetString());
  EXPECT_STREQ(text.SetString(nullptr), "");
  text.SetString("self");
  // The argument points into the very text being replaced, so the old text must not be released
  // before the new copy is made.
  text.SetString(text.GetString());  // its own text
  EXPECT_STREQ(text.GetString(), "self");
  Value number(1);
  // SetString does not convert: a value of another kind refuses the text and keeps its datum.
  EXPECT_EQ(number.SetString("x"), nullptr);
  EXPECT_EQ(number.GetInt(), 1);
}

// Nothing of the old datum is read as the new kind. The byte 9 does not show up in the string, nor
// the text "t" in the bytes, and each kind starts from its default.
TEST(Value, SetKindReleasesTheDatum) {
  const unsigned char data[] = {9};
  Value v(data, 1);
  EXPECT_EQ(v.SetKind(ValueKind::String), ValueKind::String);
  EXPECT_STREQ(v.GetString(), "");
  v.SetString("t");
  v.SetKind(ValueKind::Bytes);
  EXPECT_EQ(v.GetBytes(), nullptr);
  EXPECT_EQ(v.GetBytesLength(), 0);
  v.SetKind(ValueKind::Int);
  EXPECT_EQ(v.GetInt(), 0);
  v.SetKind(ValueKind::Double);
  EXPECT_EQ(v.GetDouble(), 0.0);
  v.SetKind(ValueKind::None);
  EXPECT_NE(v.IsEmpty(), 0);
}

TEST(Value, BytesConstruction) {
  Value empty(nullptr, 0);
  EXPECT_EQ(empty.GetKind(), ValueKind::Bytes);
  EXPECT_EQ(empty.GetBytes(), nullptr);
  EXPECT_EQ(empty.GetBytesLength(), 0);

  // A negative length is taken as 0 and gives no buffer.
  Value negative(nullptr, -4);
  EXPECT_EQ(negative.GetBytes(), nullptr);
  EXPECT_EQ(negative.GetBytesLength(), 0);

  Value unset(nullptr, 3);  // a buffer whose content is left to the caller
  EXPECT_NE(unset.GetBytes(), nullptr);
  EXPECT_EQ(unset.GetBytesLength(), 3);

  const unsigned char data[] = {1, 2, 3};
  Value copied(data, 3);
  EXPECT_NE(copied.GetBytes(), data);
  EXPECT_EQ(std::memcmp(copied.GetBytes(), data, 3), 0);
}

TEST(Value, ResizeBytesKeepsTheLeadingBytes) {
  const unsigned char data[] = {1, 2, 3, 4};
  Value v(data, 4);
  unsigned char* smaller = v.ResizeBytes(2);
  ASSERT_NE(smaller, nullptr);
  // The answer is the value's current buffer, so use it in place of a pointer taken before the
  // resize.
  EXPECT_EQ(v.GetBytes(), smaller);
  EXPECT_EQ(v.GetBytesLength(), 2);
  EXPECT_EQ(smaller[0], 1);
  EXPECT_EQ(smaller[1], 2);
  unsigned char* larger = v.ResizeBytes(5);
  ASSERT_NE(larger, nullptr);
  EXPECT_EQ(v.GetBytesLength(), 5);
  // Bytes 3 and 4 were cut off by the shrink to 2, so growing to 5 brings back the first two
  // alone. The content of the added bytes is not checked.
  EXPECT_EQ(larger[0], 1);
  EXPECT_EQ(larger[1], 2);

  Value fromNothing(nullptr, 0);
  ASSERT_NE(fromNothing.ResizeBytes(3), nullptr);
  EXPECT_EQ(fromNothing.GetBytesLength(), 3);

  // A refused size changes nothing: the value keeps its buffer of 5 bytes.
  EXPECT_EQ(v.ResizeBytes(-1), nullptr);
  EXPECT_EQ(v.GetBytesLength(), 5);
  Value number(1);
  EXPECT_EQ(number.ResizeBytes(4), nullptr);
  EXPECT_EQ(number.GetBytesLength(), 0);
}

TEST(Value, CloneIsIndependent) {
  Value text("source");
  text.SetName("key");
  Value* textClone = text.Clone();
  ASSERT_NE(textClone, nullptr);
  EXPECT_STREQ(textClone->GetName(), "key");
  // The names read the same but must lie at different addresses, or destroying the clone would
  // affect the source's name.
  EXPECT_NE(textClone->GetName(), text.GetName());
  textClone->SetString("changed");
  EXPECT_STREQ(text.GetString(), "source");
  delete textClone;

  const unsigned char data[] = {5, 6};
  Value bytes(data, 2);
  Value* bytesClone = bytes.Clone();
  ASSERT_NE(bytesClone, nullptr);
  EXPECT_EQ(bytesClone->GetBytesLength(), 2);
  EXPECT_NE(bytesClone->GetBytes(), bytes.GetBytes());
  // Shrinks the clone and overwrites its first byte in one step, so the source's content and
  // length are both put to the test.
  bytesClone->ResizeBytes(1)[0] = 99;
  EXPECT_EQ(bytes.GetBytes()[0], 5);
  EXPECT_EQ(bytes.GetBytesLength(), 2);
  delete bytesClone;

  Value real(0.75);
  Value copy(real);
  EXPECT_EQ(copy.GetDouble(), 0.75);
  // A copy starts with a reference count of 0.
  EXPECT_EQ(copy.RefCount(), 0);
}

// Failed lookups share this one object, so a setter that stored anything in it would change what
// later misses read. Its kind None is what makes the setters leave it alone.
TEST(Value, EmptyValueIsNoneAndIgnoresSetters) {
  Value& empty = EmptyValue();
  EXPECT_EQ(&empty, &EmptyValue());
  EXPECT_NE(empty.IsEmpty(), 0);
  EXPECT_EQ(empty.GetName(), nullptr);
  empty.SetInt(1);
  empty.SetDouble(1.0);
  empty.SetFloat(1.0f);
  empty.SetInt64(1);
  empty.SetFromText("1");
  empty.SetString("1");
  EXPECT_EQ(empty.ResizeBytes(4), nullptr);
  EXPECT_NE(empty.IsEmpty(), 0);
  EXPECT_EQ(empty.GetInt(), 0);
  EXPECT_STREQ(empty.GetString(), "");
  EXPECT_EQ(empty.GetBytes(), nullptr);
}

}  // namespace
}  // namespace corvane
