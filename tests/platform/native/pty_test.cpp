// The real machine's terminal side, run as a user runs it: the program on a
// pseudo-terminal, with piped input or output where a test says so, SDL's
// dummy video and audio drivers standing in for the window and the card.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "pty_process.h"
#include "screen_model.h"
#include "tests/support/files.h"
#include "tests/support/tune_dir.h"
#include "virtual_display.h"

namespace {

using real_test::PtyOptions;
using real_test::PtyProcess;
using real_test::ScreenModel;

constexpr double kSelectSeconds = 10;
constexpr double kTitleSeconds = 30;  // the title sequence alone is about 5 s

// Waits for `done` to hold, reading the terminal meanwhile.
bool wait_until(PtyProcess& p, const std::function<bool()>& done) {
  return p.wait_for([&](const std::string&) { return done(); }, kSelectSeconds);
}

PtyOptions options(std::vector<std::string> args) {
  PtyOptions o;
  o.args = std::move(args);
  o.set_env = {{"SDL_VIDEODRIVER", "dummy"},
               {"SDL_AUDIODRIVER", "dummy"},
               {"TERM", "xterm"},
               {"COLORTERM", ""},
               {"MUSICDISK_TIMING", ""},
               {"NO_COLOR", ""},
               {"LC_ALL", "C.UTF-8"}};
  return o;
}

PtyOptions musicdisk() {
  return options({MUSICDISK_BINARY});
}
PtyOptions script(const char* scenario) {
  return options({MACHINE_SCRIPT_BINARY, scenario});
}

ScreenModel screen_of(const std::string& output) {
  ScreenModel model(80, 25);
  model.feed(output);
  return model;
}

// A working directory without tune files, so the program ends with its load error.
using EmptyDirectory = test_support::TempDir;

bool canonical_with_echo(const termios& t) {
  return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG);
}

// The cursor was shown again after it was last hidden, with colours reset.
void expect_cursor_restored(const std::string& output) {
  std::size_t hidden = output.rfind("\x1b[?25l");
  std::size_t shown = output.rfind("\x1b[?25h");
  ASSERT_NE(shown, std::string::npos);
  if (hidden != std::string::npos) {
    EXPECT_GT(shown, hidden);
  }
  EXPECT_NE(output.rfind("\x1b[0m"), std::string::npos);
}

bool shows_selection(const std::string& output) {
  return screen_of(output).row_text(11).find("Please Select your Sound Card:") != std::string::npos;
}

TEST(RealTerminal, EndScreenStandsAboveThePrompt) {
  PtyProcess p(script("end"));
  ASSERT_TRUE(p.started());
  EXPECT_EQ(p.wait_exit(kSelectSeconds), 0) << p.errors();
  ScreenModel screen = screen_of(p.output());
  for (int row = 0; row < 14; ++row) {
    EXPECT_EQ(screen.row_text(row), "    line " + std::to_string(row) + " ──│█") << row;
    EXPECT_EQ(screen.at(row, 4).fg, 10) << row;  // light green
  }
  for (int row = 14; row < 25; ++row) EXPECT_EQ(screen.row_text(row), "") << row;
  // The shell's prompt comes where the cursor stands: row 14, column 0.
  EXPECT_EQ(screen.cursor_row(), 14);
  EXPECT_EQ(screen.cursor_column(), 0);
  EXPECT_TRUE(screen.cursor_visible());
  EXPECT_TRUE(canonical_with_echo(p.terminal_settings()));
  expect_cursor_restored(p.output());
  EXPECT_EQ(p.errors(), "");
}

TEST(RealTerminal, SelectionReadsRawKeysAndCtrlCLeavesWith130) {
  PtyProcess p(musicdisk());
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.wait_for(shows_selection, kSelectSeconds)) << p.output() << p.errors();
  termios raw = p.terminal_settings();
  EXPECT_FALSE(raw.c_lflag & ECHO);
  EXPECT_FALSE(raw.c_lflag & ICANON);
  EXPECT_TRUE(raw.c_lflag & ISIG);
  EXPECT_FALSE(screen_of(p.output()).cursor_visible());
  p.type("x9");  // not a choice: ignored, and not echoed
  EXPECT_EQ(p.wait_exit(0.3), -1);
  EXPECT_EQ(p.output().find("x9"), std::string::npos);
  p.type("\x03");
  EXPECT_EQ(p.wait_exit(kSelectSeconds), 130);
  EXPECT_TRUE(canonical_with_echo(p.terminal_settings()));
  expect_cursor_restored(p.output());
  ScreenModel screen = screen_of(p.output());
  EXPECT_TRUE(screen.cursor_visible());
  EXPECT_EQ(screen.cursor_column(), 0);
  EXPECT_GE(screen.cursor_row(), 24);  // below the selection screen's last line
}

