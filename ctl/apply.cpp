/*
 * Brings the stored configuration to what a JSON file describes by planning the differences as one
 * batch of operations, and prints the stored configuration in the form such a file takes. RunApply
 * reads the file, then in a loop fetches the current state, has PlanOperations compare the two,
 * and posts the result under the entity tag of that read, starting over when the state has moved.
 * PlanOperations reads both sides into Entry lists, pairs them with Match and writes through Plan.
 * The order of operations matters, since later ones name sites and mirrors by keys that earlier
 * ones may create, change or free.
 */
#include "ctl/apply.h"

#include <strings.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <vector>

#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "ctl/commands.h"
#include "ctl/printing.h"
#include "edit/repeated_names.h"

namespace corvane {

namespace {

using Value = rapidjson::Value;
using Allocator = rapidjson::Document::AllocatorType;

constexpr int kDefaultPort = 80;

// A site or mirror of a configuration, as the API gives it or a file
// asks for it.
struct Entry {
  // Borrowed from the parsed document, which must outlive the entry: PlanMirrors goes back through
  // it for the mirrors.
  const Value* json = nullptr;
  std::string key;  // empty: none given
  std::string url;
  int port = kDefaultPort;
  bool disabled = false;
  int weight = 1;
};

// Reads `object` (at `where`, for the problem) as an entry: `url` is
// required, the rest take the forms' defaults; members beyond `allowed`
// are refused.
bool ReadEntry(const Value& object, const std::string& where, bool mirror, Entry* entry,
               std::string* problem) {
  if (!object.IsObject()) {
    *problem = where + " must be a JSON object";
    return false;
  }
  entry->json = &object;
  for (const auto& member : object.GetObject()) {
    const std::string name(member.name.GetString(), member.name.GetStringLength());
    const Value& value = member.value;
    const std::string field = where + "." + name;
    if (name == "url" || name == "key") {
      if (!value.IsString()) {
        *problem = field + " must be a text";
        return false;
      }
      (name == "url" ? entry->url : entry->key).assign(value.GetString(), value.GetStringLength());
    } else if (name == "port" || (mirror && name == "weight")) {
      // Takes only integers that fit an int; 80.0 and "80" are refused.
      if (!value.IsInt()) {
        *problem = field + " must be a whole number";
        return false;
      }
      (name == "port" ? entry->port : entry->weight) = value.GetInt();
    } else if (name == "disabled") {
      if (!value.IsBool()) {
        *problem = field + " must be true or false";
        return false;
      }
      entry->disabled = value.GetBool();
    } else if (name == "unicode" || (mirror && name == "responding") ||
               (!mirror && name == "mirrors")) {
      // Written by the export, read from the key; the mirrors on their own.
    } else {
      *problem = "there is no field " + name + " in " + where;
      return false;
    }
  }
  if (!object.HasMember("url")) {
    *problem = where + ".url is missing";
    return false;
  }
  return true;
}

// The entries of the array `list` (null: none).
bool ReadEntries(const Value* list, const std::string& where, bool mirror,
                 std::vector<Entry>* entries, std::string* problem) {
  // A missing list counts as empty, so a matched site given without mirrors loses those it has. An
  // explicit null is a value, not a list, and is refused.
  if (list == nullptr) return true;
  if (!list->IsArray()) {
    *problem = where + " must be a list";
    return false;
  }
  for (rapidjson::SizeType i = 0; i < list->Size(); ++i) {
    Entry entry;
    if (!ReadEntry((*list)[i], where + "[" + std::to_string(i) + "]", mirror, &entry, problem)) {
      return false;
    }
    entries->push_back(entry);
  }
  return true;
}

const Value* Member(const Value& object, const char* name) {
  // FindMember may only be called on an object, so anything else counts as lacking the member.
  if (!object.IsObject()) return nullptr;
  const auto found = object.FindMember(name);
  return found != object.MemberEnd() ? &found->value : nullptr;
}

// Names compare with ASCII letters folded, as the file's do.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The entry of `current` that `wanted` stands for and that no other took:
// by its key when it gives one, else by URL part and port.
int Match(const Entry& wanted, const std::vector<Entry>& current, std::vector<bool>* taken) {
  // The key pass runs over the whole list before URL and port are tried. With current entries a
  // (URL x) and b (URL y), a wanted key b with URL x takes b, and its URL becomes a change. A key
  // that matches nothing falls through to the second pass. `taken` lasts over the calls, so a
  // second wanted entry of the same URL and port finds the first match gone and, without another,
  // becomes an addition.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < current.size(); ++i) {
      if ((*taken)[i]) continue;
      const bool same =
          pass == 0 ? !wanted.key.empty() && wanted.key == current[i].key
                    : SameName(wanted.url, current[i].url) && wanted.port == current[i].port;
      if (same) {
        (*taken)[i] = true;
        return static_cast<int>(i);
      }
    }
  }
  return -1;
}

