// The administrator's command after each save: the program that the
// settings name in CORVANE_AFTER_SAVE (never anything a page sends) runs with the configuration file's path and the version number as
// its arguments, to reload the filter or copy the file to the other servers
// of a farm. It runs after the configuration's lock is let go, one at a time
// (EditSession). No shell; its standard input and output go nowhere, so
// nothing of it reaches the browser; it gets a few seconds, then it is
// killed.
#ifndef CORVANE_EDIT_AFTER_SAVE_H_
#define CORVANE_EDIT_AFTER_SAVE_H_

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

// How long the command may run.
constexpr int kAfterSaveSeconds = 5;

// The PATH the command gets when the process's environment has none.
constexpr const char kAfterSaveDefaultPath[] =
    "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
// Runs `command` (empty: none) for `configPath` and the version that
// records the save (-1: none): its arguments are the path and the version
// ("" for none); its environment is `environment` (PATH and the tool's
// settings), CORVANE_CONFIG_FILE and CORVANE_VERSION alone. Answers true
// when there is no command or it exited with status 0; otherwise false,
// with what went wrong in `problem` ("exited with status 3", "killed after
// 5 s", ...).
bool RunAfterSaveCommand(const std::string& command,
                         const std::vector<std::pair<std::string, std::string>>& environment,
                         const char* configPath, long long version, char* problem,
                         std::size_t size);

}  // namespace corvane

#endif  // CORVANE_EDIT_AFTER_SAVE_H_