TEST(RealTerminal, SigtermDuringTheTitleLeavesCleanlyWith143) {
  PtyOptions o = musicdisk();
  o.set_env.push_back({"MUSICDISK_TIMING", "1"});
  PtyProcess p(o);
  ASSERT_TRUE(p.wait_for(shows_selection, kSelectSeconds));
  p.type("3");
  EXPECT_EQ(p.wait_exit(1.0), -1);  // the title sequence runs
  p.signal(SIGTERM);
  EXPECT_EQ(p.wait_exit(kSelectSeconds), 143);
  EXPECT_TRUE(canonical_with_echo(p.terminal_settings()));
  expect_cursor_restored(p.output());
  EXPECT_NE(p.errors().find("frames over"), std::string::npos) << p.errors();
}

TEST(RealTerminal, AFailureOrACrashStillRestoresTheTerminal) {
  struct Case {
    const char* scenario;
    bool crash;
  };
  for (const Case& c : {Case{"throw", false}, Case{"crash", true}}) {
    SCOPED_TRACE(c.scenario);
    PtyOptions o = script(c.scenario);
    // A sanitizer build reports the crash itself; the terminal is what counts here.
    o.set_env.push_back({"ASAN_OPTIONS", "handle_segv=1:detect_leaks=0"});
    PtyProcess p(o);
    ASSERT_TRUE(p.wait_for(shows_selection, kSelectSeconds)) << p.errors();
    int code = p.wait_exit(kSelectSeconds);
    if (c.crash) {
      EXPECT_NE(code, 0);
      EXPECT_NE(code, -1);
    } else {
      EXPECT_EQ(code, 1);
      EXPECT_NE(p.errors().find("musicdisk: something broke"), std::string::npos) << p.errors();
    }
    EXPECT_TRUE(canonical_with_echo(p.terminal_settings()));
    expect_cursor_restored(p.output());
  }
}

TEST(RealTerminal, PipedKeyChoosesTheCardAndAMissingTuneShowsTheError) {
  EmptyDirectory dir;
  EmptyDirectory elsewhere;
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string started_in;
  };
  // The tunes are looked for where the program starts, or in --dir.
  const Case cases[] = {{"in the current folder", {}, dir.path()},
                        {"in --dir", {"--dir", dir.path()}, elsewhere.path()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyOptions o = musicdisk();
    o.args.insert(o.args.end(), c.args.begin(), c.args.end());
    o.stdin_bytes = "q2";
    o.directory = c.started_in;
    PtyProcess p(o);
    EXPECT_EQ(p.wait_exit(kTitleSeconds), 36) << p.errors();
    ScreenModel screen = screen_of(p.output());
    EXPECT_EQ(screen.row_text(0), "");
    EXPECT_EQ(screen.row_text(1), "");
    EXPECT_EQ(screen.row_text(2), "Error Reading Module !");
    EXPECT_EQ(screen.cursor_row(), 3);
    EXPECT_EQ(screen.cursor_column(), 0);
    EXPECT_EQ(screen.bells(), 1);
    // Once the terminal is back: which file, where, and why.
    EXPECT_EQ(p.errors(), "musicdisk: cannot open tezo01.dat in " +
                              std::filesystem::canonical(dir.path()).string() +
                              ": No such file or directory\n");
  }
}

TEST(RealTerminal, TheCommandLineAnswersHelpVersionAndBadOptions) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out_starts;  // on the terminal
    std::string err_starts;
  };
  const Case cases[] = {
      {{"--help"}, 0, "usage: musicdisk [--dir DIR]", ""},
      {{"-h"}, 0, "usage: musicdisk [--dir DIR]", ""},
      {{"--version"}, 0, "musicdisk 1.", ""},
      {{"--bogus"}, 2, "", "musicdisk: unknown option --bogus\nusage: musicdisk [--dir DIR]"},
      {{"--card", "4"}, 2, "", "musicdisk: option --card takes 1, 2 or 3, not '4'\nusage:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = {MUSICDISK_BINARY};
    args.insert(args.end(), c.args.begin(), c.args.end());
    PtyProcess p(options(args));
    EXPECT_EQ(p.wait_exit(kSelectSeconds), c.code);
    // Nothing of the sound card screen: the program never started.
    EXPECT_TRUE(p.output().starts_with(c.out_starts)) << p.output();
    EXPECT_EQ(p.output().find('\x1b'), std::string::npos);
    if (c.err_starts.empty()) {
      EXPECT_EQ(p.errors(), "");
    } else {
      EXPECT_TRUE(p.errors().starts_with(c.err_starts)) << p.errors();
      EXPECT_EQ(p.output(), "");
    }
    EXPECT_TRUE(canonical_with_echo(p.terminal_settings()));
  }
}

