// corvanectl's configuration as code: export prints the whole
// configuration as the API's JSON, and apply makes the configuration equal
// to such a file: the general options, the sites it lists and their
// mirrors (the others too with --prune), sent as one batch of the API, so
// that it is one version or nothing.
#ifndef CORVANE_CTL_APPLY_H_
#define CORVANE_CTL_APPLY_H_

#include <functional>
#include <string>

#include <rapidjson/document.h>

#include "ctl/api_call.h"
#include "ctl/command_line.h"

namespace corvane {

// How a command reaches the API: a call (waiting while the lock is held;
// false when the program gave no answer), and the refusal told (answers
// the exit status).
struct ApiHooks {
  std::function<bool(const ApiCall&, ApiAnswer*)> call;
  std::function<int(const ApiAnswer&)> refused;
};

// The operations of a batch that make `current` (the API's configuration)
// equal to `desired` (the same form; "key", "unicode" and "responding" are
// read as the export writes them and otherwise left aside): the general
// options; each listed site that exists changed, its mirrors first (new
// ones, removed ones, changed ones); the new sites with their mirrors;
// with `prune`, the sites that `desired` does not list removed. Nothing
// is added after a removal in the same list, so that the batch leaves the
// file that the same operations made one at a time leave. False with
// `problem` when `desired` is not such a configuration.
bool PlanOperations(const rapidjson::Value& current, const rapidjson::Value& desired, bool prune,
                    rapidjson::Document* operations, std::string* problem);

int RunExport(const Invocation& invocation, const ApiHooks& hooks);
int RunApply(const Invocation& invocation, const ApiHooks& hooks);

}  // namespace corvane

#endif  // CORVANE_CTL_APPLY_H_
