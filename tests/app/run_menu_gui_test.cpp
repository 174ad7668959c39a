// The Run menu: its choices kept between launches (a damaged file set aside,
// what is no settings file left alone), and a spindle run by itself under a
// real display: every blank disc of the feeder started when identified,
// its verdict on the status line, ejected when done, the next one taken.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/lab_history_dlg.h"
#include "app/lab_settings.h"
#include "app/run_choices.h"
#include "app/scan_dlg.h"
#include "app/window_capture.h"
#include "console/scan_verdict.h"
#include "console/spindle_tally.h"
#include "history/history.h"
#include "history/lab_history.h"
#include "res/resource_ids.h"
#include "simulator/sim_drive.h"
#include "tests/app/window_test.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

class RunMenuTest : public WindowTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home.empty());
    const char* old = std::getenv("XDG_CONFIG_HOME");
    saved = old != nullptr ? old : "";
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  }
  void TearDown() override {
    WindowTest::TearDown();
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  }
  void Menu(int id, bool checked) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetInt(checked ? 1 : 0);
    m_dialog->GetEventHandler()->ProcessEvent(event);
  }

  static std::vector<HistoryEntry> KeptRuns() {
    CHistory history;
    std::string error, notice;
    std::vector<HistoryEntry> entries;
    if (history.Open(DefaultHistoryPath(), &error, &notice))
      history.List(HistoryFilter{}, &entries, &error);
    return entries;
  }

  ScratchFolder scratch{"velmo-config"};
  const std::string home = scratch.Path();
  std::string saved;
};

TEST_F(RunMenuTest, ChoicesAreKeptAndADamagedFileIsSetAside) {
  const std::string path = RunChoicesPath();
  EXPECT_EQ(path, home + "/velmo/velmo.conf");
  std::string message;
  EXPECT_EQ(LoadRunChoices(path, &message), RunChoices{}) << "no file: the defaults";
  EXPECT_TRUE(message.empty());

  const RunChoices chosen{true, true, "/tmp/reports of = the spindle"};
  std::string error;
  ASSERT_TRUE(SaveRunChoices(path, chosen, &error)) << error;
  EXPECT_EQ(LoadRunChoices(path, &message), chosen);
  EXPECT_TRUE(message.empty());

  for (const char* damage : {"\x01\x02garbage without a key\n", "[Run\nStartOnBlankDisc=1\n",
                             "[Run]\nStartOnBlankDisc=maybe\n"}) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << damage;
    EXPECT_EQ(LoadRunChoices(path, &message), RunChoices{}) << damage;
    EXPECT_NE(message.find("was damaged"), std::string::npos) << damage;
    EXPECT_FALSE(fs::exists(path)) << damage;
    ASSERT_TRUE(fs::exists(path + ".damaged")) << damage;
    std::ifstream aside(path + ".damaged", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), damage);
  }
}