// ALSA with a card that no machine has: what a user without a sound card gets,
// nine lines of ALSA's own complaints included, on every machine.
TEST(RealTerminal, NoSoundDeviceIsSaidBelowTheScreenAtOnceAndAgainAfterTheEnd) {
  mod_file::TuneDir dir;
  PtyOptions o = musicdisk();
  o.args.push_back("--card");
  o.args.push_back("2");
  o.set_env.push_back({"SDL_AUDIODRIVER", "alsa"});
  o.set_env.push_back({"ALSA_CARD", "musicdisk_no_such_card"});
  o.directory = dir.path();
  PtyProcess p(o);
  const std::string said = "musicdisk: no sound device, playing silently (";
  // The pseudo-terminal has 25 rows: the line takes the screen's last one.
  ASSERT_TRUE(p.wait_for(
      [&](const std::string& out) { return screen_of(out).row_text(24).starts_with(said); },
      kSelectSeconds))
      << p.output() << p.errors();
  ScreenModel screen = screen_of(p.output());
  EXPECT_NE(screen.row_text(11).find("Please Select your Sound Card:"), std::string::npos);
  EXPECT_EQ(p.errors(), "");  // nothing from the sound libraries while the program runs
  p.signal(SIGTERM);
  EXPECT_EQ(p.wait_exit(kTitleSeconds), 143);
  EXPECT_TRUE(p.errors().starts_with(said + "ALSA: ")) << p.errors();
  EXPECT_EQ(std::count(p.errors().begin(), p.errors().end(), '\n'), 1) << p.errors();
  EXPECT_TRUE(canonical_with_echo(p.terminal_settings()));
}

TEST(RealTerminal, InputThatEndsBeforeAChoiceEndsTheProgramWithOne) {
  struct Case {
    const char* what;
    PtyOptions options;
    std::string input;
    int code;
  };
  const Case cases[] = {
      {"no choice among the keys", musicdisk(), "abc\n", 1},
      {"no input at all", script("select"), "", 1},
      // Keys reach the BIOS buffer as they are taken, so none is lost.
      {"a choice after many other keys", script("select"), std::string(40, 'a') + "3", 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyOptions o = c.options;
    o.stdin_bytes = c.input;
    PtyProcess p(o);
    EXPECT_EQ(p.wait_exit(kSelectSeconds), c.code);
    bool said_so = p.errors().find("standard input ended") != std::string::npos;
    EXPECT_EQ(said_so, c.code == 1) << p.errors();
    EXPECT_TRUE(shows_selection(p.output()));
    expect_cursor_restored(p.output());
  }
}

TEST(RealTerminal, OutputThatIsNotATerminalIsPlainText) {
  {
    PtyOptions o = script("end");
    o.stdout_to_pipe = true;
    PtyProcess p(o);
    EXPECT_EQ(p.wait_exit(kSelectSeconds), 0);
    std::string expected;
    for (int row = 0; row < 14; ++row) expected += "    line " + std::to_string(row) + " ──│█\n";
    EXPECT_EQ(p.output(), expected);
  }
  {
    EmptyDirectory dir;
    PtyOptions o = musicdisk();
    o.stdin_bytes = "1";
    o.stdout_to_pipe = true;
    o.directory = dir.path();
    PtyProcess p(o);
    EXPECT_EQ(p.wait_exit(kTitleSeconds), 36) << p.errors();
    const std::string& out = p.output();
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    EXPECT_EQ(out.find('\a'), std::string::npos);
    EXPECT_NE(out.find("\n" + std::string(24, ' ') + "Please Select your Sound Card:\n"),
              std::string::npos)
        << out;
    const std::string ending = "\n\n\nError Reading Module !\n";
    ASSERT_GE(out.size(), ending.size());
    EXPECT_EQ(out.substr(out.size() - ending.size()), ending);
  }
}

TEST(RealTerminal, MissingDisplayIsReportedBeforeTheTerminalIsTouched) {
  // An X display number with no server behind it.
  int free_display = 60;
  while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(free_display)) ||
         std::filesystem::exists("/tmp/.X" + std::to_string(free_display) + "-lock"))
    ++free_display;
  const std::string unserved = ":" + std::to_string(free_display);
  struct Case {
    std::string display;
    std::string error;  // all of standard error
  };
  const Case cases[] = {
      {"", "musicdisk: no display for the window (neither DISPLAY nor WAYLAND_DISPLAY is set)\n"},
      {unserved, "musicdisk: cannot open display " + unserved + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display);
    PtyOptions o = musicdisk();
    o.set_env = {{"SDL_VIDEODRIVER", ""},
                 {"DISPLAY", c.display},
                 {"WAYLAND_DISPLAY", ""},
                 {"XDG_RUNTIME_DIR", ""},
                 {"SDL_AUDIODRIVER", "dummy"}};
    // SDL's failed tries leave a D-Bus allocation behind, which a leak checker
    // in a sanitizer build would add to standard error.
    const char* asan = std::getenv("ASAN_OPTIONS");
    o.set_env.push_back({"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"});
    PtyProcess p(o);
    EXPECT_EQ(p.wait_exit(kSelectSeconds), 1);
    EXPECT_EQ(p.output(), "");
    EXPECT_EQ(p.errors(), c.error);
    EXPECT_TRUE(canonical_with_echo(p.terminal_settings()));
  }
}

