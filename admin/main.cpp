// The administration program. Program-wide objects are built here,
// explicitly and in this order: the configuration tree's placeholders, the
// request lists, then the one application object, whose construction
// already loads the configuration before the request is read.
#include "admin/admin_application.h"
#include "config/placeholders.h"
#include "request/program_entry.h"
#include "request/request_param.h"

int main(int argc, char** argv, char** envp) {
  corvane::BuildConfigPlaceholders();
  corvane::BuildRequestLists();
  corvane::AdminApplication application;
  return corvane::ProgramEntry(argc, argv, envp);
}