// What is not a settings file (a FIFO, a device, a folder, a file far too
// large) is not read, not moved and not written: the defaults, and why.
TEST_F(RunMenuTest, WhatIsNoSettingsFileIsLeftAlone) {
  const std::string path = RunChoicesPath();
  fs::create_directories(home + "/velmo");
  const struct {
    std::function<void()> make;
    const char* says;
  } cases[] = {
      {[&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, ": is a FIFO, not a file"},
      {[&] { fs::create_symlink("/dev/zero", path); }, ": is a character device, not a file"},
      {[&] { fs::create_directory(path); }, ": is a folder, not a file"},
      {[&] {
         std::ofstream(path) << "[Run]\nStartOnBlankDisc=1\n"
                             << std::string(kRunChoicesMaxBytes, '#') << "\n";
       },
       ": too large ("},
  };
  for (const auto& c : cases) {
    fs::remove_all(path);
    c.make();
    const auto status = fs::symlink_status(path);
    std::string message;
    EXPECT_EQ(LoadRunChoices(path, &message), RunChoices{}) << c.says;
    EXPECT_EQ(message.find("The settings file " + path + c.says), 0u) << message;
    EXPECT_NE(message.find("it was left as it is and the Run menu starts from its defaults."),
              std::string::npos)
        << message;
    EXPECT_EQ(fs::symlink_status(path).type(), status.type()) << c.says;
    EXPECT_FALSE(fs::exists(path + ".damaged")) << c.says;
    std::string error;
    if (status.type() != fs::file_type::regular) {
      EXPECT_FALSE(SaveRunChoices(path, RunChoices{true, false, ""}, &error)) << c.says;
      EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    }
  }
}

// A FIFO in velmo.conf's place: the window still comes up, says why once, and
// a choice made in the menu does not wait for a reader.
TEST_F(RunMenuTest, AFifoForSettingsNeitherHoldsTheWindowNorAChoice) {
  fs::create_directories(home + "/velmo");
  ASSERT_EQ(mkfifo(RunChoicesPath().c_str(), 0600), 0);
  Open("empty", 0);
  ASSERT_EQ(m_seen.messages.size(), 1u);
  EXPECT_NE(m_seen.messages[0].find("is a FIFO, not a file"), std::string::npos)
      << m_seen.messages[0];
  EXPECT_EQ(m_dialog->Choices(), RunChoices{});
  wxMenuBar* bar = m_dialog->GetMenuBar();
  wxMenu* menu = bar->GetMenu(static_cast<size_t>(bar->FindMenu("Run")));
  Menu(menu->FindItemByPosition(1)->GetId(), true);
  ASSERT_EQ(m_seen.messages.size(), 2u);
  EXPECT_NE(m_seen.messages[1].find("could not be kept"), std::string::npos) << m_seen.messages[1];
  EXPECT_EQ(fs::symlink_status(RunChoicesPath()).type(), fs::file_type::fifo);
}

// The window says so when it starts from a damaged file, and a choice made
// in the menu is there at the next launch.
TEST_F(RunMenuTest, TheMenuPersistsItsChoices) {
  fs::create_directories(home + "/velmo");
  std::ofstream(home + "/velmo/velmo.conf") << "not a settings file\n";
  Open("empty", 0);
  ASSERT_EQ(m_seen.messages.size(), 1u);
  EXPECT_NE(m_seen.messages[0].find("was damaged"), std::string::npos);
  wxMenuBar* bar = m_dialog->GetMenuBar();
  const int run = bar->FindMenu("Run");
  ASSERT_NE(run, wxNOT_FOUND);
  wxMenu* menu = bar->GetMenu(static_cast<size_t>(run));
  ASSERT_EQ(menu->GetMenuItemCount(), 8u);
  EXPECT_EQ(menu->FindItemByPosition(0)->GetItemLabelText(), "Start when a blank disc is inserted");
  EXPECT_EQ(menu->FindItemByPosition(1)->GetItemLabelText(), "Eject when done");
  EXPECT_EQ(menu->FindItemByPosition(2)->GetItemLabelText().utf8_string(),
            "Save a report of every run to…");
  EXPECT_TRUE(menu->FindItemByPosition(3)->IsSeparator());
  EXPECT_EQ(menu->FindItemByPosition(4)->GetItemLabelText().utf8_string(), "Lab History…");
  EXPECT_EQ(menu->FindItemByPosition(6)->GetItemLabelText().utf8_string(),
            "Scan a Part of the Disc…");
  EXPECT_EQ(menu->FindItemByPosition(7)->GetItemLabelText().utf8_string(), "Resume the Last Run");

  m_seen.reportFolder = [](std::string* folder) {
    *folder = "/srv/reports";
    return true;
  };
  Menu(menu->FindItemByPosition(0)->GetId(), true);
  Menu(menu->FindItemByPosition(2)->GetId(), true);
  EXPECT_EQ(m_dialog->Choices(), (RunChoices{true, false, "/srv/reports"}));
  m_dialog->Close(true);
  for (int i = 0; i < 5; ++i) Pump();
  m_dialog = nullptr;

  Open("empty", 0);
  EXPECT_EQ(m_dialog->Choices(), (RunChoices{true, false, "/srv/reports"}));
  menu =
      m_dialog->GetMenuBar()->GetMenu(static_cast<size_t>(m_dialog->GetMenuBar()->FindMenu("Run")));
  EXPECT_TRUE(menu->FindItemByPosition(0)->IsChecked());
  EXPECT_FALSE(menu->FindItemByPosition(1)->IsChecked());
  EXPECT_TRUE(menu->FindItemByPosition(2)->IsChecked());
}

// Run, Resume the Last Run after a drive time-out: the run goes on from the
// sample that failed, the log and the record hold both parts as one run, and
// the history keeps both, the second pointing at the first. A run that
// ended with its verdict does not go on.
TEST_F(RunMenuTest, ResumeTheLastRunGoesOnAfterATimeOut) {
  Open("timeout", 0);
  ASSERT_TRUE(WaitFor([&] { return Enabled(IDC_START); }, 10000));
  Click(IDC_START);
  ASSERT_TRUE(WaitFor(
      [&] {
        return m_dialog->LastRunRecord() &&
               m_dialog->LastRunRecord()->outcome == RunOutcome::kTimedOut && Enabled(IDC_START);
      },
      20000));
  const ScanRecord first = *m_dialog->LastRunRecord();
  ASSERT_EQ(first.samples.size(), 9u);
  wxMenuBar* bar = m_dialog->GetMenuBar();
  wxMenu* menu = bar->GetMenu(static_cast<size_t>(bar->FindMenu("Run")));
  // Until the worker has ended, the menu says a run is going and starts none.
  ASSERT_TRUE(WaitFor(
      [&] {
        const size_t said = m_seen.messages.size();
        Menu(menu->FindItemByPosition(7)->GetId(), false);
        return m_seen.messages.size() == said;
      },
      10000));
  ASSERT_TRUE(WaitForOkRun(20000));
  const ScanRecord second = *m_dialog->LastRunRecord();
  EXPECT_EQ(second.samples.size(), 58u);
  ASSERT_TRUE(second.resumed.has_value());
  EXPECT_EQ(second.resumed->runId, first.runId);
  EXPECT_EQ(second.resumed->firstLba, second.samples[9].lba);
  for (size_t i = 0; i < first.samples.size(); ++i) EXPECT_EQ(second.samples[i], first.samples[i]);
  std::ifstream log(kLogFileName, std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(log), {});
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 59);
  const std::vector<HistoryEntry> kept = KeptRuns();
  ASSERT_GE(kept.size(), 2u);
  EXPECT_EQ(kept[0].density, "normal, resumed");

  // Once the worker has ended, a run that ended with its verdict does not go on.
  EXPECT_TRUE(WaitFor(
      [&] {
        Menu(menu->FindItemByPosition(7)->GetId(), false);
        return m_seen.messages.back().find("Only a scan that a fault or a stop ended goes on") !=
               std::string::npos;
      },
      10000));
  EXPECT_EQ(KeptRuns().size(), kept.size());
}

