// Test support for the administration tool's end-to-end tests: runs the
// built corvane-admin as a web server would (environment, form body on
// standard input), in a scratch directory that holds the registry and the
// configuration files of one test, and gives the page frame the tool
// writes around every response.
#ifndef CORVANE_EDIT_TESTING_ADMIN_TEST_HARNESS_H_
#define CORVANE_EDIT_TESTING_ADMIN_TEST_HARNESS_H_

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/testing/test_files.h"
#include "config/placeholders.h"
#include "request/output.h"
#include "request/request_param.h"
#include "request/response_headers.h"
#include "edit/edit_settings.h"
#include "request/testing/cgi_process.h"

namespace corvane {
namespace testing_admin {

constexpr char kScriptName[] = "/scripts/admin.exe";
constexpr char kRegistryValueDir[] = "/HKEY_LOCAL_MACHINE/Software/Vantoq soft/Corvane";
constexpr char kRegistryValueName[] = "Configuration file";
constexpr char kSetpriv[] = "/usr/bin/setpriv";

using testing_files::FileExists;
using testing_files::ReadWholeFile;
using testing_files::RemoveTree;

// Writes `content` as the whole file at `path`; a failure fails the test.
inline void WriteWholeFile(const std::string& path, const std::string& content) {
  testing_files::WriteWholeFile(path, content);
  ASSERT_EQ(ReadWholeFile(path), content) << path;
}

// Makes `path` and the directories above it that are missing.
inline void MakeDirectories(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  ASSERT_FALSE(error) << path << ": " << error.message();
}

// Gives `path` and everything below it to `user`, links not followed.
inline void GiveTree(const std::string& path, const std::string& user) {
  const passwd* owner = getpwnam(user.c_str());
  ASSERT_NE(owner, nullptr) << user;
  ASSERT_EQ(lchown(path.c_str(), owner->pw_uid, static_cast<gid_t>(-1)), 0) << path;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
    ASSERT_EQ(lchown(entry.path().c_str(), owner->pw_uid, static_cast<gid_t>(-1)), 0)
        << entry.path();
  }
}

// The page frame as the tool writes it with SCRIPT_NAME kScriptName.
inline std::string PageHeader() {
  return std::string(
      "<html>\n"
      "<head>\n"
      "<title>Vantoq Request Corvane filter</title>\n"
      "</head>\n"
      "<body>\n"
      "<TABLE width=\"100%\" border=\"0\" bgcolor=\"#000020\"\" cellspacing=\"2\" "
      "cellpadding=\"2\"><TR><TD bgcolor=\"#000080\" colspan=\"2\" valign=\"center\">\n"
      "<font color=\"#FFFFFF\"><b><i>Vantoq Request Corvane filter</i></b></font>\n"
      "<div align=\"right\"><img src=\"/scripts/admin.exe?_$Image$Int$_=103\"></div>\n"
      "</TD>\n"
      "</TR><TR>\n"
      "<TD valign=\"top\" width=\"250\" bgcolor=\"#000020\">\n"
      "<TABLE border=\"0\" width=\"100%\">\n"
      "<tr><td bgcolor=\"#F0F0F0\" nowrap> <b>Menu</b><BR> </td></TR>\n"
      "<tr><td bgcolor=\"#F0F0F0\" nowrap> <a href=\"/scripts/admin.exe?Action=\">"
      "Registry configuration</a> </td></TR>\n"
      "<tr><td bgcolor=\"#F0F0F0\" nowrap> <a href=\"/scripts/admin.exe?Action=General\">"
      "General options</a></td></TR>\n"
      "<tr><td bgcolor=\"#F0F0F0\" nowrap> <a href=\"/scripts/admin.exe?Action=AddSite\">"
      "Add site to redirect</a></td></TR>\n"
      "<tr><td bgcolor=\"#F0F0F0\" nowrap> <a href=\"/scripts/admin.exe?Action=EditSites\">"
      "Edit site options</a></td></TR>\n"
      "<tr><td bgcolor=\"#F0F0F0\" nowrap> <a href=\"/scripts/admin.exe?Action=RemoveSite\">"
      "Remove site</a></td></TR>\n"
      "<tr><td bgcolor=\"#F0F0F0\" nowrap> <a href=\"/scripts/admin.exe?Action=History\">"
      "Change history</a></td></TR>\n"
      "</TABLE>\n"
      "</TD>\n"
      "<TD valign=\"top\" bgcolor=\"#FFFFFF\">\n");
}

inline std::string PageFooter() {
  return std::string(
      "</TD>\n"
      "</TR><TR><TD bgcolor=\"#F0F0FF\" align=\"center\" colspan=\"2\">\n"
      "<i>Vantoq Request Corvane filter administration by "
      "<a href=\"/scripts/admin.exe?Action=\">Vantoq soft</a></i>\n"
      "</TD>\n"
      "</TR></TABLE>\n"
      "</body>\n"
      "</html>\n");
}

// The header block of every page.
inline std::string PageHead() {
  return std::string("Content-Type: text/html; charset=utf-8\n") + kProtectiveHeaders + "\n";
}

// The response with the markup taken out that the tool adds to the pages
// for assistive technology and phones: the doctype line, the charset and
// viewport lines,
// the style block in the head, the label tags, and the lang, alt, role, aria-label and aria-level
// attributes. The tool changes nothing else, so what is left must be the
// pages as written out in admin_test_pages.h. Texts from the configuration
// and the request are HTML-escaped, so none of them completes one of these.
inline std::string WithoutAddedMarkup(std::string response) {
  const auto eraseAll = [&response](const std::string& text) {
    for (std::size_t at = response.find(text); at != std::string::npos;
         at = response.find(text, at)) {
      response.erase(at, text.size());
    }
  };
  for (const char* text :
       {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n",
        "<meta charset=\"utf-8\">\n",
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n", "<label>",
        "</label>"}) {
    eraseAll(text);
  }
  // The style block, whatever it holds: from its opening to its closing line.
  const std::size_t style = response.find("<style>\n");
  const std::size_t styleEnd = response.find("</style>\n", style);
  if (style != std::string::npos && styleEnd != std::string::npos) {
    response.erase(style, styleEnd + sizeof "</style>\n" - 1 - style);
  }
  for (const std::string attribute :
       {" lang=\"", " alt=\"", " role=\"", " aria-label=\"", " aria-level=\""}) {
    for (std::size_t at = response.find(attribute); at != std::string::npos;
         at = response.find(attribute, at)) {
      const std::size_t close = response.find('"', at + attribute.size());
      if (close == std::string::npos) break;
      response.erase(at, close + 1 - at);
    }
  }
  return response;
}

// A whole response holding `content` in the content cell.
inline std::string Page(const std::string& content) {
  return PageHead() + PageHeader() + content + PageFooter();
}

// The error fragments of the frame.
inline std::string ErrorFragment(int code) {
  const char* message =
      code == 1 ? "No registry configuration available! Run Registry configuration from the menu."
                : "The specifiled CFG file can't be loaded.";
  return "<html><body>An error #" + std::to_string(code) +
         " occured!<br>Error message: " + message + "</body></html>";
}

// What follows the status message of a removal: the version that recorded
// it with its summary, and the form that undoes that version; its address
// carries `from`, the page the undo goes back to (the site list's, unless
// the removal was made on a site's page).
inline std::string RemovalNote(int version, const std::string& summary,
                               const std::string& from = "Back=RemoveSite") {
  return "<p>Recorded as version " + std::to_string(version) + ": " + summary +
         ".</p>\n<form method=\"POST\" action=\"/scripts/admin.exe?Action=DoUndo&" + from +
         "\">\n"
         "  <input type=\"hidden\" name=\"Version\" value=\"" +
         std::to_string(version) +
         "\">\n  <input type=\"submit\" name=\"Undo\" value=\"Undo\">\n</form>\n";
}

// One request as the web server passes it.
struct Request {
  std::string query;             // QUERY_STRING; not set when empty and !queryIsSet
  std::string body;              // the form body; CONTENT_LENGTH is its length
  bool queryIsSet = true;        // false: no QUERY_STRING in the environment
  std::string method;            // REQUEST_METHOD; empty: POST with a body, else GET
  std::string user;              // run the tool as this user (setpriv); empty: as the test
  long fileSizeLimit = -1;       // RLIMIT_FSIZE for the tool, -1 for none
  std::vector<std::string> env;  // more "NAME=value" items (REMOTE_USER, ...)
};

// A scratch directory with a registry for one test, removed at the end.
class AdminTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/corvane-admin-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    ASSERT_NE(mkdtemp(buffer.data()), nullptr) << std::strerror(errno);
    dir_ = buffer.data();
    registry_ = dir_ + "/registry";
    const char* build = std::getenv("CORVANE_BUILD_DIR");
    ASSERT_NE(build, nullptr) << "CORVANE_BUILD_DIR is set by CTest";
    program_ = std::string(build) + "/corvane-admin";
    ASSERT_EQ(access(program_.c_str(), X_OK), 0) << program_;
  }

  // A failed test leaves its scratch directory to look at.
  void TearDown() override {
    if (!dir_.empty() && !::testing::Test::HasFailure()) RemoveTree(dir_);
  }

  // True when the tool can be run as another user (Request::user): the
  // test runs as root and setpriv is there.
  static bool CanRunAsOtherUser() { return geteuid() == 0 && access(kSetpriv, X_OK) == 0; }

  // Lets `user` into the scratch directory and gives it the registry, as an
  // installation gives both to the web server's user.
  void OpenScratchTo(const std::string& user) {
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    MakeDirectories(registry_ + kRegistryValueDir);
    GiveTree(registry_, user);
  }

  // A path inside the scratch directory.
  std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }

  // Stores `path` as the registry's configuration file value.
  void SetRegistryPath(const std::string& path) {
    MakeDirectories(registry_ + kRegistryValueDir);
    WriteWholeFile(RegistryValueFile(), path + std::string(1, '\0'));
  }

  std::string RegistryValueFile() const {
    return registry_ + kRegistryValueDir + "/" + kRegistryValueName;
  }

  // The stored registry value's bytes, terminating zero included.
  std::string RegistryValue() const { return ReadWholeFile(RegistryValueFile()); }

  // The usual set-up: the registry names `name` in the scratch directory,
  // which holds `content`. Answers the file's path.
  std::string UseConfig(const std::string& content, const std::string& name = "redir.cfg") {
    std::string path = PathOf(name);
    WriteWholeFile(path, content);
    SetRegistryPath(path);
    return path;
  }

  // A started run of the tool: its process, the pipe to its standard input
  // and the one from its standard output.
  struct Started {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
  };

  // Starts the tool for `request` (CONTENT_LENGTH announces its body, which
  // the caller writes to `input`); pid -1 when it cannot be started.
  Started Start(const Request& request) {
    std::vector<std::string> env = {
        "CORVANE_REGISTRY=" + registry_,
        // The name the tests' requests give in their Host header.
        "CORVANE_ALLOWED_HOSTS=admin.test",
        std::string("SCRIPT_NAME=") + kScriptName,
        "CONTENT_LENGTH=" + std::to_string(request.body.size()),
    };
    if (request.queryIsSet) env.push_back("QUERY_STRING=" + request.query);
    const std::string method = !request.method.empty() ? request.method
                               : request.body.empty()  ? "GET"
                                                       : "POST";
    env.push_back("REQUEST_METHOD=" + method);
    env.insert(env.end(), request.env.begin(), request.env.end());
    env = HermeticEnvironment(env);
    std::vector<char*> envp;
    for (std::string& item : env) envp.push_back(&item[0]);
    envp.push_back(nullptr);

    int input[2];
    int output[2];
    if (pipe(input) != 0 || pipe(output) != 0) {
      ADD_FAILURE() << "pipe: " << std::strerror(errno);
      return Started();
    }
    pid_t child = fork();
    if (child == 0) {
      dup2(input[0], 0);
      dup2(output[1], 1);
      close(input[0]);
      close(input[1]);
      close(output[0]);
      close(output[1]);
      if (request.fileSizeLimit >= 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(request.fileSizeLimit);
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (!request.user.empty()) {
        const std::string uid = "--reuid=" + request.user;
        const std::string gid = "--regid=" + request.user;
        char* argv[] = {const_cast<char*>("setpriv"),        const_cast<char*>(uid.c_str()),
                        const_cast<char*>(gid.c_str()),      const_cast<char*>("--init-groups"),
                        const_cast<char*>(program_.c_str()), nullptr};
        execve(kSetpriv, argv, envp.data());
        _exit(127);
      }
      char* argv[] = {const_cast<char*>(program_.c_str()), nullptr};
      execve(program_.c_str(), argv, envp.data());
      _exit(127);
    }
    close(input[0]);
    close(output[1]);
    Started started;
    started.pid = child;
    started.input = input[1];
    started.output = output[0];
    return started;
  }

  // Runs the tool for one request and answers its standard output without
  // the added markup: the pages as the tests write them out.
  std::string Run(const Request& request) { return WithoutAddedMarkup(RunAsWritten(request)); }

  // Runs the tool for one request and answers its standard output.
  std::string RunAsWritten(const Request& request) {
    const Started started = Start(request);
    if (started.pid < 0) return "";
    // Form bodies are small: they fit the pipe before the tool reads them.
    std::size_t written = 0;
    while (written < request.body.size()) {
      ssize_t n =
          write(started.input, request.body.data() + written, request.body.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    return Finish(started);
  }

  // Closes the tool's standard input, and answers all it writes once it has
  // ended (normally, with 0, or the test fails).
  std::string Finish(const Started& started) {
    close(started.input);
    std::string result;
    char chunk[4096];
    ssize_t n;
    while ((n = read(started.output, chunk, sizeof chunk)) > 0) result.append(chunk, n);
    close(started.output);
    int status = 0;
    waitpid(started.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the tool ended abnormally, status " << status;
    return result;
  }

  // A page request (GET) with the query `query`.
  std::string Get(const std::string& query) {
    Request request;
    request.query = query;
    return Run(request);
  }

  // A form submit (POST) to the action link `query` with the body `body`.
  std::string Post(const std::string& query, const std::string& body) {
    Request request;
    request.query = query;
    request.body = body;
    request.method = "POST";
    return Run(request);
  }

  std::string dir_;
  std::string registry_;
  std::string program_;
};

// For tests that build the application object in the test process, as the
// program does: the gateway variables point at the scratch registry, the
// program-wide objects exist, and no output is left over.
class InProcessAdminTest : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    setenv("SCRIPT_NAME", kScriptName, 1);
    // The actions called here stand for posted forms of a submit, which
    // opens the configuration for a change (the lock held exclusively).
    setenv("REQUEST_METHOD", "POST", 1);
    setenv("QUERY_STRING", "Action=DoSiteSettings", 1);
    BuildConfigPlaceholders();
    BuildRequestLists();
    TakeOutput();
  }

  // The edit layer's settings of an application built here: the scratch
  // registry, and nothing of this process's surroundings.
  EditSettings InProcessSettings() const {
    EditSettings settings;
    settings.registry = registry_;
    return settings;
  }

  // What the application wrote since the last call, without the added
  // markup (see WithoutAddedMarkup).
  static std::string TakePage() { return WithoutAddedMarkup(TakeOutput()); }
};

}  // namespace testing_admin
}  // namespace corvane

#endif  // CORVANE_EDIT_TESTING_ADMIN_TEST_HARNESS_H_
