// The program entry: reads the request (CONTENT_LENGTH bytes of form body
// from standard input, QUERY_STRING, HTTP_COOKIE) into FormParams,
// QueryParams and CookieParams, lets CurrentApplication write the response,
// and sends the response out.
#ifndef CORVANE_REQUEST_PROGRAM_ENTRY_H_
#define CORVANE_REQUEST_PROGRAM_ENTRY_H_

namespace corvane {

// Reads the whole request into the three lists: the form body (read whole
// by ReadRequestBody first, as far as standard input goes, whatever length
// the server announces), the query string and the cookies. Call after
// BuildRequestLists.
void ReadRequest();

// Lets CurrentApplication write the response to the request read, and sends
// it out; a body too large to keep (kMostRequestBody) is answered instead
// by a one-line page, 413, without the application. Returns the
// application's result, 0; 1 when there is no application.
int RunApplication(int argc, char** argv, char** envp);

// ReadRequest, then RunApplication: for programs whose application object
// needs nothing of the request when it is built.
int ProgramEntry(int argc, char** argv, char** envp);

}  // namespace corvane

#endif  // CORVANE_REQUEST_PROGRAM_ENTRY_H_