// Autostart and eject over the feeder with nobody at the window: the title
// says so from the start and names the report folder, as the Run menu does;
// good, marginal and bad DVD+R and the DVD+R DL each run by itself, its
// verdict on the status line (no box to close), ejected at once, the next
// one taken; the DVD-ROM between them is ejected, counted as skipped and
// kept as a skipped entry. The
// title keeps the tally and the last disc. With the first disc's run
// failing, the spindle goes on just the same.
TEST_F(RunMenuTest, TheFeederRunsByItselfWithNobodyThere) {
  const std::string ok = VerdictText(ScanVerdict::kOk);
  const std::string notRecommended = VerdictText(ScanVerdict::kNotRecommended);
  struct Spindle {
    const char* scenario;
    std::vector<std::string> verdicts;
    SpindleTally tally;
  };
  const Spindle spindles[] = {
      {"feeder", {ok, notRecommended, notRecommended, ok}, {5, 2, 2, 0, 1, 0}},
      // The first run ended at its failing sample, said in red, no verdict.
      {"feeder-fault", {notRecommended, notRecommended, ok}, {5, 1, 2, 1, 1, 0}},
  };
  for (const Spindle& spindle : spindles) {
    const std::string scenario = spindle.scenario;
    SCOPED_TRACE(scenario);
    const std::string reports = home + "/reports-" + scenario;
    fs::create_directory(reports);
    std::string error;
    ASSERT_TRUE(SaveRunChoices(RunChoicesPath(), RunChoices{true, true, reports}, &error)) << error;
    const size_t keptBefore = KeptRuns().size();
    std::vector<std::string> statuses;
    m_seen.statusShown = [&](const std::string& text) { statuses.push_back(text); };
    Open(scenario, 10);
    const std::string unattended = "unattended: reports to " + reports;
    EXPECT_NE(m_dialog->GetTitle().utf8_string().find(unattended), std::string::npos)
        << "said from the start: " << m_dialog->GetTitle();
    wxMenuItem* reportItem = m_dialog->GetMenuBar()->FindItem(
        m_dialog->GetMenuBar()
            ->GetMenu(static_cast<size_t>(m_dialog->GetMenuBar()->FindMenu("Run")))
            ->FindItemByPosition(2)
            ->GetId());
    EXPECT_NE(reportItem->GetItemLabelText().utf8_string().find(reports), std::string::npos);
    CSimDrive& drive = SimDrive(0);
    ASSERT_TRUE(
        WaitFor([&] { return m_dialog->Spindle().seen == 5 && !m_dialog->Scanning(); }, 90000))
        << "stuck at " << drive.DiscName() << ": " << Status();
    ASSERT_TRUE(WaitFor([&] { return drive.OpcodeCount(0x1B) == 5u; }, 5000))
        << "every disc ejected, the DVD-ROM too";
    EXPECT_TRUE(m_seen.messages.empty()) << "a box waited for a person: " << m_seen.messages[0];
    // Each run said its ending on the status line, in the feeder's order.
    const size_t started = static_cast<size_t>(
        std::count(statuses.begin(), statuses.end(), std::string(kStartedByItself)));
    EXPECT_EQ(started, 4u);
    std::vector<std::string> verdicts;
    for (const std::string& text : statuses) {
      if (text == ok || text == notRecommended) verdicts.push_back(text);
    }
    EXPECT_EQ(verdicts, spindle.verdicts);
    const std::string title = m_dialog->GetTitle().utf8_string();
    EXPECT_NE(title.find(unattended), std::string::npos) << title;
    // The last disc and the tally stay in view under the window.
    wxStatusBar* bar = m_dialog->GetStatusBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->IsShown());
    EXPECT_EQ(bar->GetStatusText(1).utf8_string(), "Last: ok (STRATA, 8X)");
    EXPECT_EQ(bar->GetStatusText(0).utf8_string(),
              scenario == "feeder" ? "5 discs: 2 ok, 2 not recommended, 1 skipped"
                                   : "5 discs: 1 ok, 2 not recommended, 1 failed, 1 skipped");
    EXPECT_EQ(SpindleTallyText(m_dialog->Spindle()), SpindleTallyText(spindle.tally));
    EXPECT_GE(m_dialog->GetClientSize().y, m_dialog->Layout().ClientSize().y)
        << "the bar takes none of the panel";
    // Kept, one entry a disc in the feeder's order: the DVD-ROM as skipped
    // with why, without readings; reported, one a run.
    const std::vector<HistoryEntry> kept = KeptRuns();
    ASSERT_EQ(kept.size(), keptBefore + 5);
    std::vector<RunOutcome> outcomes;
    for (size_t i = 5; i-- > 0;) outcomes.push_back(kept[i].outcome);
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), RunOutcome::kSkipped), 1);
    EXPECT_EQ(outcomes[3], RunOutcome::kSkipped);
    EXPECT_EQ(kept[1].discType, "DVD-ROM");
    EXPECT_FALSE(kept[1].maxTe || kept[1].maxFe);
    EXPECT_EQ(kept[1].drive, kept[0].drive);
    CHistory history;
    ScanRecord entry;
    std::string notice;
    ASSERT_TRUE(history.Open(DefaultHistoryPath(), &error, &notice) &&
                history.Load(kept[1].id, &entry, &error))
        << error;
    EXPECT_EQ(entry.skippedBecause, "the test does not take this type of disc");
    EXPECT_TRUE(entry.samples.empty());
    size_t pdfs = 0;
    for (const auto& entry : fs::directory_iterator(reports)) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(name.rfind("velmo-", 0), 0u) << name;
      EXPECT_EQ(entry.path().extension(), ".pdf") << name;
      std::ifstream file(entry.path(), std::ios::binary);
      std::string head(5, '\0');
      file.read(head.data(), 5);
      EXPECT_EQ(head, "%PDF-") << name;
      ++pdfs;
    }
    EXPECT_EQ(pdfs, 4u);
    m_seen.statusShown = nullptr;
    m_dialog->Close(true);
    for (int i = 0; i < 5; ++i) Pump();
    m_dialog = nullptr;
  }
}

