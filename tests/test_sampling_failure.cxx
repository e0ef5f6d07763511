// A sampling that fails on one of its threads, as when memory runs out there:
// the failure reaches the thread that asked for the sampling, the process
// goes on, and the extraction that sampled is a failure said in one line,
// the view keeping its last surface and the batch run writing no file. The
// faults are injected by the sampler built for this test alone
// (ISOFOUNTAIN_SAMPLER_FAULTS); the program's own sampler has no such hook.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <new>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/batchRun.h"
#include "app/commandLine.h"
#include "field/fieldSampler.h"
#include "test_pool.h"
#include "test_scratch.h"
#include "test_support.h"
#include "view_probe.h"
#include "surface/vtkExtract.h"

namespace {

const char* const kFailureLine = "isofountain: cannot extract the surface: out of memory";

// Faults injected for as long as the object lives.
class InjectedFaults {
public:
  explicit InjectedFaults(unsigned sites) { injectSamplerFaults(sites); }
  ~InjectedFaults() { injectSamplerFaults(0); }
  InjectedFaults(const InjectedFaults&) = delete;
  InjectedFaults& operator=(const InjectedFaults&) = delete;
};

// A fountain some steps on, so that the sampling has records to go through.
OwnedPool flowingFountain() {
  OwnedPool p = makePool(10, 20);
  startFountain(*p);
  p->scale = 33;
  p->dt = 0.01f;
  for (int i = 0; i < 30; i++) p->update();
  return p;
}

std::vector<float> sampled(const partSys& p, const SamplingBox& box, int threads) {
  std::vector<float> out(static_cast<size_t>(box.points()), -1.0f);
  SamplerOptions options;
  options.threads = threads;
  sampleBox(p, box, out.data(), options);
  return out;
}

// Extractions in the view and the batch run take helpers only where more
// than one CPU may be used.
bool helpersAtHand() { return usableCpuCount() > 1; }

struct FaultSite {
  const char* name;
  unsigned sites;
  friend void PrintTo(const FaultSite& c, std::ostream* os) { *os << c.name; }
};

class SamplerFailure : public ::testing::TestWithParam<FaultSite> {};

// The failure comes out of sampleBox on the calling thread, wherever it
// happened, and the crew that shares the work takes the next job as if
// nothing had been: the values are those of a sampling on one thread.
TEST_P(SamplerFailure, ReachesTheCallerAndTheNextSamplingIsWhole) {
  const OwnedPool p = flowingFountain();
  const SamplingBox box = fixedSamplingBox(40);
  const std::vector<float> alone = sampled(*p, box, 1);
  for (int round = 0; round < 3; round++) {
    {
      const InjectedFaults faults(GetParam().sites);
      EXPECT_THROW(sampled(*p, box, 4), std::bad_alloc) << "round " << round;
    }
    EXPECT_EQ(sampled(*p, box, 4), alone) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sites, SamplerFailure,
    ::testing::Values(FaultSite{"helpers", kFaultOnHelpers}, FaultSite{"caller", kFaultOnCaller},
                      FaultSite{"everywhere", kFaultOnHelpers | kFaultOnCaller}),
    [](const auto& row) { return std::string(row.param.name); });

// The two ways the view extracts: "Update" (load) with its console block,
// and a live frame, which draws.
struct ViewPath {
  const char* name;
  void (*extract)(FrameProbe& view);
  bool draws;
  friend void PrintTo(const ViewPath& c, std::ostream* os) { *os << c.name; }
};

void loadOnce(FrameProbe& view) { view.load(); }
// A live frame asks for its surface beside the view; the view takes it (or
// the failure) in a later pass of the event loop.
void liveFrame(FrameProbe& view) {
  view.live = true;
  ASSERT_TRUE(view.stepFrame());
  view.live = false;
  for (int i = 0; i < 1000 && view.extractionPending(); i++) Fl::wait(0.01);
  ASSERT_FALSE(view.extractionPending());
}

class ViewFailure : public ::testing::TestWithParam<ViewPath> {
protected:
  static void SetUpTestSuite() { Fl::gl_visual(FL_RGB | FL_DOUBLE | FL_DEPTH); }
  FrameProbe view;
};

// A failed extraction keeps the surface, the report and the console as they
// were, but for one line on standard error per failure and the frames' own
// "avg at" lines; the next extraction succeeds.
TEST_P(ViewFailure, KeepsTheLastSurfaceAndSaysSoInOneLine) {
  if (!helpersAtHand()) GTEST_SKIP() << "one CPU: the extraction samples without helpers";
  startFountain(*view.particles);
  view.animating = [] { return true; };
  {
    CaptureStdout quiet;
    ASSERT_TRUE(view.open());
    for (int i = 0; i < 20; i++) ASSERT_TRUE(view.stepFrame());
    view.load();
  }
  vtkPolyData* const shown = view.skin_polydata;
  ASSERT_NE(shown, nullptr);
  const ExtractionReport before = view.last_extraction;

  std::string out, err;
  {
    const InjectedFaults faults(kFaultOnHelpers);
    CaptureStdout console;
    CaptureStderr errors;
    GetParam().extract(view);
    err = errors.text();
    out = console.text();
  }
  EXPECT_EQ(view.skin_polydata.Get(), shown);
  EXPECT_TRUE(view.has_extraction);
  EXPECT_EQ(view.last_extraction.total(), before.total());
  const int failures = static_cast<int>(splitLines(err).size());
  const int frames = countLinesStartingWith(out, "avg at");
  EXPECT_EQ(countLines(err, kFailureLine), failures) << err;
  EXPECT_EQ(failures, GetParam().draws ? frames : 1) << err;
  EXPECT_GE(failures, 1);
  EXPECT_EQ(static_cast<int>(splitLines(out).size()), frames) << out;

  {
    CaptureStdout quiet;
    CaptureStderr errors;
    GetParam().extract(view);
    EXPECT_EQ(errors.text(), "");
  }
  EXPECT_NE(view.skin_polydata.Get(), shown);
}

INSTANTIATE_TEST_SUITE_P(Paths, ViewFailure,
                         ::testing::Values(ViewPath{"load", loadOnce, false},
                                           ViewPath{"live", liveFrame, true}),
                         [](const auto& row) { return std::string(row.param.name); });

Options batchOptions(const std::string& path) {
  Args args({"--batch", "--export", path, "--steps", "40"});
  std::ostringstream out, err;
  const CommandLine command = parseCommandLine(args.argc(), args.argv(), out, err);
  EXPECT_FALSE(command.exitStatus) << err.str();
  return command.options;
}

// The batch run ends with status 1 and one line, and writes nothing; the
// same run without the fault writes its file.
TEST(BatchFailure, EndsWithStatusOneAndNoFile) {
  if (!helpersAtHand()) GTEST_SKIP() << "one CPU: the extraction samples without helpers";
  ScratchDir dir;
  const Options options = batchOptions(dir / "surface.vtp");
  std::string out, err;
  int status = -1;
  {
    const InjectedFaults faults(kFaultOnHelpers);
    CaptureStdout console;
    CaptureStderr errors;
    status = runBatch(options);
    err = errors.text();
    out = console.text();
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, std::string(kFailureLine) + "\n");
  EXPECT_EQ(out, "") << "no line of a sampling, an extraction or a file";
  EXPECT_TRUE(dir.names().empty());

  {
    CaptureStdout quiet;
    status = runBatch(options);
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"surface.vtp"});
}

}  // namespace