// Every way out below leaves the terminal's line discipline exactly as it was
// found, and the cursor shown after it was last hidden.
void expect_terminal_as_found(const PtyProcess& p) {
  termios now = p.terminal_settings();
  const termios& found = p.settings_found();
  EXPECT_EQ(now.c_iflag, found.c_iflag);
  EXPECT_EQ(now.c_oflag, found.c_oflag);
  EXPECT_EQ(now.c_lflag, found.c_lflag);
  EXPECT_EQ(now.c_cflag, found.c_cflag);
  for (int i = 0; i < NCCS; ++i) EXPECT_EQ(now.c_cc[i], found.c_cc[i]) << "c_cc[" << i << "]";
}

void expect_cursor_shown_last(const std::string& output) {
  std::size_t hidden = output.rfind("\x1b[?25l");
  std::size_t shown = output.rfind("\x1b[?25h");
  if (hidden != std::string::npos) {
    ASSERT_NE(shown, std::string::npos);
    EXPECT_GT(shown, hidden);
  }
}

bool raw_mode(const termios& t) {
  return !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO);
}

std::string signal_name(int sig) {
  const char* name = sigabbrev_np(sig);
  return name ? name : "RT" + std::to_string(sig);
}

TEST(RealTerminal, EverySignalThatEndsTheProgramRestoresTheTerminal) {
  // Ended through the program's own shutdown: the exit code is 128 + N.
  std::vector<int> ending = {SIGHUP,  SIGINT,    SIGQUIT,      SIGUSR1,   SIGUSR2, SIGALRM,
                             SIGTERM, SIGSTKFLT, SIGXCPU,      SIGVTALRM, SIGPROF, SIGIO,
                             SIGPWR,  SIGRTMIN,  SIGRTMIN + 7, SIGRTMAX};
  // A crash signal sent from outside: the terminal is put back and the signal
  // goes on to its default action (or a sanitizer's report).
  std::vector<int> crashing = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};
  struct Case {
    int sig;
    bool crash;
  };
  std::vector<Case> cases;
  for (int sig : ending) cases.push_back({sig, false});
  for (int sig : crashing) cases.push_back({sig, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(signal_name(c.sig));
    PtyOptions o = musicdisk();
    o.set_env.push_back({"ASAN_OPTIONS", "handle_segv=1:handle_abort=1"});
    PtyProcess p(o);
    ASSERT_TRUE(p.wait_for(shows_selection, kSelectSeconds)) << p.errors();
    p.signal(c.sig);
    int code = p.wait_exit(kSelectSeconds);
    if (c.crash) {
      EXPECT_NE(code, -1);
      EXPECT_NE(code, 0);
    } else {
      EXPECT_EQ(code, 128 + c.sig) << p.errors();
    }
    expect_terminal_as_found(p);
    expect_cursor_shown_last(p.output());
  }
}

TEST(RealTerminal, AStoppedProgramGivesTheTerminalBackAndTakesItAgainOnContinue) {
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(signal_name(sig));
    PtyOptions o = script("select");
    o.job_control = true;
    PtyProcess p(o);
    ASSERT_TRUE(p.wait_for(shows_selection, kSelectSeconds)) << p.errors();
    ASSERT_TRUE(raw_mode(p.terminal_settings()));
    p.signal(sig);
    ASSERT_TRUE(wait_until(p, [&] { return p.stopped(); }));
    // Stopped: the shell gets the terminal as it was (the cursor shown may
    // still be on its way through the terminal).
    expect_terminal_as_found(p);
    wait_until(p, [&] { return p.output().rfind("\x1b[?25h") != std::string::npos; });
    expect_cursor_shown_last(p.output());
    std::size_t before = p.output().size();
    p.signal(SIGCONT);
    // Running again: raw mode, and the screen drawn anew over what the shell wrote.
    ASSERT_TRUE(wait_until(p, [&] { return !p.stopped() && raw_mode(p.terminal_settings()); }));
    ASSERT_TRUE(wait_until(p, [&] {
      return p.output().find("Please Select your Sound Card:", before) != std::string::npos;
    }));
    EXPECT_NE(p.output().rfind("\x1b[?25l"), std::string::npos);
    EXPECT_GT(p.output().rfind("\x1b[?25l"), before);
    p.type("2");  // taken at once, without Enter
    EXPECT_EQ(p.wait_exit(kSelectSeconds), 12) << p.errors();
    expect_terminal_as_found(p);
    expect_cursor_shown_last(p.output());
  }
}

