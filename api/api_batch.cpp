// The JSON API's batch: many changes as one version. Each operation is one
// of the single writes, named by "op", with the keys its query would give
// ("site", "mirror") and its body's fields beside them; each is read by
// the single write's own readers and made in turn in the configuration
// opened for the change, so that an operation sees what those before it
// made. The first refusal ends the batch with nothing saved, and names the
// operation; otherwise one save records them all. A dry run answers the
// difference they make, in the history's terms, and saves nothing.
#include <cstdio>
#include <cstring>
#include <new>

#include "api/api_application.h"
#include "api/api_fields.h"
#include "api/api_json.h"
#include "api/api_write.h"
#include "edit/messages.h"
#include "history/version_store.h"
#include "request/request_param.h"

namespace corvane {

using namespace api;

namespace {

constexpr char kMsgNotBatch[] =
    "The request body must be a JSON object whose only member is operations, a list of "
    "operations - nothing was changed.";
constexpr char kMsgNotOperation[] =
    "Each operation must be a JSON object with op and the fields of its write - nothing was "
    "changed.";
constexpr char kMsgUnknownOperation[] =
    "The field op must name an operation: setGeneral, addSite, changeSite, removeSite, "
    "addMirror, changeMirror or removeMirror!";
constexpr char kMsgKeyNotText[] = "The field %s must be a text without zero characters!";
constexpr char kMsgBadDryRun[] = "dryRun must be true or false!";
constexpr char kMsgDryRunTwice[] = "dryRun is given more than once!";

// The operations, each the edit of a single write, and the keys it names.
struct OperationRow {
  const char* name;
  EditKind kind;
  bool site;    // names a site ("site")
  bool mirror;  // names a mirror of it ("mirror")
};
constexpr OperationRow kOperations[] = {
    {"setGeneral", EditKind::kSetGeneral, false, false},
    {"addSite", EditKind::kAddSite, false, false},
    {"changeSite", EditKind::kChangeSite, true, false},
    {"removeSite", EditKind::kRemoveSite, true, false},
    {"addMirror", EditKind::kAddMirror, true, false},
    {"changeMirror", EditKind::kChangeMirror, true, true},
    {"removeMirror", EditKind::kRemoveMirror, true, true},
};

const OperationRow* FindOperation(const rapidjson::Value& name) {
  if (!name.IsString()) return nullptr;
  for (const OperationRow& row : kOperations) {
    if (std::strlen(row.name) == name.GetStringLength() &&
        std::strcmp(row.name, name.GetString()) == 0) {
      return &row;
    }
  }
  return nullptr;
}

// A key member ("site", "mirror") of `operation`: its text, or null after
// the problem (400: missing, or not a text).
const char* KeyMember(const rapidjson::Value& operation, const char* name, const char* missing) {
  const auto found = operation.FindMember(name);
  if (found == operation.MemberEnd()) {
    RespondProblem(400, missing, name, nullptr);
    return nullptr;
  }
  const rapidjson::Value& value = found->value;
  if (!value.IsString() || std::strlen(value.GetString()) != value.GetStringLength()) {
    RespondProblemWith(400, kMsgKeyNotText, name, name);
    return nullptr;
  }
  if (value.GetStringLength() == 0) {
    RespondProblem(400, missing, name, nullptr);
    return nullptr;
  }
  return value.GetString();
}

// "true" or "false" (absent: false) for dryRun; -1 after the problem. Given
// twice it could mean either, and given empty it says neither.
int DryRunAsked() {
  const RequestParam& param = QueryParams().GetParam("dryRun");
  if (&param == &EmptyRequestParam()) return 0;
  if (param.Repeated()) {
    RespondProblem(400, kMsgDryRunTwice, "dryRun", nullptr);
    return -1;
  }
  const char* text = param.GetText();
  if (std::strcmp(text, "false") == 0) return 0;
  if (std::strcmp(text, "true") == 0) return 1;
  RespondProblem(400, kMsgBadDryRun, "dryRun", nullptr);
  return -1;
}

// Problems name no operation again once the batch is answered, however
// it ends.
struct OperationNoted {
  ~OperationNoted() { NoteOperation(-1); }
};

}  // namespace

bool ApiRequest::ApplyOperation(const rapidjson::Value& operation, int index, Edit* edit) {
  NoteOperation(index);
  if (!operation.IsObject()) {
    RespondProblem(400, kMsgNotOperation, nullptr, nullptr);
    return false;
  }
  const auto op = operation.FindMember("op");
  const OperationRow* row = op != operation.MemberEnd() ? FindOperation(op->value) : nullptr;
  if (row == nullptr) {
    RespondProblem(400, kMsgUnknownOperation, "op", nullptr);
    return false;
  }
  Target target;
  if (row->site && (target.siteKey = KeyMember(operation, "site", kMsgSiteMissing)) == nullptr) {
    return false;
  }
  if (row->mirror &&
      (target.mirrorKey = KeyMember(operation, "mirror", kMsgMirrorMissing)) == nullptr) {
    return false;
  }
  // The body of the single write: every member but the operation's name
  // and the keys its query would give.
  rapidjson::Document body(rapidjson::kObjectType);
  for (auto member = operation.MemberBegin(); member != operation.MemberEnd(); ++member) {
    const char* name = member->name.GetString();
    const bool key = std::strcmp(name, "op") == 0 ||
                     (row->site && std::strcmp(name, "site") == 0) ||
                     (row->mirror && std::strcmp(name, "mirror") == 0);
    if (key && std::strlen(name) == member->name.GetStringLength()) continue;
    body.AddMember(rapidjson::Value(member->name, body.GetAllocator()),
                   rapidjson::Value(member->value, body.GetAllocator()), body.GetAllocator());
  }
  const rapidjson::Value* values[kMostFields];
  if (!TakeEditFields(row->kind, body, values)) return false;
  // What a change names is looked for as the operations before it left it.
  if (row->site && !FindTarget(row->mirror, &target)) return false;
  HeldText storedUrl(nullptr);
  FillEdit(row->kind, values, target.site, target.mirror, edit, &storedUrl);
  if (row->site) edit->site = target.siteKey;
  if (row->mirror) edit->mirror = target.mirrorKey;
  const EditResult result = session_.Apply(*edit);
  if (result.Ok()) return true;
  char message[2048];
  result.Format(true, message, sizeof message);
  session_.AuditRefused(kBatchAction, message);
  RespondRefused(result);
  return false;
}

void ApiRequest::PostChanges() {
  rapidjson::Document request;
  if (!AcceptsChange() || !ReadJsonObject(&request, false)) return;
  const int dryRun = DryRunAsked();
  if (dryRun < 0) return;
  if (!request.IsObject() || request.MemberCount() != 1 || !request.HasMember("operations") ||
      !request["operations"].IsArray()) {
    RespondProblem(400, kMsgNotBatch, nullptr, nullptr);
    return;
  }
  const rapidjson::Value& operations = request["operations"];
  const int count = static_cast<int>(operations.Size());
  const OperationNoted noted;
  if (!OpenForChange()) return;
  const EditResult may = session_.MayChange();
  if (!may.Ok()) {
    RespondRefused(may);
    return;
  }
  // Only the kinds are kept, for the summary.
  EditKind* kinds = count > 0 ? new (std::nothrow) EditKind[count] : nullptr;
  if (count > 0 && kinds == nullptr) {
    RespondRefused(EditResult(EditCode::kFailed, nullptr, kMsgSaveFailed));
    return;
  }
  for (int i = 0; i < count; ++i) {
    Edit edit;
    // A refusal leaves the file as it was: the session goes unsaved.
    if (!ApplyOperation(operations[i], i, &edit)) {
      delete[] kinds;
      return;
    }
    kinds[i] = edit.kind;
  }
  NoteOperation(-1);
  // The batch: its summary and the difference it makes, as the history
  // will tell them.
  rapidjson::StringBuffer batch;
  JsonWriter json(batch);
  json.StartObject();
  char summary[VersionInfo::kSummaryCapacity] = "no change";
  if (count > 0) CountedSummary(kinds, count, summary, sizeof summary);
  ShownMember(json, "summary", summary);
  json.Key("operations");
  json.Int(count);
  json.Key("changes");
  json.StartArray();
  ChangeItems items(json);
  session_.CompareChanged(&items);
  json.EndArray();
  json.Key("dryRun");
  json.Bool(dryRun == 1);
  json.EndObject();
  if (dryRun == 1) {
    delete[] kinds;
    rapidjson::StringBuffer body;
    JsonWriter answer(body);
    answer.StartObject();
    answer.Key("batch");
    answer.RawValue(batch.GetString(), batch.GetSize(), rapidjson::kObjectType);
    answer.Key("version");
    answer.Null();
    answer.EndObject();
    Respond(200, kJson, body, tag_, nullptr);
    return;
  }
  const EditResult result = session_.SaveAll(kinds, count, kBatchAction);
  delete[] kinds;
  if (!result.Ok()) {
    char message[2048];
    result.Format(true, message, sizeof message);
    session_.AuditRefused(kBatchAction, message);
    RespondRefused(result);
    return;
  }
  RespondSaved(200, session_, "batch", batch, nullptr);
}

}  // namespace corvane
