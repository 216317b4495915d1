#include "ctl/commands.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "ctl/apply.h"
#include "ctl/backup.h"
#include "ctl/printing.h"
#include "ctl/surroundings.h"
#include "edit/edit_result.h"
#include "farm/farm_signing.h"
#include "request/cgi_application.h"

namespace corvane {

namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// The API's largest page of sites.
constexpr int kSitesPage = 1000;

long long NowSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec);
}

std::string Query(std::initializer_list<std::pair<const char*, std::string>> items) {
  std::string query;
  for (const auto& item : items) {
    if (!query.empty()) query += '&';
    query += item.first;
    query += '=';
    AppendQueryValue(&query, item.second);
  }
  return query;
}

// A call of `method` on `path` with `query` and `body`.
ApiCall Calling(const char* method, const std::string& path, const std::string& query = "",
                const std::string& body = "") {
  ApiCall call;
  call.method = method;
  call.path = path;
  call.query = query;
  call.body = body;
  return call;
}

class Session {
 public:
  Session(const Invocation& invocation, const CallSetting& setting)
      : invocation_(invocation), setting_(setting) {}

  int Run();

 private:
  // Makes `call`; while the configuration is busy with another change,
  // tries again each second until --wait is over. False when the program
  // gave no answer.
  bool Call(const ApiCall& call, ApiAnswer* answer);
  // A read answered as it is (--json) or as `print` shows it.
  int Read(const ApiCall& call, const std::function<void(const rapidjson::Document&)>& print);
  // The reading commands (any other is a change, for RunChange), and the
  // changing ones.
  int RunRead();
  int RunChange();
  int ListSites();
  // Collects the sites from `offset` on (`limit` of them; all when
  // negative), a page of the API at a time, into `sites` of `all`, with the
  // total count, and `*changed` when the configuration changed between two
  // pages. False, having told why, when a page was refused.
  bool CollectSites(long long offset, long long limit, rapidjson::Document* all,
                    rapidjson::Value* sites, long long* total, bool* changed);
  // A change: `write` builds it from a read of `read`; it is sent with the
  // read's entity tag, and read and sent again after a 412 when `resend`.
  // With `tag` given, nothing is read: the change is sent once, with it.
  int Change(const ApiCall& read, const std::function<ApiCall(const ApiAnswer&)>& write,
             const std::string& done, const std::string& tag = std::string());
  // The same, telling what was done from the answer: an added entry is
  // named by the key it was stored under, not as it was typed.
  int Change(const ApiCall& read, const std::function<ApiCall(const ApiAnswer&)>& write,
             const std::function<std::string(const ApiAnswer&)>& done,
             const std::string& tag = std::string());
  int Undo();
  // Tells why `answer` is no success; answers kExitRefused.
  int Refused(const ApiAnswer& answer);
  // The change's body: `url` (when not null), the command's options, and
  // the fields of `current` (when not null) that no option gives.
  std::string Body(const std::string* url, const rapidjson::Value* current = nullptr) const;
  // Calls and refusals as this session makes them, for apply and export.
  ApiHooks Hooks() {
    return ApiHooks{[this](const ApiCall& call, ApiAnswer* answer) { return Call(call, answer); },
                    [this](const ApiAnswer& answer) { return Refused(answer); }};
  }
  bool Has(const char* option) const { return invocation_.options.count(option) != 0; }
  const std::string& Argument(std::size_t i) const { return invocation_.arguments[i]; }

  const Invocation& invocation_;
  const CallSetting& setting_;
  long long deadline_ = 0;
};

bool Session::Call(const ApiCall& call, ApiAnswer* answer) {
  if (deadline_ == 0) deadline_ = NowSeconds() + invocation_.waitSeconds;
  for (;;) {
    // The program waits for the lock no longer than what is left of
    // --wait, and a few seconds at most, so that it answers busy and is
    // asked again rather than holding on past the wait.
    ApiCall bounded = call;
    constexpr long kLongestProgramWait = 5000;
    const long long left = deadline_ - NowSeconds();
    bounded.lockWaitMilliseconds =
        left <= 0 ? 0 : static_cast<long>(std::min<long long>(left * 1000, kLongestProgramWait));
    if (!CallApi(setting_, bounded, answer)) return false;
    if (answer->retryAfter <= 0 || NowSeconds() >= deadline_) return true;
    sleep(1);
  }
}

