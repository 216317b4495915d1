// The program entry: reads the request (CONTENT_LENGTH bytes of form body
// from standard input, QUERY_STRING, HTTP_COOKIE) into FormParams,
// QueryParams and CookieParams, lets CurrentApplication write the response,
// and sends the response out.
#ifndef CORVANE_REQUEST_PROGRAM_ENTRY_H_
#define CORVANE_REQUEST_PROGRAM_ENTRY_H_

namespace corvane {

// Call from main after BuildRequestLists and the application object are
// built. Returns the application's result, 0; 1 when there is no application.
int ProgramEntry(int argc, char** argv, char** envp);

}  // namespace corvane

#endif  // CORVANE_REQUEST_PROGRAM_ENTRY_H_