// What the program was started with ignored stays ignored (nohup ignores
// SIGHUP; a shell without job control starts `program &` with SIGINT and
// SIGQUIT ignored): such a signal neither ends nor stops it.
TEST(RealTerminal, SignalsIgnoredAtStartStayIgnored) {
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGTSTP, SIGTTIN}) {
    SCOPED_TRACE(signal_name(sig));
    PtyOptions o = script("select");
    o.job_control = true;  // so that a stop would really stop it
    o.ignored = {sig};
    PtyProcess p(o);
    ASSERT_TRUE(p.wait_for(shows_selection, kSelectSeconds)) << p.errors();
    p.signal(sig);
    EXPECT_EQ(p.wait_exit(0.5), -1) << p.errors();
    EXPECT_FALSE(p.stopped());
    EXPECT_TRUE(raw_mode(p.terminal_settings()));
    p.type("3");
    EXPECT_EQ(p.wait_exit(kSelectSeconds), 13) << p.errors();
    expect_terminal_as_found(p);
  }
}

// In raw mode only Ctrl+C leaves: Ctrl+\ and Ctrl+Z are keys like any other,
// and neither quits nor stops the program.
TEST(RealTerminal, CtrlBackslashAndCtrlZInRawModeNeitherQuitNorStop) {
  PtyOptions o = script("select");
  o.job_control = true;
  PtyProcess p(o);
  ASSERT_TRUE(p.wait_for(shows_selection, kSelectSeconds)) << p.errors();
  for (const char* key : {"\x1c", "\x1a"}) {
    p.type(key);
    EXPECT_EQ(p.wait_exit(0.5), -1) << p.errors();
    EXPECT_FALSE(p.stopped());
  }
  p.type("1");
  EXPECT_EQ(p.wait_exit(kSelectSeconds), 11) << p.errors();
  expect_terminal_as_found(p);
}

// Stopped, then continued in the background (`bg`): the terminal is the
// shell's, in the modes the shell set, and neither the continue nor the next
// stop there (the read that a background job may not do) touches them.
TEST(RealTerminal, AStopInTheBackgroundLeavesTheShellsTerminalAlone) {
  PtyOptions o = script("select");
  o.job_control = true;
  o.shell_takes_terminal_on_stop = true;
  PtyProcess p(o);
  ASSERT_TRUE(p.wait_for(shows_selection, kSelectSeconds)) << p.errors();
  p.signal(SIGTSTP);
  ASSERT_TRUE(wait_until(p, [&] { return p.stopped() && p.foreground_group() != p.program(); }));
  expect_terminal_as_found(p);
  // The shell's own modes, unlike both what was found and the program's raw mode.
  termios shell = p.settings_found();
  shell.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
  shell.c_cc[VERASE] = 0x08;
  shell.c_cc[VMIN] = 3;
  p.set_terminal_settings(shell);
  auto expect_shells_modes = [&](const char* when) {
    termios now = p.terminal_settings();
    EXPECT_EQ(now.c_lflag, shell.c_lflag) << when;
    EXPECT_EQ(now.c_iflag, shell.c_iflag) << when;
    EXPECT_EQ(now.c_cc[VERASE], shell.c_cc[VERASE]) << when;
    EXPECT_EQ(now.c_cc[VMIN], shell.c_cc[VMIN]) << when;
  };
  p.signal(SIGCONT);
  EXPECT_TRUE(wait_until(p, [&] { return !p.stopped(); }));
  EXPECT_EQ(p.wait_exit(0.5), -1) << p.errors();
  expect_shells_modes("continued in the background");
  p.signal(SIGTSTP);
  ASSERT_TRUE(wait_until(p, [&] { return p.stopped(); }));
  expect_shells_modes("stopped in the background");
}