int Session::Refused(const ApiAnswer& answer) {
  std::string problem = answer.Problem();
  // The program says only that it could not read; what it could not read,
  // and which permission was missing, is found here.
  if (answer.json.IsObject() && answer.json.HasMember("code") && answer.json["code"].IsString() &&
      std::string(answer.json["code"].GetString()) == EditCodeName(EditCode::kNotLoaded)) {
    const std::string explained = UnreadableExplained(invocation_.configPath, setting_);
    if (!explained.empty()) problem = explained;
  }
  std::fprintf(stderr, "corvanectl: %s\n", Printable(problem).c_str());
  if (invocation_.json && answer.json.IsObject()) std::printf("%s\n", answer.body.c_str());
  return kExitRefused;
}

int Session::Read(const ApiCall& call,
                  const std::function<void(const rapidjson::Document&)>& print) {
  ApiAnswer answer;
  if (!Call(call, &answer) || answer.status != 200 || !answer.json.IsObject())
    return Refused(answer);
  if (invocation_.json) {
    std::printf("%s\n", answer.body.c_str());
  } else {
    print(answer.json);
  }
  return kExitDone;
}

bool Session::CollectSites(long long offset, long long limit, rapidjson::Document* all,
                           rapidjson::Value* sites, long long* total, bool* changed) {
  const std::string find = Has("find") ? invocation_.options.at("find") : "";
  std::string tag;
  *changed = false;
  for (long long at = offset; !*changed && (limit < 0 || at < offset + limit);) {
    const long long wanted =
        limit < 0 ? kSitesPage : std::min<long long>(kSitesPage, offset + limit - at);
    ApiCall call;
    call.path = "sites";
    call.query =
        Query({{"find", find}, {"offset", std::to_string(at)}, {"limit", std::to_string(wanted)}});
    ApiAnswer answer;
    if (!Call(call, &answer) || answer.status != 200 || !answer.json.IsObject() ||
        !answer.json["sites"].IsArray()) {
      Refused(answer);
      return false;
    }
    *changed = !tag.empty() && answer.tag != tag;
    tag = answer.tag;
    *total = answer.json["total"].GetInt64();
    const rapidjson::SizeType got = answer.json["sites"].Size();
    for (rapidjson::Value& site : answer.json["sites"].GetArray()) {
      sites->PushBack(rapidjson::Value(site, all->GetAllocator()), all->GetAllocator());
    }
    at += got;
    if (got == 0 || at >= *total) break;
  }
  return true;
}

// Every site, or the part --offset and --limit ask for, a page of the API
// at a time; a change between two pages starts the list again, so that it
// is the list of one version.
int Session::ListSites() {
  const auto option = [this](const char* name, long long absent) {
    const auto found = invocation_.options.find(name);
    return found == invocation_.options.end() ? absent : std::stoll(found->second);
  };
  const long long offset = option("offset", 0);
  const long long limit = option("limit", -1);
  for (int attempt = 0; attempt <= kMostResends; ++attempt) {
    rapidjson::Document all(rapidjson::kObjectType);
    rapidjson::Value sites(rapidjson::kArrayType);
    long long total = 0;
    bool changed = false;
    if (!CollectSites(offset, limit, &all, &sites, &total, &changed)) return kExitRefused;
    if (changed) continue;
    if (!invocation_.json) {
      PrintSites(sites);
      std::printf("%zu of %lld sites\n", static_cast<std::size_t>(sites.Size()), total);
      return kExitDone;
    }
    // The API's page of sites, as long as the list asked for.
    const int64_t shown = limit < 0 ? static_cast<int64_t>(sites.Size()) : limit;
    all.AddMember("offset", static_cast<int64_t>(offset), all.GetAllocator());
    all.AddMember("limit", shown, all.GetAllocator());
    all.AddMember("sites", sites, all.GetAllocator());
    all.AddMember("total", static_cast<int64_t>(total), all.GetAllocator());
    rapidjson::StringBuffer text;
    JsonWriter writer(text);
    all.Accept(writer);
    std::printf("%s\n", text.GetString());
    return kExitDone;
  }
  std::fprintf(stderr, "corvanectl: the sites kept changing while they were listed\n");
  return kExitRefused;
}