// Writes operations into the caller's document with that document's allocator, so the document
// must already be an array when Add is called and must outlive the plan.
class Plan {
 public:
  explicit Plan(rapidjson::Document* operations)
      : operations_(operations), allocator_(operations->GetAllocator()) {}

  // A new operation `op`, about the site `site` and the mirror `mirror`
  // when not empty.
  Value& Add(const char* op, const std::string& site = "", const std::string& mirror = "") {
    Value operation(rapidjson::kObjectType);
    operation.AddMember("op", Value(op, allocator_), allocator_);
    if (!site.empty()) operation.AddMember("site", Text(site), allocator_);
    if (!mirror.empty()) operation.AddMember("mirror", Text(mirror), allocator_);
    operations_->PushBack(operation, allocator_);
    // PushBack has moved the operation into the array and left the local one null, hence the
    // reference to the last element. The next Add may move the array's storage, so fill an
    // operation before adding another.
    return (*operations_)[operations_->Size() - 1];
  }
  Value Text(const std::string& text) {
    return Value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), allocator_);
  }
  Allocator& Alloc() { return allocator_; }

  // The fields of `wanted` that differ from `stored` (null: all of them).
  void Differences(Value& operation, const Entry& wanted, const Entry* stored, bool mirror) {
    // A field the file leaves out has its Entry default here: a stored weight of 5 is planned back
    // to 1 when the file gives no weight. URLs compare exactly, unlike in Match, so a spelling in
    // other letter case becomes a change.
    if (stored == nullptr || wanted.url != stored->url) {
      operation.AddMember("url", Text(wanted.url), allocator_);
    }
    if (stored == nullptr || wanted.port != stored->port) {
      operation.AddMember("port", wanted.port, allocator_);
    }
    if (mirror && (stored == nullptr || wanted.weight != stored->weight)) {
      operation.AddMember("weight", wanted.weight, allocator_);
    }
    if (stored == nullptr || wanted.disabled != stored->disabled) {
      operation.AddMember("disabled", wanted.disabled, allocator_);
    }
  }
  // Has to test the same fields as Differences, or a change would be planned with nothing in it,
  // or be missed.
  static bool Differs(const Entry& wanted, const Entry& stored, bool mirror) {
    return wanted.url != stored.url || wanted.port != stored.port ||
           wanted.disabled != stored.disabled || (mirror && wanted.weight != stored.weight);
  }

 private:
  rapidjson::Document* operations_;
  Allocator& allocator_;
};

// The key an added site gets, in the file's own form: its URL part, with
// "|" and the port in front of its path when that is not 80.
std::string NewSiteKey(const Entry& site) {
  // host/docs on port 8080 gives host|8080/docs, and host alone gives host|8080. The key names the
  // new site in the addMirror operations of the same batch, before any answer could tell it.
  if (site.port == kDefaultPort) return site.url;
  const std::size_t slash = site.url.find('/');
  const std::string port = "|" + std::to_string(site.port);
  return slash == std::string::npos ? site.url + port
                                    : site.url.substr(0, slash) + port + site.url.substr(slash);
}

