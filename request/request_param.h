// The request as the pages see it: three lists (form body, query string,
// cookies) of named parameters, each holding one or more text values.
// Every lookup answers something: a missing parameter is the shared
// EmptyRequestParam, a missing value the shared EmptyRequestValue, and a
// text is never null, so `GetParam(name).GetText()` needs no test.
#ifndef CORVANE_REQUEST_REQUEST_PARAM_H_
#define CORVANE_REQUEST_REQUEST_PARAM_H_

#include "object/node.h"

namespace corvane {

// One value of a parameter; its name is its text (empty text = no name).
class RequestValue : public NamedObject {
 public:
  explicit RequestValue(const char* text = nullptr) : NamedObject(text) {}
  ~RequestValue() override;

  // The text, or the shared empty text; never null.
  const char* GetText() const;
};

// A parameter: named after the field, its children are its values in the
// order they arrived.
class RequestParam : public Node {
 public:
  explicit RequestParam(const char* name = nullptr) : Node(name) {}
  ~RequestParam() override;

  // The value in the 1-based slot, or EmptyRequestValue(); never null.
  RequestValue& GetValue(int index) const;
  // Text of the first value, or the empty text; never null.
  const char* GetText() const { return GetValue(1).GetText(); }

  // Whether its name or a value was sent with an encoded zero byte ("%00"),
  // which ends the text there: what follows it is not in the text.
  bool HeldZeroByte() const { return heldZeroByte_; }
  void NoteZeroByte() { heldZeroByte_ = true; }
  // Whether it was sent more than once, an equal value again included
  // (which is not kept twice).
  bool Repeated() const { return repeated_; }
  void NoteRepeated() { repeated_ = true; }

 private:
  bool heldZeroByte_ = false;
  bool repeated_ = false;
};

// An unnamed list of parameters in order of first appearance.
class RequestParamList : public Node {
 public:
  RequestParamList() : Node() {}
  ~RequestParamList() override;

  // The parameter whose name equals `name` without regard to case, or
  // EmptyRequestParam(); a parameter without a name is never found.
  RequestParam& GetParam(const char* name) const;
};

// The one empty text that GetText answers; shared by the whole program.
const char* EmptyText();

// The program-wide objects. They live on the heap until the process ends
// and are never destroyed. BuildRequestLists builds them in this order:
// FormParams, QueryParams, CookieParams, EmptyRequestValue,
// EmptyRequestParam (which gets EmptyRequestValue as its only value).
// main calls it explicitly; calling it again changes nothing. An accessor
// used before that builds them itself. Out of memory here ends the process.
void BuildRequestLists();
RequestParamList& FormParams();
RequestParamList& QueryParams();
RequestParamList& CookieParams();
RequestValue& EmptyRequestValue();
RequestParam& EmptyRequestParam();

// True when every name and value of `list` is UTF-8.
bool IsAllUtf8(const RequestParamList& list);

// The name of the first parameter of `list` that held a zero byte (see
// RequestParam::HeldZeroByte), or null when none did.
const char* ZeroByteParamName(const RequestParamList& list);

}  // namespace corvane

#endif  // CORVANE_REQUEST_REQUEST_PARAM_H_