// A number as a JSON number when it is one, else as the text given, so
// that the API refuses it with its own message.
void Number(JsonWriter& json, const std::string& text) {
  if (IsWholeNumber(text)) {
    json.Int64(std::stoll(text));
  } else {
    json.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
  }
}

std::string Session::Body(const std::string* url, const rapidjson::Value* current) const {
  rapidjson::StringBuffer text;
  JsonWriter json(text);
  json.StartObject();
  if (url != nullptr) {
    json.Key("url");
    json.String(url->c_str(), static_cast<rapidjson::SizeType>(url->size()));
  }
  // The general options are sent whole: what is not given stays as read.
  if (current != nullptr && current->IsObject()) {
    for (const auto& member : current->GetObject()) {
      const std::string name = member.name.GetString();
      const bool given = (name == "disabled" && (Has("disabled") || Has("enabled"))) ||
                         (name == "logFile" && Has("log-file")) ||
                         (name == "allDisabledPage" && Has("all-disabled-page"));
      if (given) continue;
      json.Key(member.name.GetString(), member.name.GetStringLength());
      member.value.Accept(json);
    }
  }
  static constexpr struct {
    const char* option;
    const char* field;
    bool number;
  } kFields[] = {{"url", "url", false},
                 {"port", "port", true},
                 {"weight", "weight", true},
                 {"log-file", "logFile", false},
                 {"all-disabled-page", "allDisabledPage", false}};
  for (const auto& field : kFields) {
    const auto found = invocation_.options.find(field.option);
    if (found == invocation_.options.end()) continue;
    json.Key(field.field);
    if (field.number) {
      Number(json, found->second);
    } else {
      json.String(found->second.c_str(), static_cast<rapidjson::SizeType>(found->second.size()));
    }
  }
  if (Has("disabled") || Has("enabled")) {
    json.Key("disabled");
    json.Bool(Has("disabled"));
  }
  json.EndObject();
  return text.GetString();
}

int Session::Change(const ApiCall& read, const std::function<ApiCall(const ApiAnswer&)>& write,
                    const std::string& done, const std::string& tag) {
  return Change(
      read, write, [&done](const ApiAnswer&) { return done; }, tag);
}

// The key of the `entry` ("site", "mirror") an answer holds, or `typed`
// when it holds none.
std::string KeyOf(const ApiAnswer& answer, const char* entry, const std::string& typed) {
  if (!answer.json.IsObject() || !answer.json.HasMember(entry)) return typed;
  const rapidjson::Value& held = answer.json[entry];
  if (!held.IsObject() || !held.HasMember("key") || !held["key"].IsString()) return typed;
  return held["key"].GetString();
}

