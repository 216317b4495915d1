// The Farm page: every filter host of the farm with the version it runs,
// its state and its last error; and the line of a version's page that says
// how many hosts run it. Shown only with a farm configured.
#include <time.h>

#include <cstdio>

#include "admin/admin_application.h"
#include "admin/page_parts.h"
#include "base/text_functions.h"
#include "edit/farm_view.h"
#include "edit/messages.h"
#include "edit/shown_text.h"
#include "request/output.h"

namespace corvane {

namespace {

void WriteEscapedCell(const std::string& text) {
  WriteText("<td>");
  WriteShown(text.c_str());
  WriteText("</td>");
}

}  // namespace

void AdminApplication::ShowFarmPage() {
  WriteSectionTitle("Farm:");
  const FarmView view = ReadFarmView(session_.GivenSettings());
  if (view.outcome != FarmView::Outcome::kRead) {
    WriteFormat("<p>%s</p>\n", FarmViewMessage(view));
    return;
  }
  const std::size_t count = view.hosts.size();
  if (view.holds == FarmView::Holds::kVersion) {
    WriteFormat("<p>The farm is at version %lld; %zu host%s.</p>\n", view.version, count,
                count == 1 ? "" : "s");
  } else {
    WriteText("<p>");
    WriteShown(FarmHoldsMessage(view));
    WriteFormat(" %zu host%s.</p>\n", count, count == 1 ? "" : "s");
  }
  WriteText("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">\n");
  WriteText(
      "<tr><th>Host</th><th>Version</th><th>State</th><th>Last seen</th><th>Last "
      "error</th></tr>\n");
  for (const FarmHostView& host : view.hosts) {
    WriteText("<tr>");
    WriteEscapedCell(host.name);
    WriteFormat("<td>%lld</td>", host.version);
    WriteEscapedCell(host.state);
    const time_t when = static_cast<time_t>(host.lastSeen);
    tm parts;
    char seen[64] = "";
    if (gmtime_r(&when, &parts) != nullptr) {
      strftime(seen, sizeof seen, "%Y-%m-%d %H:%M:%S UTC", &parts);
    }
    WriteFormat("<td>%s</td>", seen);
    WriteEscapedCell(host.error);
    WriteText("</tr>\n");
  }
  WriteText("</table>\n");
}

void AdminApplication::WriteHostsRunning(long long number) {
  if (!FarmConfigured(session_.GivenSettings())) return;
  const FarmView view = ReadFarmView(session_.GivenSettings());
  if (view.outcome != FarmView::Outcome::kRead) {
    WriteFormat("<p>%s</p>\n", FarmViewMessage(view));
    return;
  }
  const int running = view.HostsRunning(number);
  WriteFormat("<p>%d host%s of the farm run%s this version.</p>\n", running,
              running == 1 ? "" : "s", running == 1 ? "s" : "");
}

}  // namespace corvane
