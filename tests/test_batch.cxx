// The batch run against the session a user has in the windows: the same
// options applied to a real gui, the same number of steps as the view takes
// them, then "Update", give the same surface bit for bit and the same console
// block.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <vtkPolyData.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/batchRun.h"
#include "app/commandLine.h"
#include "view/gui.h"
#include "app/sessionOptions.h"
#include "test_gui_fixture.h"
#include "test_scratch.h"
#include "test_support.h"
#include "test_surface.h"

namespace {

Options parsed(const std::vector<std::string>& words) {
  Args args(words);
  std::ostringstream out, err;
  const CommandLine command = parseCommandLine(args.argc(), args.argv(), out, err);
  EXPECT_FALSE(command.exitStatus) << err.str();
  return command.options;
}

// Console text with the stage lines' time stamps taken out.
std::string withoutTimes(const std::string& text) {
  static const std::regex stamp(" at [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4}");
  return std::regex_replace(text, stamp, " at (time)");
}

struct Session {
  const char* name;
  std::vector<std::string> options;
  long steps;
};

class BatchAgainstTheWindows : public WithGui<::testing::TestWithParam<Session>> {};

TEST_P(BatchAgainstTheWindows, SameSurfaceBitForBitAndSameConsoleBlock) {
  const Session& session = GetParam();
  applyOptions(*g, parsed(session.options));
  for (long i = 0; i < session.steps; i++) g->gl_window->particles->update();  // one per frame
  std::string windowLines;
  {
    CaptureStdout console;
    g->button_load->do_callback();               // "Update"
    ASSERT_TRUE(waitForSurfaces(g->gl_window));  // beside the view at a finer grid
    windowLines = console.text();
  }

  std::vector<std::string> batchWords = session.options;
  for (const char* w : {"--batch", "--export", "unused.vtp", "--steps"}) batchWords.push_back(w);
  batchWords.push_back(std::to_string(session.steps));
  const Options batch = parsed(batchWords);
  std::string batchLines;
  vtkSmartPointer<vtkPolyData> first, second;
  {
    CaptureStdout console;
    first = batchSurface(batch);
    batchLines = console.text();
  }
  {
    CaptureStdout console;
    second = batchSurface(batch);
  }

  ASSERT_GT(first->GetNumberOfPoints(), 100);
  EXPECT_TRUE(sameSurface(first, g->gl_window->skin_polydata));
  EXPECT_TRUE(sameSurface(first, second));
  EXPECT_EQ(withoutTimes(batchLines), withoutTimes(windowLines));
  EXPECT_EQ(countLines(batchLines, "loading humand data"), 1);
}

const Session kSessions[] = {
    {"HelpExample",
     {"--vector", "0.5,-0.3,0.2", "--variation", "1.5", "--acceleration", "1,-2,0.5"},
     40},
    {"EveryModelOptionAndAFinerGrid",
     {"--vector", "-0.2,0.7,0.1", "--variation", "0.73", "--strength", "0.61", "--scale", "10.3",
      "--acceleration", "0.3,1.1,-0.7", "--isovalue", "0.55", "--grid", "48"},
     120},
    // Values a float cannot hold: both sides must round them the same way.
    {"ValuesThatNeedNarrowing",
     {"--vector", "0.1234567891,0.3333333333,-0.7777777777", "--variation", "2.718281828459045",
      "--isovalue", "0.3141592653589793"},
     57},
    {"AnotherPoolSize",
     {"--rate", "37", "--life", "9", "--vector", "0.5,-0.3,0.2", "--variation", "1.5",
      "--acceleration", "1,-2,0.5"},
     25},
};

INSTANTIATE_TEST_SUITE_P(Sessions, BatchAgainstTheWindows, ::testing::ValuesIn(kSessions),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