int Session::Change(const ApiCall& read, const std::function<ApiCall(const ApiAnswer&)>& write,
                    const std::function<std::string(const ApiAnswer&)>& done,
                    const std::string& tag) {
  for (int attempt = 0;; ++attempt) {
    ApiAnswer before;
    if (tag.empty() && (!Call(read, &before) || before.status != 200)) return Refused(before);
    ApiCall call = write(before);
    call.json = true;
    call.ifMatch = tag.empty() ? before.tag : tag;
    ApiAnswer answer;
    if (!Call(call, &answer)) return Refused(answer);
    if (answer.status == 412 && tag.empty() && attempt < kMostResends) continue;
    if (answer.status < 200 || answer.status > 299) return Refused(answer);
    if (invocation_.json) {
      if (!answer.body.empty()) std::printf("%s\n", answer.body.c_str());
    } else {
      const long long version = answer.Version();
      std::printf("%s%s\n", Printable(done(answer)).c_str(),
                  version >= 0 ? (", recorded as version " + std::to_string(version)).c_str() : "");
    }
    // What the page writes under its status message: what a removal took
    // away, a change saved but not recorded, a failed after-save command.
    if (!invocation_.json && answer.json.IsObject() && answer.json.HasMember("note") &&
        answer.json["note"].IsString()) {
      std::printf("%s\n", Printable(answer.json["note"].GetString()).c_str());
    }
    return kExitDone;
  }
}

// Undoes the newest version's change, sent with the entity tag of the look
// at the history: when another change came between, the undo is refused
// rather than taking back a change nobody looked at.
int Session::Undo() {
  ApiCall list;
  list.path = "history";
  list.query = "limit=1";
  ApiAnswer newest;
  if (!Call(list, &newest) || newest.status != 200 || !newest.json.IsObject()) {
    return Refused(newest);
  }
  const rapidjson::Value& versions = newest.json["versions"];
  if (!versions.IsArray() || versions.Empty()) {
    std::fprintf(stderr, "corvanectl: the history holds no version to undo\n");
    return kExitRefused;
  }
  const std::string number = std::to_string(versions[0]["number"].GetInt64());
  // Sent with the tag of that look: a change made since is never undone
  // unseen.
  return Change(
      list, [&number](const ApiAnswer&) { return Calling("POST", "history/" + number + "/undo"); },
      "Undid version " + number, newest.tag);
}

int Session::RunRead() {
  ApiCall call;
  switch (invocation_.command->id) {
    case CommandId::kListSites: return ListSites();
    case CommandId::kShowSite:
      call.path = "site";
      call.query = Query({{"site", Argument(0)}});
      return Read(call, [](const rapidjson::Document& json) { PrintSite(json); });
    case CommandId::kShowConfig:
      call.path = "config";
      return Read(call, [](const rapidjson::Document& json) { PrintConfig(json); });
    case CommandId::kShowGeneral:
      call.path = "general";
      return Read(call, [](const rapidjson::Document& json) { PrintGeneral(json); });
    case CommandId::kHistory:
      call.path = "history";
      for (const char* name : {"offset", "limit"}) {
        if (!Has(name)) continue;
        if (!call.query.empty()) call.query += '&';
        call.query += std::string(name) + "=";
        AppendQueryValue(&call.query, invocation_.options.at(name));
      }
      return Read(call, [](const rapidjson::Document& json) { PrintHistory(json); });
    case CommandId::kShowVersion:
      call.path = "history/" + Argument(0);
      return Read(call, [](const rapidjson::Document& json) { PrintVersion(json); });
    case CommandId::kFarm:
      call.path = "farm";
      return Read(call, [](const rapidjson::Document& json) { PrintFarm(json); });
    default: return RunChange();
  }
}

