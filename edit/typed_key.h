// A site or mirror key made from what was typed into a URL field and a port
// field, with every check that the key must pass before it names anything.
#ifndef CORVANE_EDIT_TYPED_KEY_H_
#define CORVANE_EDIT_TYPED_KEY_H_

namespace corvane {

// The key typed into a URL field and a port (ReadPort reads a port field;
// anything outside 1 to 65535 is refused), in the file's own form
// ("host|port/path"; no port part for 80),
// released when the holder goes. A host in another script becomes its ASCII
// form; `keptUrl`, when not null, is the stored URL that the URL field
// stands for (shown_text.h) and is taken as it is. Refusal() names what is
// wrong with the input (kMsgBadHostName: HostProblem() tells why), or is
// null when the key can be used.
class TypedKey {
 public:
  TypedKey(const char* typedUrl, int typedPort, const char* emptyUrlMessage, const char* keptUrl);
  TypedKey(const TypedKey&) = delete;
  TypedKey& operator=(const TypedKey&) = delete;
  ~TypedKey();

  const char* Text() const { return text_; }
  const char* Refusal() const { return refusal_; }
  const char* HostProblem() const { return hostProblem_; }

 private:
  char* text_;
  const char* refusal_;
  const char* hostProblem_;
};

}  // namespace corvane

#endif  // CORVANE_EDIT_TYPED_KEY_H_
