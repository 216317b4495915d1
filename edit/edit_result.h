// What a change of the configuration came to: a code that says what kind of
// outcome it is, the field of the input it concerns, and the tool's own
// message with the texts put in. The pages show the message with its texts
// HTML-escaped; the JSON API answers it plain, with a status chosen by the
// code.
#ifndef CORVANE_EDIT_EDIT_RESULT_H_
#define CORVANE_EDIT_EDIT_RESULT_H_

#include <cstddef>

namespace corvane {

enum class EditCode {
  kDone,             // the change is made (in memory, or saved)
  kBadInput,         // a field holds what the file cannot take
  kTaken,            // the key is another entry's already
  kNotFound,         // no such site, mirror or version
  kNotLoaded,        // no configuration could be loaded
  kBusy,             // another request holds the lock: try again
  kNotLockable,      // the lock file cannot be had
  kReadInPart,       // the file was read only in part: saving would lose the rest
  kEditedMeanwhile,  // another program rewrote the file during the change
  kLaterChange,      // an undo meets a change made since
  kFailed,           // the save failed, or memory ran out
  kForbidden,        // the user's role may not make this change
  kFarmUnreachable,  // the farm's store could not take the change: nothing changed
  kFarmMoved,        // another instance changed the farm meanwhile: nothing changed
  kBadSettings,      // the tool's settings are wrong: no change until they are mended
  kFarmBehind,       // this host cannot take in the farm's version: nothing changed
  kFarmDamaged,      // the farm's current record is damaged: nothing changed
  kFarmUnknown,      // the farm did not say whether it took the change
  kFarmRefused,      // etcd refused the tool's user, password, certificate or permission
};

// One row a code: its name, the same in every way in (the API's problems,
// corvanectl's messages, the audit line).
struct EditCodeRow {
  EditCode code;
  const char* name;
};
inline constexpr EditCodeRow kEditCodeRows[] = {
    {EditCode::kDone, "done"},
    {EditCode::kBadInput, "bad-input"},
    {EditCode::kTaken, "taken"},
    {EditCode::kNotFound, "not-found"},
    {EditCode::kNotLoaded, "not-loaded"},
    {EditCode::kBusy, "busy"},
    {EditCode::kNotLockable, "not-lockable"},
    {EditCode::kReadInPart, "read-in-part"},
    {EditCode::kEditedMeanwhile, "edited-meanwhile"},
    {EditCode::kLaterChange, "later-change"},
    {EditCode::kFailed, "failed"},
    {EditCode::kForbidden, "forbidden"},
    {EditCode::kFarmUnreachable, "farm-unreachable"},
    {EditCode::kFarmMoved, "farm-moved"},
    {EditCode::kBadSettings, "bad-settings"},
    {EditCode::kFarmBehind, "farm-behind"},
    {EditCode::kFarmDamaged, "farm-damaged"},
    {EditCode::kFarmUnknown, "farm-unknown"},
    {EditCode::kFarmRefused, "farm-refused"},
};
static_assert(sizeof kEditCodeRows / sizeof kEditCodeRows[0] ==
                  static_cast<std::size_t>(EditCode::kFarmRefused) + 1,
              "every edit code has its row");

// The name of `code` from its row.
const char* EditCodeName(EditCode code);

// The fields a refusal may name: the JSON API's names of them.
inline constexpr char kFieldUrl[] = "url";
inline constexpr char kFieldPort[] = "port";
inline constexpr char kFieldSite[] = "site";
inline constexpr char kFieldMirror[] = "mirror";
inline constexpr char kFieldLogFile[] = "logFile";
inline constexpr char kFieldAllDisabledPage[] = "allDisabledPage";

class EditResult {
 public:
  // Room for each text put into a message: a path or a key with room over.
  static constexpr std::size_t kTextCapacity = 1024;

  // A change made.
  EditResult() = default;
  // An outcome `code` about `field` (null: none) with `message`, a
  // printf format of the tool's messages whose "%s" take `first`, `second`
  // and `third` in turn (null reads as "").
  EditResult(EditCode code, const char* field, const char* message, const char* first = nullptr,
             const char* second = nullptr, const char* third = nullptr);

  bool Ok() const { return code_ == EditCode::kDone; }
  EditCode Code() const { return code_; }
  const char* Field() const { return field_; }
  // The message as the tool's table holds it, texts not put in ("" when done).
  const char* Message() const { return message_; }
  // The message with its texts put in, HTML-escaped when `html`, into `out`
  // (cut to `size`).
  void Format(bool html, char* out, std::size_t size) const;

 private:
  EditCode code_ = EditCode::kDone;
  const char* field_ = nullptr;
  const char* message_ = "";
  char texts_[3][kTextCapacity] = {};
};

}  // namespace corvane

#endif  // CORVANE_EDIT_EDIT_RESULT_H_