// Adds at most one setGeneral, and none when every option given equals the stored one. Unknown or
// mistyped fields are refused before anything is added.
bool PlanGeneral(const Value* current, const Value* wanted, Plan* plan, std::string* problem) {
  if (wanted == nullptr) return true;
  if (!wanted->IsObject()) {
    *problem = "general must be a JSON object";
    return false;
  }
  bool differs = false;
  for (const auto& member : wanted->GetObject()) {
    const std::string name = member.name.GetString();
    const bool flag = name == "disabled";
    if (!flag && name != "logFile" && name != "allDisabledPage") {
      *problem = "there is no field " + name + " in general";
      return false;
    }
    if (flag ? !member.value.IsBool() : !member.value.IsString()) {
      *problem = "general." + name + (flag ? " must be true or false" : " must be a text");
      return false;
    }
    const Value* stored = current != nullptr ? Member(*current, name.c_str()) : nullptr;
    differs = differs || stored == nullptr || *stored != member.value;
  }
  if (!differs) return true;
  // The general options are set whole: what the file leaves out stays.
  Value& operation = plan->Add("setGeneral");
  // The names must be those accepted above. With only logFile in the file, the stored disabled and
  // allDisabledPage are copied in beside it; an option neither side has is left out.
  for (const char* name : {"disabled", "logFile", "allDisabledPage"}) {
    const Value* given = Member(*wanted, name);
    const Value* stored = current != nullptr ? Member(*current, name) : nullptr;
    const Value* value = given != nullptr ? given : stored;
    if (value == nullptr) continue;
    operation.AddMember(Value(name, plan->Alloc()), Value(*value, plan->Alloc()), plan->Alloc());
  }
  return true;
}

// Plans one site's mirrors under siteKey; with `stored` null, as for an added site, all of them
// become additions. For current mirrors A and B and a wanted list of A with a new weight and a new
// C, the order is addMirror C, removeMirror B, changeMirror A.
bool PlanMirrors(const Entry& site, const std::string& siteKey, const Entry* stored, Plan* plan,
                 std::string* problem, const std::string& where) {
  std::vector<Entry> wanted;
  std::vector<Entry> current;
  if (!ReadEntries(Member(*site.json, "mirrors"), where + ".mirrors", true, &wanted, problem) ||
      (stored != nullptr &&
       !ReadEntries(Member(*stored->json, "mirrors"), "mirrors", true, &current, problem))) {
    return false;
  }
  std::vector<bool> taken(current.size(), false);
  std::vector<int> matched;
  // All pairs are settled before any operation is written, as the removals are what no wanted
  // mirror took.
  for (const Entry& mirror : wanted) matched.push_back(Match(mirror, current, &taken));
  // New mirrors before the removals: a removal leaves its place empty for
  // the next mirror added in the same change, and the new ones go at the
  // end, as each change made alone puts them. Changes after the removals,
  // so that a key a removal frees can be taken.
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (matched[i] >= 0) continue;
    Value& operation = plan->Add("addMirror", siteKey);
    plan->Differences(operation, wanted[i], nullptr, true);
  }
  for (std::size_t i = 0; i < current.size(); ++i) {
    if (!taken[i]) plan->Add("removeMirror", siteKey, current[i].key);
  }
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (matched[i] < 0 || !Plan::Differs(wanted[i], current[matched[i]], true)) continue;
    Value& operation = plan->Add("changeMirror", siteKey, current[matched[i]].key);
    plan->Differences(operation, wanted[i], &current[matched[i]], true);
  }
  return true;
}

}  // namespace