// With standard input piped, whether the program has the terminal is asked of
// its output: a stop still shows the cursor for the shell, and the continue
// hides it and draws the screen again.
TEST(RealTerminal, WithPipedInputAStopStillGivesTheTerminalBack) {
  mod_file::TuneDir tunes;
  PtyOptions o = musicdisk();
  o.directory = tunes.path();
  o.job_control = true;
  o.stdin_bytes = "2";  // piped, then closed: the title plays on
  PtyProcess p(o);
  ASSERT_TRUE(wait_until(p, [&] { return p.output().rfind("\x1b[?25l") != std::string::npos; }))
      << p.errors();
  EXPECT_EQ(p.wait_exit(0.5), -1) << p.errors();
  std::size_t before = p.output().size();
  p.signal(SIGTSTP);
  ASSERT_TRUE(wait_until(p, [&] { return p.stopped(); }));
  ASSERT_TRUE(wait_until(p, [&] {
    return p.output().find("\x1b[?25h", before) != std::string::npos;
  })) << "the cursor was not shown on the stop";
  expect_cursor_shown_last(p.output());
  before = p.output().size();
  p.signal(SIGCONT);
  EXPECT_TRUE(wait_until(p, [&] {
    return p.output().find("\x1b[?25l", before) != std::string::npos;
  })) << "the cursor was not hidden again on the continue";
  p.signal(SIGTERM);
  EXPECT_EQ(p.wait_exit(kSelectSeconds), 128 + SIGTERM) << p.errors();
  expect_terminal_as_found(p);
  expect_cursor_shown_last(p.output());
}

TEST(RealTerminal, AnExitFromInsideALibraryStillRestoresTheTerminal) {
  PtyOptions o = script("exit");
  o.set_env.push_back({"ASAN_OPTIONS", "detect_leaks=0"});  // exit() skips the shutdown
  PtyProcess p(o);
  ASSERT_TRUE(p.wait_for(shows_selection, kSelectSeconds)) << p.errors();
  EXPECT_EQ(p.wait_exit(kSelectSeconds), 3);
  expect_terminal_as_found(p);
  expect_cursor_shown_last(p.output());
}

TEST(RealTerminal, ASecondSignalEndsAProgramThatCannotActOnTheFirst) {
  for (int sig : {SIGINT, SIGTERM, SIGUSR1}) {
    SCOPED_TRACE(signal_name(sig));
    PtyProcess p(script("stuck"));
    ASSERT_TRUE(p.wait_for(shows_selection, kSelectSeconds)) << p.errors();
    EXPECT_EQ(p.wait_exit(0.3), -1);  // past its last machine call
    p.signal(sig);
    EXPECT_EQ(p.wait_exit(0.3), -1);  // only noted: the program never asks
    p.signal(sig);
    // Ended by the signal itself, with the terminal put back first.
    EXPECT_EQ(p.wait_exit(kSelectSeconds), 128 + sig);
    expect_terminal_as_found(p);
    expect_cursor_shown_last(p.output());
  }
}

bool has_colour_sequence(const std::string& out) {
  for (std::size_t at = out.find("\x1b["); at != std::string::npos;
       at = out.find("\x1b[", at + 1)) {
    std::size_t end = out.find_first_not_of("0123456789;", at + 2);
    if (end != std::string::npos && out[end] == 'm') return true;
  }
  return false;
}

bool all_ascii(const std::string& out) {
  for (unsigned char c : out)
    if (c >= 0x80) return false;
  return true;
}

TEST(RealTerminal, WhatTheTerminalTakesDecidesWhatIsWritten) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    bool escapes, colours, ascii;
  };
  const Case cases[] = {
      {"a dumb terminal", {{"TERM", "dumb"}}, false, false, false},
      {"no TERM at all", {{"TERM", ""}}, false, false, false},
      {"NO_COLOR", {{"NO_COLOR", "1"}}, true, false, false},
      {"a locale that is not UTF-8", {{"LC_ALL", "C"}}, true, true, true},
      {"a colour terminal in UTF-8", {}, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmptyDirectory dir;
    PtyOptions o = musicdisk();
    o.directory = dir.path();
    for (const auto& e : c.env) o.set_env.push_back(e);
    PtyProcess p(o);
    ASSERT_TRUE(p.wait_for(
        [](const std::string& out) { return out.find("Sound Blaster Pro") != std::string::npos; },
        kSelectSeconds))
        << p.output() << p.errors();
    p.type("1");
    EXPECT_EQ(p.wait_exit(kTitleSeconds), 36) << p.errors();
    std::string out = p.output();
    std::erase(out, '\r');  // the terminal's own output processing
    EXPECT_EQ(out.find('\x1b') != std::string::npos, c.escapes);
    EXPECT_EQ(has_colour_sequence(out), c.colours);
    EXPECT_EQ(all_ascii(out), c.ascii);
    if (!c.escapes) {
      EXPECT_NE(out.find("\n" + std::string(24, ' ') + "Please Select your Sound Card:\n"),
                std::string::npos)
          << out;
      EXPECT_NE(out.find("Error Reading Module !"), std::string::npos);
    } else {
      EXPECT_EQ(screen_of(out).row_text(2), "Error Reading Module !");
    }
    if (c.ascii) {
      EXPECT_NE(out.find("+---"), std::string::npos);  // the frame in ASCII
    }
    expect_terminal_as_found(p);
  }
}

