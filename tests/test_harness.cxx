// What every test stands on: the X server each test program runs on (its
// own, kept across disconnections, started by tools/private-display.sh) and
// the capture of standard output, which must not swallow a failure.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "test_scratch.h"

namespace {

// What a shell command left: exit status (128 + n for signal n) and both
// output streams.
struct ShellRun {
  int status = -1;
  std::string out, err;
};

ShellRun runShell(const std::string& command) {
  char out[] = "/tmp/isofountain-harness-out-XXXXXX";
  char err[] = "/tmp/isofountain-harness-err-XXXXXX";
  close(mkstemp(out));
  close(mkstemp(err));
  const int raw = system((command + " >" + out + " 2>" + err).c_str());
  ShellRun r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = fileContents(out);
  r.err = fileContents(err);
  unlink(out);
  unlink(err);
  return r;
}

// ---------------------------------------------------------------------------
// The display

// Nothing but this process has ever shown a window here.
TEST(PrivateDisplay, HoldsNoWindowAtTheStart) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr) << "no X display";
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  ASSERT_TRUE(XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n));
  if (children != nullptr) XFree(children);
  EXPECT_EQ(n, 0u) << "windows of another program on " << DisplayString(d);
  XCloseDisplay(d);
}

// A server that resets when its last client leaves drops the properties of
// its root window; this one keeps them, and keeps taking connections.
TEST(PrivateDisplay, KeepsItsStateWhenTheLastClientLeaves) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr) << "no X display";
  const Atom mark = XInternAtom(d, "ISOFOUNTAIN_TEST_MARK", False);
  const unsigned char value[] = "kept";
  XChangeProperty(d, DefaultRootWindow(d), mark, XA_STRING, 8, PropModeReplace, value, 4);
  XCloseDisplay(d);

  for (int again = 0; again < 3; again++) {
    d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr) << "connection " << again << " refused";
    Atom type = None;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    const Atom found = XInternAtom(d, "ISOFOUNTAIN_TEST_MARK", True);
    if (found != None)
      XGetWindowProperty(d, DefaultRootWindow(d), found, 0, 16, False, XA_STRING, &type, &format,
                         &items, &left, &data);
    EXPECT_EQ(std::string(data != nullptr ? reinterpret_cast<char*>(data) : ""), "kept")
        << "the server reset after connection " << again;
    if (data != nullptr) XFree(data);
    XCloseDisplay(d);
  }
}

// The launcher: a display for the command whatever DISPLAY says outside, the
// command's own status, and the server gone afterwards.
struct LauncherCase {
  const char* name;
  const char* outside;  // DISPLAY before the launcher, "" for none
  const char* command;
  int status;
};

void PrintTo(const LauncherCase& c, std::ostream* os) { *os << c.name; }

class Launcher : public ::testing::TestWithParam<LauncherCase> {};

TEST_P(Launcher, GivesTheCommandADisplayAndItsStatus) {
  const LauncherCase& c = GetParam();
  const std::string outside =
      *c.outside != '\0' ? std::string("DISPLAY=") + c.outside : "-u DISPLAY";
  // First the display and the processes the launcher started (the server
  // and this command), then the case's own command.
  const std::string report = "echo $DISPLAY; cat /proc/$PPID/task/$PPID/children; echo; ";
  const ShellRun r = runShell("env " + outside + " " ISOFOUNTAIN_DISPLAY_LAUNCHER " sh -c '" +
                              report + c.command + "'");
  EXPECT_EQ(r.status, c.status) << r.err;
  std::istringstream out(r.out);
  std::string display, children;
  std::getline(out, display);
  std::getline(out, children);
  EXPECT_EQ(display.compare(0, 1, ":"), 0) << r.out << r.err;
  EXPECT_NE(display, c.outside);
  // Another server may take the display number at once, so the launcher's
  // own server is looked for by its process.
  std::istringstream pids(children);
  int started = 0;
  for (long pid; pids >> pid; started++)
    EXPECT_NE(kill(static_cast<pid_t>(pid), 0), 0) << "process " << pid << " still runs";
  EXPECT_EQ(started, 2) << "server and command: " << children;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Launcher,
    ::testing::Values(LauncherCase{"NoDisplayOutside", "", "xdpyinfo >/dev/null", 0},
                      LauncherCase{"DisplaySetOutside", ":999", "xdpyinfo >/dev/null", 0},
                      LauncherCase{"FailingCommand", "", "exit 3", 3},
                      LauncherCase{"CommandEndedBySignal", "", "kill -TERM $$", 128 + 15}),
    [](const ::testing::TestParamInfo<LauncherCase>& row) { return row.param.name; });

// ---------------------------------------------------------------------------
// Failures inside a capture of standard output

struct CaptureCase {
  const char* test;
  int status;
  std::vector<const char*> onStderr;  // all of these
  bool stderrEmpty;
};

void PrintTo(const CaptureCase& c, std::ostream* os) { *os << c.test; }

class CapturedFailure : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(CapturedFailure, ReachesStandardErrorWithWhatWasPrinted) {
  const CaptureCase& c = GetParam();
  const ShellRun r = runShell(
      std::string(ISOFOUNTAIN_CAPTURE_FAILURE " --gtest_filter=CapturedFailure.") + c.test);
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  for (const char* text : c.onStderr)
    EXPECT_NE(r.err.find(text), std::string::npos) << "\"" << text << "\" not in:\n" << r.err;
  if (c.stderrEmpty) {
    EXPECT_EQ(r.err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CapturedFailure,
    ::testing::Values(CaptureCase{"FatalAssertionInsideTheCapture",
                                  1,
                                  {"console line before the failure",
                                   "the reason the assertion gives", "capture_failure.cxx"},
                                  false},
                      CaptureCase{
                          "FailureBeforeTheTextIsRead",
                          1,
                          {"console line before the failure", "the reason the failure gives"},
                          false},
                      CaptureCase{"PassingCaseLeavesStandardErrorAlone", 0, {}, true}),
    [](const ::testing::TestParamInfo<CaptureCase>& row) { return row.param.test; });

}  // namespace

// A scratch directory that cannot be made fails its test instead of leaving
// every name of the test at "/".
TEST(ScratchDirectory, ThatCannotBeMadeFailsTheTest) {
  for (const char* base : {"/proc/self/isofountain-none", "/dev/null"}) {
    bool thrown = false;
    try {
      const ScratchDir dir(base);
      EXPECT_NE(dir.path().find(base), std::string::npos) << dir.path();
    } catch (const std::runtime_error& e) {
      thrown = true;
      EXPECT_NE(std::string(e.what()).find(base), std::string::npos) << e.what();
    }
    EXPECT_TRUE(thrown) << base;
  }
  const ScratchDir made;
  EXPECT_EQ(made.path().compare(0, 5, "/tmp/"), 0) << made.path();
}