bool PlanOperations(const rapidjson::Value& current, const rapidjson::Value& desired, bool prune,
                    rapidjson::Document* operations, std::string* problem) {
  // Plan appends with PushBack, which needs an array. After a false return it may hold part of a
  // plan and must not be sent.
  operations->SetArray();
  if (!desired.IsObject()) {
    *problem = "the file must hold a JSON object, as export writes it";
    return false;
  }
  // Unknown names are refused rather than skipped, so a misspelt "sites" is not read as an empty
  // list.
  for (const auto& member : desired.GetObject()) {
    const std::string name = member.name.GetString();
    if (name != "general" && name != "sites") {
      *problem = "there is no field " + name + " in the configuration";
      return false;
    }
  }
  Plan plan(operations);
  if (!PlanGeneral(Member(current, "general"), Member(desired, "general"), &plan, problem)) {
    return false;
  }
  std::vector<Entry> wanted;
  std::vector<Entry> stored;
  if (!ReadEntries(Member(desired, "sites"), "sites", false, &wanted, problem) ||
      !ReadEntries(Member(current, "sites"), "sites", false, &stored, problem)) {
    return false;
  }
  std::vector<bool> taken(stored.size(), false);
  std::vector<int> matched;
  for (const Entry& site : wanted) matched.push_back(Match(site, stored, &taken));
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (matched[i] < 0) continue;
    const Entry& site = stored[matched[i]];
    // The mirrors while the site still bears the key it has.
    if (!PlanMirrors(wanted[i], site.key, &site, &plan, problem,
                     "sites[" + std::to_string(i) + "]")) {
      return false;
    }
    if (!Plan::Differs(wanted[i], site, false)) continue;
    Value& operation = plan.Add("changeSite", site.key);
    plan.Differences(operation, wanted[i], &site, false);
  }
  // Additions come after the changes, so a changed site has already given up its old URL and port.
  // Each addSite precedes its own addMirror operations, which need the site to exist.
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (matched[i] >= 0) continue;
    Value& operation = plan.Add("addSite");
    plan.Differences(operation, wanted[i], nullptr, false);
    if (!PlanMirrors(wanted[i], NewSiteKey(wanted[i]), nullptr, &plan, problem,
                     "sites[" + std::to_string(i) + "]")) {
      return false;
    }
  }
  // The removals last, for the same reason as a site's mirrors.
  if (prune) {
    // Without prune, stored sites the file does not name stay as they are, while a matched site's
    // mirrors are removed either way. With prune and no sites list in the file, every stored site
    // is removed.
    for (std::size_t i = 0; i < stored.size(); ++i) {
      if (!taken[i]) plan.Add("removeSite", stored[i].key);
    }
  }
  return true;
}

int RunExport(const Invocation& invocation, const ApiHooks& hooks) {
  ApiCall call;
  call.path = "config";
  ApiAnswer answer;
  // A 200 answer whose body is no JSON object is reported through `refused` as well.
  if (!hooks.call(call, &answer) || answer.status != 200 || !answer.json.IsObject()) {
    return hooks.refused(answer);
  }
  if (invocation.json) {
    std::printf("%s\n", answer.body.c_str());
    return kExitDone;
  }
  // Indented, one member a line, so that a change of the file reads as a
  // change of the lines it touches.
  rapidjson::StringBuffer text;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(text);
  writer.SetIndent(' ', 2);
  answer.json.Accept(writer);
  std::printf("%s\n", text.GetString());
  return kExitDone;
}

