// The administrator's command after each save: the program that the web
// server's environment names in CORVANE_AFTER_SAVE (never anything a page
// sends) runs with the configuration file's path and the version number as
// its arguments, to reload the filter or copy the file to the other servers
// of a farm. It runs after the configuration's lock is let go, one at a time
// (EditSession). No shell; its standard input and output go nowhere, so
// nothing of it reaches the browser; it gets a few seconds, then it is
// killed.
#ifndef CORVANE_EDIT_AFTER_SAVE_H_
#define CORVANE_EDIT_AFTER_SAVE_H_

#include <cstddef>

namespace corvane {

// How long the command may run.
constexpr int kAfterSaveSeconds = 5;

// The PATH the command gets when the web server's environment has none.
constexpr const char kAfterSaveDefaultPath[] =
    "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
// Runs the command for `configPath` and the version that records the save
// (-1: none), when one is set: its arguments are the path and the version
// ("" for none); its environment is PATH, CORVANE_CONFIG_FILE and
// CORVANE_VERSION alone. Answers true when none is set or it exited with
// status 0; otherwise false, with what went wrong in `problem` ("exited
// with status 3", "killed after 5 s", ...).
bool RunAfterSaveCommand(const char* configPath, long long version, char* problem,
                         std::size_t size);

}  // namespace corvane

#endif  // CORVANE_EDIT_AFTER_SAVE_H_