// Without "Eject when done" a disc the run cannot take stays, and the
// status says why nothing starts.
TEST_F(RunMenuTest, AnUntestableDiscWaitsSayingWhyWithoutEject) {
  std::string error;
  ASSERT_TRUE(SaveRunChoices(RunChoicesPath(), RunChoices{true, false, ""}, &error)) << error;
  Open("dvd-rom", 10);
  ASSERT_TRUE(WaitFor([&] { return m_dialog->Spindle().skipped == 1; })) << Status();
  EXPECT_NE(Status().find("Waiting: take the disc out (Eject when done is off)."),
            std::string::npos)
      << Status();
  EXPECT_EQ(SimDrive(0).OpcodeCount(0x1B), 0u);
  EXPECT_FALSE(m_dialog->Scanning());
}

// A run a person starts keeps the original's verdict box, autostart or not.
TEST_F(RunMenuTest, APersonsRunKeepsItsVerdictBox) {
  std::string error;
  ASSERT_TRUE(SaveRunChoices(RunChoicesPath(), RunChoices{true, false, ""}, &error)) << error;
  Open("dvd+r-good", 0);
  ASSERT_TRUE(WaitFor(
      [&] {
        return m_dialog->ScanWorker() != nullptr && m_dialog->ScanWorker()->Finished() &&
               Enabled(IDC_START);
      },
      20000));
  EXPECT_TRUE(m_seen.messages.empty()) << "the disc's own run asked nobody";
  Click(IDC_START);
  ASSERT_TRUE(WaitFor([&] { return !m_seen.messages.empty(); }, 20000)) << Status();
  EXPECT_EQ(m_seen.messages[0], VerdictText(ScanVerdict::kOk));
}

