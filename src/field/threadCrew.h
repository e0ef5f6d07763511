// The program's own parallel loops all run on one crew of threads: the
// calling thread and helpers started once and kept asleep between jobs, each
// helper in the caller's floating-point mode and at the nice level the caller
// names. (VTK's filters keep their own threading.)
#ifndef FIELD_THREADCREW_H
#define FIELD_THREADCREW_H

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>

// The nice level of the thread that asks, read when it asks: for callers that
// name none.
constexpr int kCallersNiceness = INT_MIN;

// How a loop shares the crew: on how many threads at most, the caller's
// included (0 or less: the loop's own default), and how nice the helpers
// are (0 the normal priority, higher yields to the rest of the machine).
struct Crew {
  int threads = 0;
  int niceness = kCallersNiceness;

  // This crew for a job of `work` units, where a helper is worth waking only
  // for `perThread` of them: unless it names its threads, one for every
  // `perThread` units, at least one, at most every usable CPU.
  Crew sizedFor(long long work, long long perThread) const;
};

// CPUs the calling thread may run on (its affinity mask), at least 1.
int usableCpuCount();

// Runs `work` on the calling thread and on helpers at `niceness`, `threads`
// in all (at least one, at most `jobs`, the pieces of work `work` takes turns
// at); returns once every run has returned, and throws here what any of them
// threw (the caller's own first). `work` must return only once there is
// nothing left for another run to take. Helpers at one nice level are shared
// by every caller that names it, one job at a time; a job asked for from
// inside a job runs on the thread that asks, alone.
void runOnCrew(int threads, int jobs, const std::function<void()>& work,
               int niceness = kCallersNiceness);

// Starts, in the background, the helpers at `niceness` that a job on
// `threads` threads takes, and returns at once: a job asked for later finds
// them started (or starts the rest itself), while the caller gets on with
// work of its own. Nothing is started where they are, or from inside a job.
void warmCrew(int threads, int niceness = kCallersNiceness);

// Runs f(i) for every i from 0 to count - 1, each run of the work that
// `run(jobs, work)` starts taking `piece` consecutive i at a time.
template <class F, class Run>
void forEachPiece(long long count, long long piece, const F& f, const Run& run) {
  if (count <= 0) return;
  const long long pieces = (count + piece - 1) / piece;
  std::atomic<long long> next{0};
  const std::function<void()> work = [&] {
    for (long long n; (n = next.fetch_add(1, std::memory_order_relaxed)) < pieces;)
      for (long long i = n * piece; i < std::min(count, (n + 1) * piece); i++) f(i);
  };
  run(static_cast<int>(std::min<long long>(pieces, 1 << 30)), work);
}

// forEachPiece on crew.threads threads of the crew (0: every usable CPU).
template <class F>
void forEachOnCrew(const Crew& crew, long long count, long long piece, const F& f) {
  forEachPiece(count, piece, f, [&crew](int jobs, const std::function<void()>& work) {
    runOnCrew(crew.threads > 0 ? crew.threads : usableCpuCount(), jobs, work, crew.niceness);
  });
}

#endif