// On a real X server, where the display connection is a descriptor of its own.
PtyOptions on_display(const std::string& display, const std::string& directory) {
  PtyOptions o = musicdisk();
  o.set_env.push_back({"SDL_VIDEODRIVER", ""});
  o.set_env.push_back({"DISPLAY", display});
  o.set_env.push_back({"MUSICDISK_TIMING", "1"});  // a line on stderr once the window is up
  o.directory = directory;
  return o;
}

TEST(RealTerminal, AClosedStandardDescriptorIsNotTakenByTheDisplay) {
  if (!real_test::on_path("Xvfb")) GTEST_SKIP() << "needs Xvfb";
  real_test::VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  struct Case {
    int closed;
    int code;  // no tunes: the load error after the title, or no keyboard at all
  };
  for (const Case& c : {Case{0, 1}, Case{1, 36}, Case{2, 36}}) {
    SCOPED_TRACE("closed " + std::to_string(c.closed));
    EmptyDirectory dir;
    PtyOptions o = on_display(display.name(), dir.path());
    o.closed = {c.closed};
    PtyProcess p(o);
    ASSERT_TRUE(p.started());
    // Keys come from the terminal once it is in raw mode (entering it drops
    // what was typed before); with standard input closed, none can.
    if (c.closed != 0) {
      ASSERT_TRUE(p.wait_for([&](const std::string&) { return raw_mode(p.terminal_settings()); },
                             kSelectSeconds))
          << p.errors();
      p.type("2");
    }
    EXPECT_EQ(p.wait_exit(kTitleSeconds), c.code) << p.errors();
    if (c.closed == 0) {
      EXPECT_NE(p.errors().find("standard input ended"), std::string::npos) << p.errors();
    }
    if (c.closed == 1) {
      EXPECT_EQ(p.output(), "");  // the screen went to /dev/null, not into the X connection
    } else {
      EXPECT_NE(p.output().find("Please Select your Sound Card:"), std::string::npos);
      expect_cursor_shown_last(p.output());
    }
    expect_terminal_as_found(p);
  }
}

TEST(RealTerminal, LosingTheDisplayDuringTheMenuEndsWithOneAndTheTerminalBack) {
  if (!real_test::on_path("Xvfb") || !real_test::on_path("xdotool"))
    GTEST_SKIP() << "needs Xvfb and xdotool";
  enum class Way { kServerKilled, kClientKilled };
  for (Way way : {Way::kServerKilled, Way::kClientKilled}) {
    SCOPED_TRACE(way == Way::kServerKilled ? "X server killed" : "window's client killed");
    real_test::VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    mod_file::TuneDir tunes;
    PtyProcess p(on_display(display.name(), tunes.path()));
    ASSERT_TRUE(p.wait_for(shows_selection, kSelectSeconds)) << p.errors();
    p.type("2");
    std::string xdotool = "DISPLAY=" + display.name() + " timeout 20 xdotool ";
    // The first window can go while xdotool looks at it (it is made afresh
    // when no renderer suits it), which xdotool takes as an error: ask again.
    bool found = false;
    for (int attempt = 0; attempt < 50 && !found; ++attempt) {
      found =
          std::system(
              (xdotool + "search --sync --name 'Stardust Memories' >/dev/null 2>&1").c_str()) == 0;
      if (!found) p.wait_exit(0.2);
    }
    ASSERT_TRUE(found) << "no window\n" << p.errors();
    // The title sequence takes about 5 s; the menu follows.
    EXPECT_EQ(p.wait_exit(7), -1) << p.errors();
    if (way == Way::kServerKilled) {
      display.kill_now();
    } else {
      ASSERT_EQ(std::system((xdotool + "search --name 'Stardust Memories' windowkill").c_str()), 0);
    }
    EXPECT_EQ(p.wait_exit(kSelectSeconds), 1) << p.errors();
    EXPECT_NE(p.errors().find("musicdisk: lost the connection to the display " + display.name()),
              std::string::npos)
        << p.errors();
    expect_terminal_as_found(p);
    expect_cursor_shown_last(p.output());
  }
}

