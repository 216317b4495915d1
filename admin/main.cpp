// The administration program. Program-wide objects are built here,
// explicitly and in this order: the configuration tree's placeholders, the
// request lists, then the one application object. The request is read
// whole before the application is built: its construction takes the
// configuration file's lock, and a client that sends its form slowly must
// not hold that lock while it does.
#include "admin/admin_application.h"
#include "config/placeholders.h"
#include "request/program_entry.h"
#include "request/request_param.h"

int main(int argc, char** argv, char** envp) {
  corvane::BuildConfigPlaceholders();
  corvane::BuildRequestLists();
  corvane::ReadRequest();
  corvane::AdminApplication application;
  return corvane::RunApplication(argc, argv, envp);
}