// Ticking "Start when..." with a blank disc already identified starts it,
// as if it had just been inserted; unticked, the disc waits for START.
TEST_F(RunMenuTest, TurningAutostartOnStartsTheDiscInTheTray) {
  Open("dvd+r-good", 10);
  ASSERT_TRUE(WaitStatus("Ready."));
  for (int i = 0; i < 5; ++i) {
    Pump();
    wxMilliSleep(120);
  }
  EXPECT_FALSE(m_dialog->Scanning()) << "autostart is off";
  wxMenuBar* bar = m_dialog->GetMenuBar();
  wxMenu* menu = bar->GetMenu(static_cast<size_t>(bar->FindMenu("Run")));
  const int autostart = menu->FindItemByPosition(0)->GetId();
  menu->Check(autostart, true);
  Menu(autostart, true);
  ASSERT_TRUE(WaitStatus(kStartedByItself));
  ASSERT_TRUE(WaitStatus(VerdictText(ScanVerdict::kOk), 20000));
  EXPECT_TRUE(m_seen.messages.empty());
  EXPECT_TRUE(WaitFor([&] { return Enabled(IDC_START) && !Enabled(IDC_STOP); }));
  // The window as it was left, for a person to look at.
  SaveScreenshot(m_dialog, "autostart-verdict");
  // Off and on again while a run's disc is out: nothing to start.
  Menu(autostart, false);
  SimDrive(0).Eject();
  ASSERT_TRUE(WaitStatus("Please insert blank disc..."));
  Menu(autostart, true);
  EXPECT_EQ(Status(), "Please insert blank disc...");
  EXPECT_FALSE(m_dialog->Scanning());
}

