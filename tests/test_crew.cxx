// The crew of threads the program's own loops share: every loop gives the
// same bytes on one thread and on many, a job asked for inside a job runs
// where it is asked, and the helpers run at the nice level the caller names,
// whatever its own.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "field_reference.h"
#include "field/fieldBounds.h"
#include "field/fieldVolume.h"
#include "field/fittedBox.h"
#include "field/particleTree.h"
#include "field/threadCrew.h"
#include "thread_niceness.h"

namespace {

int ownNiceness() { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }

template <class T>
bool sameBytes(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

std::vector<float> volumeValues(vtkImageData* image) {
  const float* v = static_cast<const float*>(image->GetScalarPointer());
  return std::vector<float>(v, v + image->GetNumberOfPoints());
}

// One pool the tree is deep for (10,150 records: many levels below the ones
// opened a level at a time), and the thread counts to hold against one.
const partSys& spread() {
  static const OwnedPool pool = spreadPool(50, 200);
  return *pool;
}
const int kManyThreads[] = {2, 3, 0};  // 0: every usable CPU

TEST(Crew, TheTreeFieldIsTheSameOnAnyNumberOfThreads) {
  const SamplingBox box = fittedSamplingBox(spread(), 24);
  std::vector<float> one(static_cast<size_t>(box.points()));
  sampleTreeField(spread(), box, 1e-3, one.data(), Crew{1});
  for (const int threads : kManyThreads) {
    SCOPED_TRACE(threads);
    std::vector<float> many(one.size(), -1);
    sampleTreeField(spread(), box, 1e-3, many.data(), Crew{threads});
    EXPECT_TRUE(sameBytes(one, many));
  }
}

TEST(Crew, BoundsAreTheSameOnAnyNumberOfThreads) {
  const SamplingBox box = fittedSamplingBox(spread(), 40);
  for (const BoundsFrom from : {BoundsFrom::tree, BoundsFrom::records}) {
    const FieldBounds one = fieldBounds(spread(), box, from, Crew{1});
    ASSERT_TRUE(one.proved);
    for (const int threads : kManyThreads) {
      SCOPED_TRACE(threads);
      const FieldBounds many = fieldBounds(spread(), box, from, Crew{threads});
      EXPECT_TRUE(sameBytes(one.lower, many.lower));
      EXPECT_TRUE(sameBytes(one.upper, many.upper));
    }
  }
}

// Culled and full, bounds from the records and from the tree: every loop of
// a sampling on the crew.
TEST(Crew, VolumesAreTheSameOnAnyNumberOfThreads) {
  for (const bool culled : {true, false})
    for (const BoundsFrom from : {BoundsFrom::tree, BoundsFrom::records}) {
      SamplingRequest request;
      request.box = fittedSamplingBox(spread(), 48);
      request.closed = true;
      request.isovalue = 1;
      request.culled = culled;
      request.bounds = from;
      request.crew = Crew{1};
      partSys& p = const_cast<partSys&>(spread());
      const std::vector<float> one = volumeValues(sampledVolume(p, request));
      for (const int threads : kManyThreads) {
        SCOPED_TRACE(threads);
        request.crew = Crew{threads};
        EXPECT_TRUE(sameBytes(one, volumeValues(sampledVolume(p, request))));
      }
    }
}

// A job asked for from inside a job (one loop calling another) runs on the
// thread that asks: no helper waits on itself.
TEST(Crew, AJobInsideAJobRunsWhereItIsAsked) {
  std::atomic<long long> sum{0};
  forEachOnCrew(Crew{4}, 8, 1, [&](long long i) {
    const std::thread::id outer = std::this_thread::get_id();
    forEachOnCrew(Crew{4}, 100, 1, [&](long long k) {
      EXPECT_EQ(std::this_thread::get_id(), outer);
      sum += i * 100 + k;
    });
  });
  EXPECT_EQ(sum.load(), 799 * 800 / 2);
}

// The nice level of every thread a job ran on but the caller's.
std::set<int> helpersNiceness(int callerNiceness, int askedNiceness) {
  std::set<int> seen;
  std::thread caller([&] {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), callerNiceness);
    const std::thread::id self = std::this_thread::get_id();
    std::mutex lock;
    std::atomic<int> started{0};
    const std::function<void()> work = [&] {
      // Each run waits for a second one, so that at least one helper joins in.
      started++;
      for (int spin = 0; started < 2 && spin < 2000000; spin++) std::this_thread::yield();
      if (std::this_thread::get_id() == self) return;
      std::lock_guard<std::mutex> hold(lock);
      seen.insert(ownNiceness());
    };
    runOnCrew(3, 3, work, askedNiceness);
  });
  caller.join();
  return seen;
}

// The helpers run at the level asked for, not the caller's: a caller at
// normal priority asks for the background, and a niced caller (the view's
// extraction) for a level of its own.
TEST(Crew, HelpersRunAtTheNiceLevelPassedIn) {
  const int base = ownNiceness();
  const struct { int caller, asked; } cases[] = {{base, base + 9}, {base + 3, base + 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(helpersNiceness(c.caller, c.asked), std::set<int>{c.asked});
  }
}

// The same through a sampling, as the view's extraction asks for one: its
// helpers start at the crew's level though the caller runs at normal priority.
TEST(Crew, ASamplingsHelpersRunAtItsCrewsLevel) {
  const int asked = ownNiceness() + 8;
  SamplingRequest request;
  request.box = fixedSamplingBox(24);
  request.culled = false;
  request.crew = Crew{3, asked};
  partSys& p = const_cast<partSys&>(spread());
  const int before = threadsByNiceness()[asked];
  const std::vector<float> values = volumeValues(sampledVolume(p, request));
  EXPECT_GE(threadsByNiceness()[asked] - before, 2);
  std::vector<float> plain(values.size());
  sampleBoxPlain(p, request.box, plain.data());
  EXPECT_TRUE(sameBytes(values, plain));
}

// Warming starts a job's helpers in the background, and they are the ones
// the job takes: whether it comes once they are started or while they are
// being started (taking those started and starting the rest itself), no
// more are started than its threads ask for.
TEST(Crew, AJobTakesTheHelpersWarmedForIt) {
  for (const bool waited : {true, false}) {
    SCOPED_TRACE(waited);
    const int level = ownNiceness() + (waited ? 4 : 5);
    const auto started = [&, before = threadsByNiceness()[level]] {
      return threadsByNiceness()[level] - before;
    };
    const auto waitForStarts = [&] {
      for (int wait = 0; started() < 3 && wait < 500; wait++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    warmCrew(4, level);
    if (waited) {
      waitForStarts();
      EXPECT_EQ(started(), 3);
    }
    std::atomic<long long> sum{0};
    forEachOnCrew(Crew{4, level}, 1000, 1, [&](long long i) { sum += i; });
    EXPECT_EQ(sum.load(), 999 * 1000 / 2);
    waitForStarts();
    warmCrew(4, level);  // nothing left to start
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(started(), 3);
  }
}

}  // namespace