int RunApply(const Invocation& invocation, const ApiHooks& hooks) {
  // `at` throws when the option is missing, so the caller has to have made sure of it.
  const std::string& file = invocation.options.at("file");
  std::string content;
  if (file == "-") {
    content.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "corvanectl: %s cannot be read\n", Printable(file).c_str());
      return kExitRefused;
    }
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  rapidjson::Document desired;
  // Invalid UTF-8 is refused, and the iterative parser does not use the call stack for nesting, so
  // a deeply nested file cannot overflow it while parsing.
  desired.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(
      content.c_str(), content.size());
  const std::string shownFile = file == "-" ? "standard input" : Printable(file);
  if (desired.HasParseError()) {
    std::fprintf(stderr, "corvanectl: %s is not JSON (%s at byte %zu); nothing was changed\n",
                 shownFile.c_str(), rapidjson::GetParseError_En(desired.GetParseError()),
                 desired.GetErrorOffset());
    return kExitRefused;
  }
  std::string repeated;
  // RapidJSON keeps both members of a repeated name. FindMember would then see the first while
  // ReadEntry's loop lets the last win, so such a file is refused outright.
  if (FindRepeatedName(desired, &repeated)) {
    std::fprintf(stderr, "corvanectl: %s gives the field %s twice; nothing was changed\n",
                 shownFile.c_str(), Printable(repeated).c_str());
    return kExitRefused;
  }
  const bool dryRun = invocation.options.count("dry-run") != 0;
  const bool prune = invocation.options.count("prune") != 0;
  // Each round reads and plans anew, since operations worked out against an older state may name
  // keys that are gone.
  for (int attempt = 0;; ++attempt) {
    ApiCall read;
    read.path = "config";
    ApiAnswer current;
    if (!hooks.call(read, &current) || current.status != 200 || !current.json.IsObject()) {
      return hooks.refused(current);
    }
    rapidjson::Document operations;
    std::string problem;
    if (!PlanOperations(current.json, desired, prune, &operations, &problem)) {
      std::fprintf(stderr, "corvanectl: %s: %s; nothing was changed\n", shownFile.c_str(),
                   Printable(problem).c_str());
      return kExitRefused;
    }
    rapidjson::Document batch(rapidjson::kObjectType);
    // An empty list is posted as well; an answer without changes then leads to the "nothing to
    // change" message below.
    batch.AddMember("operations", Value(operations, batch.GetAllocator()), batch.GetAllocator());
    rapidjson::StringBuffer body;
    rapidjson::Writer<rapidjson::StringBuffer> writer(body);
    batch.Accept(writer);
    ApiCall call;
    call.method = "POST";
    call.path = "changes";
    call.query = dryRun ? "dryRun=true" : "";
    call.body = body.GetString();
    call.json = true;
    call.ifMatch = current.tag;
    ApiAnswer answer;
    if (!hooks.call(call, &answer)) return hooks.refused(answer);
    // 412 says the tag sent no longer matches, so the state changed after the read. After
    // kMostResends further tries the 412 falls through to the check below and is reported as a
    // refusal.
    if (answer.status == 412 && attempt < kMostResends) continue;
    if (answer.status != 200 || !answer.json.IsObject() || !answer.json.HasMember("batch")) {
      return hooks.refused(answer);
    }
    if (invocation.json) {
      std::printf("%s\n", answer.body.c_str());
      return kExitDone;
    }
    const Value& done = answer.json["batch"];
    const Value* changes = Member(done, "changes");
    if (changes == nullptr || !changes->IsArray() || changes->Empty()) {
      std::printf("nothing to change\n");
      return kExitDone;
    }
    PrintChanges(*changes);
    const Value* summary = Member(done, "summary");
    const std::string said =
        summary != nullptr && summary->IsString() ? Printable(summary->GetString()) : "";
    if (dryRun) {
      std::printf("\nWould make %s (dry run: nothing was changed)\n", said.c_str());
      return kExitDone;
    }
    // A tag that is not of the "vN" form gives -1, and the version is left out of the message. The
    // temporary string built for it lives until printf returns, so its c_str() holds for the call.
    const long long version = answer.Version();
    std::printf("\nMade %s%s\n", said.c_str(),
                version >= 0 ? (", recorded as version " + std::to_string(version)).c_str() : "");
    const Value* note = Member(answer.json, "note");
    if (note != nullptr && note->IsString())
      std::printf("%s\n", Printable(note->GetString()).c_str());
    return kExitDone;
  }
}

}  // namespace corvane