// What the window takes for a lab history's URL, and why it refuses the
// rest; a password is kept in neither the settings file nor what is shown.
TEST(LabSettings, UrlsAreCheckedAndPasswordsNeverKept) {
  const struct {
    const char* url;
    const char* problem;  // part of the reason; "" for a URL taken
  } urls[] = {
      {"postgresql:///velmo?host=/tmp/lab%20dir/run&user=velmo_station", ""},
      {"postgres://station1@lab.example:5433/velmo?sslmode=require", ""},
      {"postgresql://[::1]:5432,db2:5433/velmo", ""},
      {"mysql://lab/velmo", "starts with postgresql:// or postgres://"},
      {"/home/lab/history.sqlite", "starts with postgresql://"},
      {"postgresql://lab/velmo db", "no spaces"},
      {"postgresql://lab/velmo\n", "no spaces or control characters"},
      {"postgresql://lab/velmo?host", "name=value"},
      {"postgresql://lab/velmo?=x", "name=value"},
      {"postgresql://lab:54x/velmo", "not '54x'"},
      {"postgresql://lab:99999/velmo", "up to 65535"},
      {"postgresql://lab/vel%zzmo", "two hexadecimal digits"},
      {"postgresql://lab/velmo%00", "never %00"},
  };
  for (const auto& u : urls) {
    const std::string problem = LabUrlProblem(u.url);
    if (u.problem[0] == '\0') {
      EXPECT_EQ(problem, "") << u.url;
    } else {
      EXPECT_NE(problem.find(u.problem), std::string::npos) << u.url << ": " << problem;
    }
  }

  const struct {
    const char* url;
    const char* kept;
    const char* shown;
  } secrets[] = {
      {"postgresql://station1:s3cr%40t@lab/velmo", "postgresql://station1@lab/velmo",
       "postgresql://station1:***@lab/velmo"},
      {"postgres://u:p@/velmo?host=/run/pg&password=x&sslmode=require",
       "postgres://u@/velmo?host=/run/pg&sslmode=require",
       "postgres://u:***@/velmo?host=/run/pg&password=***&sslmode=require"},
      {"postgresql:///velmo?password=only", "postgresql:///velmo",
       "postgresql:///velmo?password=***"},
      {"postgresql://u:p@ss@lab/velmo", "postgresql://u@lab/velmo", "postgresql://u:***@lab/velmo"},
      {"postgresql://u@lab/velmo", "postgresql://u@lab/velmo", "postgresql://u@lab/velmo"},
  };
  for (const auto& s : secrets) {
    EXPECT_EQ(UrlWithoutPassword(s.url), s.kept) << s.url;
    EXPECT_EQ(ShownUrl(s.url), s.shown) << s.url;
    EXPECT_EQ(UrlHasPassword(s.url), std::string(s.url) != s.kept) << s.url;
  }
}

// The settings file's history= line: the URL as given (nothing of it read
// as a variable), its password left out.
TEST_F(RunMenuTest, TheSettingsFileKeepsTheLabHistoryWithoutItsPassword) {
  const std::string path = RunChoicesPath();
  std::string error, message;
  RunChoices chosen{false, true, "", "postgresql:///velmo?host=/srv/$HOME/run&user=velmo_station"};
  ASSERT_TRUE(SaveRunChoices(path, chosen, &error)) << error;
  EXPECT_EQ(LoadRunChoices(path, &message), chosen);
  std::ifstream first(path);
  const std::string text = "\n" + std::string(std::istreambuf_iterator<char>(first), {});
  EXPECT_NE(text.find("\nhistory=postgresql:///velmo?host=/srv/$HOME/run&user=velmo_station\n"),
            std::string::npos)
      << text;

  chosen.historyUrl = "postgresql://station1:hunter2@lab/velmo?password=hunter2";
  ASSERT_TRUE(SaveRunChoices(path, chosen, &error)) << error;
  std::ifstream second(path);
  const std::string secret(std::istreambuf_iterator<char>(second), {});
  EXPECT_EQ(secret.find("hunter2"), std::string::npos) << secret;
  EXPECT_EQ(LoadRunChoices(path, &message).historyUrl, "postgresql://station1@lab/velmo");
  // Nor is one written in by hand taken.
  std::ofstream(path, std::ios::trunc) << "history = postgres://u:pw@lab/velmo?password=pw \n";
  EXPECT_EQ(LoadRunChoices(path, &message).historyUrl, "postgres://u@lab/velmo");
  EXPECT_EQ(message, "");
}

