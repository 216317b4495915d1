// The agent's metrics as a file in Prometheus's text format, for
// node-exporter's textfile collector: written beside its place and renamed
// over it, so the collector never reads half a file.
#ifndef CORVANE_SYNC_AGENT_METRICS_H_
#define CORVANE_SYNC_AGENT_METRICS_H_

#include <string>

#include "sync/agent_log.h"

namespace corvane {

// The text of the metrics of `events`, for farm `farm` and host `host`.
std::string FormatAgentMetrics(const AgentEvents& events, const std::string& farm,
                               const std::string& host);

// Writes `text` to `path` through a file beside it; false with `*problem`.
bool ReplaceMetricsFile(const std::string& path, const std::string& text, std::string* problem);

}  // namespace corvane

#endif  // CORVANE_SYNC_AGENT_METRICS_H_