int Session::RunChange() {
  ApiCall tagRead;
  tagRead.path = "general";
  const auto keyed = [this](const char* path, const char* method) {
    return [this, path, method](const ApiAnswer&) {
      std::string query = Query({{"site", Argument(0)}});
      if (std::string(path) == "mirror") {
        query += "&mirror=";
        AppendQueryValue(&query, Argument(1));
      }
      // A new mirror's URL is the second argument.
      const std::string* url = std::string(path) == "mirrors" ? &Argument(1) : nullptr;
      return Calling(method, path, query, std::string(method) != "DELETE" ? Body(url) : "");
    };
  };
  switch (invocation_.command->id) {
    case CommandId::kAddSite:
      return Change(
          tagRead,
          [this](const ApiAnswer&) { return Calling("POST", "sites", "", Body(&Argument(0))); },
          [this](const ApiAnswer& answer) {
            return "Added site " + KeyOf(answer, "site", Argument(0));
          });
    case CommandId::kChangeSite:
      return Change(tagRead, keyed("site", "PATCH"), "Changed site " + Argument(0));
    case CommandId::kRemoveSite:
      return Change(tagRead, keyed("site", "DELETE"), "Removed site " + Argument(0));
    case CommandId::kAddMirror:
      return Change(tagRead, keyed("mirrors", "POST"), [this](const ApiAnswer& answer) {
        return "Added mirror " + KeyOf(answer, "mirror", Argument(1)) + " to site " + Argument(0);
      });
    case CommandId::kChangeMirror:
      return Change(tagRead, keyed("mirror", "PATCH"),
                    "Changed mirror " + Argument(1) + " of site " + Argument(0));
    case CommandId::kRemoveMirror:
      return Change(tagRead, keyed("mirror", "DELETE"),
                    "Removed mirror " + Argument(1) + " from site " + Argument(0));
    case CommandId::kSetGeneral:
      return Change(
          tagRead,
          [this](const ApiAnswer& read) {
            return Calling("PUT", "general", "", Body(nullptr, &read.json));
          },
          "Saved the general options");
    case CommandId::kRestore:
      return Change(
          tagRead,
          [this](const ApiAnswer&) {
            return Calling("POST", "history/" + Argument(0) + "/restore");
          },
          "Restored version " + Argument(0));
    case CommandId::kUndo: return Undo();
    case CommandId::kFarmPublish:
      return Change(
          tagRead, [](const ApiAnswer&) { return Calling("POST", "farm/publish"); },
          "Published the configuration file to the farm");
    case CommandId::kFarmForget:
      return Change(
          tagRead,
          [this](const ApiAnswer&) {
            rapidjson::StringBuffer text;
            JsonWriter json(text);
            json.StartObject();
            json.Key("host");
            json.String(Argument(0).c_str(), static_cast<rapidjson::SizeType>(Argument(0).size()));
            json.EndObject();
            return Calling("POST", "farm/forget", "", text.GetString());
          },
          "Forgot the farm host " + Argument(0));
    case CommandId::kExport: return RunExport(invocation_, Hooks());
    case CommandId::kApply: return RunApply(invocation_, Hooks());
    case CommandId::kBackup: return RunBackup(invocation_, setting_, Hooks());
    case CommandId::kRestoreBackup: return RunRestoreBackup(invocation_, setting_, Hooks());
    default: return kExitUsage;
  }
}

int Session::Run() { return RunRead(); }

}  // namespace

int RunFarmNewKey(const Invocation& invocation) {
  const std::string& directory = invocation.arguments[0];
  std::string id;
  std::string problem;
  if (!FarmKeys::MakeKeyPair(directory, &id, &problem)) {
    std::fprintf(stderr, "corvanectl: %s - no key was made\n", Printable(problem).c_str());
    return kExitRefused;
  }
  const std::string secret = directory + "/farm.key";
  const std::string pub = directory + "/farm.pub";
  if (invocation.json) {
    rapidjson::StringBuffer text;
    JsonWriter json(text);
    json.StartObject();
    json.Key("signingKey");
    json.String(secret.c_str(), static_cast<rapidjson::SizeType>(secret.size()));
    json.Key("publicKey");
    json.String(pub.c_str(), static_cast<rapidjson::SizeType>(pub.size()));
    json.Key("keyId");
    json.String(id.c_str());
    json.EndObject();
    std::printf("%s\n", text.GetString());
  } else {
    std::printf(
        "Made the farm's key %s: the secret key %s (for CORVANE_FARM_SIGNING_KEY) and the "
        "public key %s (for the agents' CORVANE_SYNC_TRUSTED_KEYS)\n",
        id.c_str(), Printable(secret).c_str(), Printable(pub).c_str());
  }
  return kExitDone;
}

int RunCommand(const Invocation& invocation, const CallSetting& setting) {
  Session session(invocation, setting);
  return session.Run();
}

}  // namespace corvane
