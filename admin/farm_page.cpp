// The Farm page: where the farm's version stands in its waves, the buttons
// that promote or abort it, and every filter host of the farm with the
// version it runs, its state and its last error; and the line of a
// version's page that says how many hosts run it. Shown only with a farm
// configured.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "admin/admin_application.h"
#include "admin/page_parts.h"
#include "base/text_functions.h"
#include "edit/farm_view.h"
#include "edit/messages.h"
#include "edit/shown_text.h"
#include "request/output.h"

namespace corvane {

namespace {

// A paragraph of the view's message. A wrong setting's message quotes the
// setting as it was written, and a refusal what etcd answered: in element
// text only '&', '<' and '>' could make markup of them, so those are
// written as entities and the message's apostrophes stay as they are.
void WriteMessageParagraph(const char* message) {
  WriteText("<p>");
  const char* run = message != nullptr ? message : "";
  for (const char* p = run; *p != '\0'; ++p) {
    const char* entity = *p == '&' ? "&amp;" : *p == '<' ? "&lt;" : *p == '>' ? "&gt;" : nullptr;
    if (entity == nullptr) continue;
    WriteTextPart(run, static_cast<std::size_t>(p - run));
    WriteText(entity);
    run = p + 1;
  }
  WriteText(run);
  WriteText("</p>\n");
}

void WriteEscapedCell(const std::string& text) {
  WriteText("<td>");
  WriteShown(text.c_str());
  WriteText("</td>");
}

// Seconds since the epoch as the page shows a time.
std::string PageTime(long long seconds) {
  const time_t when = static_cast<time_t>(seconds);
  tm parts;
  char text[64] = "";
  if (gmtime_r(&when, &parts) != nullptr) {
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
  }
  return text;
}

// One wave's counts, as the picture's text alternative and its labels say
// them.
std::string WaveWords(const WaveProgress& wave) {
  const int waiting = wave.hosts - wave.applied - wave.failed;
  char text[160];
  std::snprintf(text, sizeof text, "wave %d: %d host%s, %d applied, %d failed, %d wait%s",
                wave.wave, wave.hosts, wave.hosts == 1 ? "" : "s", wave.applied, wave.failed,
                waiting > 0 ? waiting : 0, waiting == 1 ? "s" : "");
  return text;
}

// Only numbers go into the picture: its label is written unescaped.
void WriteRolloutPicture(const Rollout& rollout) {
  constexpr int kBarWidth = 300;
  constexpr int kRowHeight = 24;
  const int height = kRowHeight * static_cast<int>(rollout.waves.size());
  std::string label = "Rollout of version " + std::to_string(rollout.version) + ": ";
  for (std::size_t i = 0; i < rollout.waves.size(); ++i) {
    label += (i > 0 ? "; " : "") + WaveWords(rollout.waves[i]);
  }
  WriteFormat("<svg role=\"img\" aria-label=\"%s\" width=\"%d\" height=\"%d\">\n", label.c_str(),
              kBarWidth + 320, height);
  int y = 0;
  for (const WaveProgress& wave : rollout.waves) {
    const int hosts = wave.hosts > 0 ? wave.hosts : 1;
    // Counts beyond the wave's hosts never draw past the bar.
    const int applied = std::min(std::max(wave.applied, 0), hosts) * kBarWidth / hosts;
    const int failed = std::min(std::max(wave.failed, 0) * kBarWidth / hosts, kBarWidth - applied);
    WriteFormat("<rect x=\"0\" y=\"%d\" width=\"%d\" height=\"18\" fill=\"#d9d9d9\"/>", y + 2,
                kBarWidth);
    WriteFormat("<rect x=\"0\" y=\"%d\" width=\"%d\" height=\"18\" fill=\"#2e7d32\"/>", y + 2,
                applied);
    WriteFormat("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"18\" fill=\"#c62828\"/>", applied,
                y + 2, failed);
    WriteFormat("<text x=\"%d\" y=\"%d\" fill=\"#000000\">%s</text>\n", kBarWidth + 8, y + 16,
                WaveWords(wave).c_str());
    y += kRowHeight;
  }
  WriteText("</svg>\n");
}

}  // namespace

void WriteRolloutState(const Rollout& rollout) {
  WriteFormat("<p>Rollout of version %lld: %s since %s.", rollout.version,
              RolloutStateText(rollout.state), PageTime(rollout.since).c_str());
  if (!rollout.reason.empty()) {
    WriteText(" ");
    WriteShown(rollout.reason.c_str());
  }
  WriteText("</p>\n");
  if (!rollout.waves.empty()) WriteRolloutPicture(rollout);
}

void AdminApplication::WriteRollout(const FarmView& view) {
  if (!view.hasRollout) return;
  const Rollout& rollout = view.rollout;
  WriteRolloutState(rollout);
  const bool outside = OpenOutsideRole(session_.Who().MayAdminister(), kMsgMayNotRollout);
  WriteText("<form method=\"POST\" action=\"");
  WriteActionLink("DoFarmPromote");
  WriteFormat(
      "\">\n  <p><input type=\"submit\" name=\"B1\" value=\"Promote version %lld to every wave "
      "now\"></p>\n</form>\n",
      rollout.version);
  WriteText("<form method=\"POST\" action=\"");
  WriteActionLink("DoFarmAbort");
  WriteFormat(
      "\">\n  <p><input type=\"submit\" name=\"B1\" value=\"Abort version %lld: publish the "
      "version before it again\"></p>\n</form>\n",
      rollout.version);
  CloseOutsideRole(outside);
}

void AdminApplication::DoFarmPromote() {
  long long promoted = 0;
  if (!TakeResult(session_.PromoteRollout(ActionName(), &promoted))) return;
  char message[256];
  std::snprintf(message, sizeof message, kMsgPromoted, promoted);
  SetStatus(message);
}

void AdminApplication::DoFarmAbort() {
  long long aborted = 0;
  long long restored = 0;
  if (!TakeResult(session_.AbortRollout(ActionName(), &aborted, &restored))) return;
  char message[256];
  std::snprintf(message, sizeof message, kMsgAborted, aborted, restored,
                session_.Outcome().version);
  SetStatus(message);
}

void AdminApplication::ShowFarmPage() {
  WriteSectionTitle("Farm:");
  const FarmView view = ReadFarmView(session_.GivenSettings());
  if (view.outcome != FarmView::Outcome::kRead) {
    WriteMessageParagraph(FarmViewMessage(view));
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
  WriteRollout(view);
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
    WriteMessageParagraph(FarmViewMessage(view));
    return;
  }
  const int running = view.HostsRunning(number);
  WriteFormat("<p>%d host%s of the farm run%s this version.</p>\n", running,
              running == 1 ? "" : "s", running == 1 ? "s" : "");
}

}  // namespace corvane