// The kit opens tune files without waiting and takes only regular files, so
// no read can stall on a pipe.
TEST(RealTerminal, ATuneFileThatIsAPipeIsRefusedAtOnce) {
  for (bool writer_holds_it : {false, true}) {
    SCOPED_TRACE(writer_holds_it ? "a writer holds it open, sending nothing" : "nobody writes");
    EmptyDirectory dir;
    std::string fifo = dir.path() + "/tezo01.dat";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int writer = writer_holds_it ? open(fifo.c_str(), O_RDWR) : -1;
    PtyOptions o = musicdisk();
    o.directory = dir.path();
    PtyProcess p(o);
    ASSERT_TRUE(p.wait_for(shows_selection, kSelectSeconds)) << p.errors();
    p.type("1");
    // The title, then the load error straight away.
    EXPECT_EQ(p.wait_exit(kTitleSeconds), 36) << p.errors();
    EXPECT_EQ(screen_of(p.output()).row_text(2), "Error Reading Module !");
    expect_terminal_as_found(p);
    expect_cursor_shown_last(p.output());
    if (writer >= 0) close(writer);
  }
}

// A terminal that goes away ends the program as SIGHUP does, also when it is
// not the program's controlling terminal and so sends it none (started
// through setsid or su -c); under nohup, and with no terminal at all, it plays on.
TEST(RealTerminal, ATerminalThatGoesAwayEndsTheProgramAsAHangUp) {
  struct Case {
    const char* name;
    bool controlling_terminal;
    bool window_open;          // the card was chosen: the title runs in the window
    std::vector<int> ignored;  // at start
    int code;                  // after the hang-up; -1: plays on
  };
  const Case cases[] = {
      {"started on it, window open", true, true, {}, 128 + SIGHUP},
      {"setsid, sound card screen", false, false, {}, 128 + SIGHUP},
      {"setsid, window open", false, true, {}, 128 + SIGHUP},
      {"nohup setsid, window open", false, true, {SIGHUP}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mod_file::TuneDir tunes;  // so that nothing but the hang-up ends it
    PtyOptions o = musicdisk();
    o.directory = tunes.path();
    o.controlling_terminal = c.controlling_terminal;
    o.ignored = c.ignored;
    PtyProcess p(o);
    ASSERT_TRUE(p.wait_for(shows_selection, kSelectSeconds)) << p.errors();
    if (c.window_open) {
      p.type("2");
      ASSERT_EQ(p.wait_exit(1.0), -1) << p.errors();
    }
    p.hang_up();
    if (c.code >= 0) {
      EXPECT_EQ(p.wait_exit(kSelectSeconds), c.code) << p.errors();
    } else {
      EXPECT_EQ(p.wait_exit(2.0), -1) << p.errors();
      p.signal(SIGTERM);
      EXPECT_EQ(p.wait_exit(kSelectSeconds), 128 + SIGTERM) << p.errors();
    }
  }
}

TEST(RealTerminal, WithNoTerminalAtAllTheProgramPlays) {
  mod_file::TuneDir tunes;
  PtyOptions o = musicdisk();
  o.directory = tunes.path();
  o.controlling_terminal = false;
  o.stdin_bytes = "2";  // piped, then closed
  o.stdout_to_pipe = true;
  PtyProcess p(o);
  EXPECT_EQ(p.wait_exit(3.0), -1) << p.errors();
  p.signal(SIGTERM);
  EXPECT_EQ(p.wait_exit(kSelectSeconds), 128 + SIGTERM) << p.errors();
}

// Past `ulimit -f` a write fails with EFBIG instead of SIGXFSZ ending the
// program: here its screen goes to a file it may not make any longer.
TEST(RealTerminal, AFileSizeLimitFailsTheWriteInsteadOfEndingTheProgram) {
  mod_file::TuneDir tunes;
  const std::string screen = tunes.path() + "/screen.txt";
  PtyOptions o =
      options({"/bin/sh", "-c", "ulimit -f 0 && exec \"$0\" >\"$1\"", MUSICDISK_BINARY, screen});
  o.directory = tunes.path();
  PtyProcess p(o);
  EXPECT_EQ(p.wait_exit(1.5), -1) << p.errors();  // the sound card screen went nowhere
  p.type("2");
  EXPECT_EQ(p.wait_exit(1.0), -1) << p.errors();
  p.signal(SIGXFSZ);  // sent, too: nothing to end for
  EXPECT_EQ(p.wait_exit(1.0), -1) << p.errors();
  p.signal(SIGTERM);
  EXPECT_EQ(p.wait_exit(kSelectSeconds), 128 + SIGTERM) << p.errors();
  EXPECT_EQ(std::filesystem::file_size(screen), 0u);
}

}  // namespace