// Run, Lab History…: a URL that is none is refused in the dialog with why;
// one with a password is used now, kept without it, and the user is told
// where passwords go; Clear takes it away. --history and VELMO_HISTORY come
// before the settings file.
TEST_F(RunMenuTest, LabHistoryIsSetAndClearedFromTheRunMenu) {
  const char* environment = std::getenv("VELMO_HISTORY");
  const std::string savedEnvironment = environment != nullptr ? environment : "";
  unsetenv("VELMO_HISTORY");
  Open("empty", 0);
  EXPECT_EQ(m_dialog->LabHistory().from, LabUrlFrom::kNone);
  wxMenuBar* bar = m_dialog->GetMenuBar();
  wxMenu* menu = bar->GetMenu(static_cast<size_t>(bar->FindMenu("Run")));
  const int item = menu->FindItem(wxString::FromUTF8("Lab History…"));
  ASSERT_NE(item, wxNOT_FOUND);

  const std::string secret = "postgresql://station1:hunter2@lab/velmo";
  std::vector<std::string> refusals;
  m_seen.labDialog = [&](CLabHistoryDlg& dialog) {
    EXPECT_EQ(dialog.Field()->GetValue(), "");
    for (const char* bad : {"http://lab/velmo", "postgresql://lab:x/velmo"}) {
      dialog.Field()->SetValue(bad);
      EXPECT_FALSE(dialog.Accept()) << bad;
      refusals.push_back(dialog.Problem());
    }
    // The dialog with its last refusal, for a person to look at.
    dialog.Show();
    for (int i = 0; i < 10; ++i) {
      Pump();
      wxMilliSleep(20);
    }
    if (const std::optional<WindowImage> image = CaptureWindowImage(&dialog, true)) {
      std::filesystem::create_directories(velmo_test::ArtefactDir());
      if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
      wxImage picture(image->width, image->height, const_cast<unsigned char*>(image->rgb.data()),
                      true);
      picture.SaveFile(std::string(velmo_test::ArtefactDir()) + "/lab-history-dialog.png",
                       wxBITMAP_TYPE_PNG);
    }
    dialog.Hide();
    dialog.Field()->SetValue(secret);
    return dialog.Accept();
  };
  Menu(item, false);
  ASSERT_EQ(refusals.size(), 2u);
  EXPECT_NE(refusals[0].find("starts with postgresql://"), std::string::npos) << refusals[0];
  EXPECT_NE(refusals[1].find("not 'x'"), std::string::npos) << refusals[1];
  EXPECT_EQ(m_dialog->LabHistory().url, secret) << "this session has the password";
  EXPECT_EQ(m_dialog->LabHistory().from, LabUrlFrom::kSettings);
  ASSERT_EQ(m_seen.messages.size(), 1u);
  EXPECT_NE(m_seen.messages[0].find("~/.pgpass"), std::string::npos) << m_seen.messages[0];
  std::string message;
  EXPECT_EQ(LoadRunChoices(RunChoicesPath(), &message).historyUrl,
            "postgresql://station1@lab/velmo");

  // Shown with ***; left as it is, the password stays this session's.
  m_seen.labDialog = [&](CLabHistoryDlg& dialog) {
    EXPECT_EQ(dialog.Field()->GetValue().utf8_string(), "postgresql://station1:***@lab/velmo");
    return dialog.Accept();
  };
  Menu(item, false);
  EXPECT_EQ(m_dialog->LabHistory().url, secret);

  m_seen.labDialog = [&](CLabHistoryDlg& dialog) {
    dialog.Clear();
    return dialog.Accept();
  };
  Menu(item, false);
  EXPECT_EQ(m_dialog->LabHistory().from, LabUrlFrom::kNone);
  EXPECT_EQ(LoadRunChoices(RunChoicesPath(), &message).historyUrl, "");
  std::ifstream file(RunChoicesPath());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}).find("history="),
            std::string::npos);

  // The settings', then VELMO_HISTORY, then --history.
  std::string error;
  ASSERT_TRUE(
      SaveRunChoices(RunChoicesPath(), RunChoices{false, false, "", "postgres://a/velmo"}, &error));
  EXPECT_EQ(ChooseLabHistory("", "postgres://a/velmo").from, LabUrlFrom::kSettings);
  setenv("VELMO_HISTORY", "postgres://b/velmo", 1);
  EXPECT_EQ(ChooseLabHistory("", "postgres://a/velmo").url, "postgres://b/velmo");
  EXPECT_EQ(ChooseLabHistory("postgres://c/velmo", "postgres://a/velmo").url, "postgres://c/velmo");
  // A VELMO_HISTORY that is no URL is said at the start and not used.
  setenv("VELMO_HISTORY", "lab.example", 1);
  m_dialog->Close(true);
  for (int i = 0; i < 5; ++i) Pump();
  m_dialog = nullptr;
  m_seen.messages.clear();
  Open("empty", 0);
  EXPECT_EQ(m_dialog->LabHistory().from, LabUrlFrom::kNone);
  ASSERT_EQ(m_seen.messages.size(), 1u);
  EXPECT_NE(m_seen.messages[0].find("from VELMO_HISTORY is not used"), std::string::npos)
      << m_seen.messages[0];
  if (environment != nullptr) {
    setenv("VELMO_HISTORY", savedEnvironment.c_str(), 1);
  } else {
    unsetenv("VELMO_HISTORY");
  }
}

}  // namespace
