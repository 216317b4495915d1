// The administrator's command after each save: the program that the web
// server's environment names in CORVANE_AFTER_SAVE (never anything a page
// sends) runs with the configuration file's path as its one argument, to
// reload the filter or copy the file to the other servers of a farm. No
// shell; its standard input and output go nowhere, so nothing of it reaches
// the browser; it gets a few seconds, then it is killed.
#ifndef CORVANE_EDIT_AFTER_SAVE_H_
#define CORVANE_EDIT_AFTER_SAVE_H_

#include <cstddef>

namespace corvane {

// How long the command may run.
constexpr int kAfterSaveSeconds = 5;

// Runs the command for `configPath`, when one is set. Answers true when
// none is set or it exited with status 0; otherwise false, with what went
// wrong in `problem` ("exited with status 3", "killed after 5 s", ...).
bool RunAfterSaveCommand(const char* configPath, char* problem, std::size_t size);

}  // namespace corvane

#endif  // CORVANE_EDIT_AFTER_SAVE_H_
