// A lab's shared history on a PostgreSQL server: which one this program
// uses, the station it speaks for, and how a station's runs get there.
// Every run is kept in the station's own history first; pushing sends what
// is still waiting, and the server keeps each run's id once, so a push cut
// at any moment and made again loses nothing and doubles nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "history/history.h"

struct RunOptions;

// A libpq connection URI: postgresql://... or postgres://...
bool IsLabHistoryUrl(const std::string& text);

// The URL with any password in it as *** (for every text Velmo shows or
// keeps): postgresql://lab:***@host/velmo, ...?password=***.
std::string ShownUrl(const std::string& url);

// Empty when url is a lab history's URL (postgresql://... or
// postgres://..., no spaces, sound % escapes, name=value settings, numeric
// ports); otherwise why it is none, in one sentence.
std::string LabUrlProblem(const std::string& url);

bool UrlHasPassword(const std::string& url);
// The URL with its password (user:PASSWORD@, ?password=...) taken out, as
// the window's settings file keeps it (ShownUrl shows it as *** instead).
std::string UrlWithoutPassword(const std::string& url);

// The lab's URL in force: --history, else VELMO_HISTORY; empty for none.
std::string ChosenLabUrl(const RunOptions& options);

// The station's name: VELMO_STATION, else this computer's name.
std::string StationName();

// What a push did: how many runs went, how many still wait, and when it
// stopped short, why.
struct LabPush {
  int64_t pushed = 0;
  int64_t waiting = 0;
  HistoryFailure failure = HistoryFailure::kNone;
  std::string error;  // empty when every run went
};

// Sends the runs of the local history at localPath that the lab's history at
// url does not hold yet (all: every local run, whatever was sent before),
// oldest first, in batches, each marked sent once the server has it. Waits
// for the server no longer than timeoutMs at a time, and stops soon after
// *stop turns true. Any thread; no window.
LabPush PushPendingRuns(const std::string& localPath, const std::string& url, bool all,
                        const std::atomic<bool>* stop, int timeoutMs);

// What doctor tells of the lab's history, without secrets.
struct LabStatus {
  bool answers = false;
  int schemaVersion = 0;  // 0: none yet
  std::string error;
  HistoryFailure failure = HistoryFailure::kNone;
};
LabStatus LabHistoryStatus(const std::string& url, int timeoutMs);

// How many local runs wait for the lab's history; -1 when not known.
int64_t WaitingRunCount(const std::string& localPath);
