// The crew of helper threads: one set of helpers for each nice level asked
// for, started when first needed and kept for the rest of the program.
#include "field/threadCrew.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// On x86-64 the floating-point mode is the SSE control register; elsewhere
// the C floating-point environment.
#if defined(__x86_64__)
#include <xmmintrin.h>
#else
#include <cfenv>
#endif

namespace {

// The floating-point control state of a thread: rounding, flush-to-zero and
// denormals-are-zero.
class FloatMode {
public:
  static FloatMode current() {
    FloatMode mode;
#if defined(__x86_64__)
    mode.csr_ = _mm_getcsr();
#else
    fegetenv(&mode.env_);
#endif
    return mode;
  }
  void apply() const {
#if defined(__x86_64__)
    _mm_setcsr(csr_);
#else
    fesetenv(&env_);
#endif
  }

private:
#if defined(__x86_64__)
  unsigned csr_ = 0;
#else
  fenv_t env_{};
#endif
};

// Whether the calling thread is running a crew's job (a helper always is).
thread_local bool inCrewJob = false;

int callersNiceness() {
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  return errno == 0 ? nice : 0;
}

// Helpers at one nice level, asleep between jobs: starting a dozen threads
// costs more than sampling a small pool. A sleeping thread can take a few
// hundred microseconds to wake, so once the work is all handed out, the
// helpers that have not woken yet are called off instead of waited for.
// Helpers are started by the job that first asks for them, or beforehand in
// the background (warm), while the caller does work of its own.
class Helpers {
public:
  explicit Helpers(int niceness) : niceness_(niceness) {}

  // Runs `job` on the calling thread and on up to `helpers` helpers at once;
  // returns when every run of it that started has returned. An exception
  // out of any run is thrown here once every run has ended: the first the
  // caller's own run threw, else the first a helper's did.
  void run(int helpers, const std::function<void()>& job) {
    std::lock_guard<std::mutex> one_at_a_time(run_lock_);
    helpers = grow(helpers);

    const FloatMode mode = FloatMode::current();
    for (int h = 0; h < helpers; h++) {
      Member& m = *members_[h];
      {
        std::lock_guard<std::mutex> guard(m.lock);
        m.job = &job;
        m.mode = mode;
      }
      m.wake.notify_one();
    }
    inCrewJob = true;
    std::exception_ptr failure = runCatching(job);
    inCrewJob = false;
    for (int h = 0; h < helpers; h++) {
      std::lock_guard<std::mutex> guard(members_[h]->lock);
      members_[h]->job = nullptr;  // not taken yet: nothing left to take
    }
    {
      std::unique_lock<std::mutex> guard(done_lock_);
      done_.wait(guard, [this] { return running_ == 0; });
      if (!failure) failure = helper_failure_;
      helper_failure_ = nullptr;
    }
    if (failure) std::rethrow_exception(failure);
  }

  // Starts helpers on a thread of their own until there are `helpers`, and
  // returns at once (without starting anything where there are as many).
  void warm(int helpers) {
    helpers = std::min(helpers, kMostHelpers);
    std::lock_guard<std::mutex> guard(warm_lock_);
    if (started_.load() >= helpers || warming_.load()) return;
    if (warmer_.joinable()) warmer_.join();  // done warming
    warming_ = true;
    try {
      warmer_ = std::thread([this, helpers] {
        grow(helpers);
        warming_ = false;
      });
    } catch (...) {
      warming_ = false;  // no thread to be had: the jobs start their own
    }
  }

  ~Helpers() {
    {
      std::lock_guard<std::mutex> guard(warm_lock_);
      if (warmer_.joinable()) warmer_.join();
    }
    const int started = started_.load();
    for (int h = 0; h < started; h++) {
      Member& m = *members_[h];
      {
        std::lock_guard<std::mutex> guard(m.lock);
        m.stop = true;
      }
      m.wake.notify_one();
    }
    for (int h = 0; h < started; h++) members_[h]->thread.join();
  }

  Helpers(const Helpers&) = delete;
  Helpers& operator=(const Helpers&) = delete;

private:
  struct Member {
    std::mutex lock;
    std::condition_variable wake;
    const std::function<void()>* job = nullptr;  // set while there is work to take
    FloatMode mode;                              // the caller's, for that job
    bool stop = false;
    std::thread thread;
  };

  void serve(Member* member) {
    // A thread starts as nice as the one that started it; a level below
    // that may be refused, and the helper then stays as nice as it is.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), niceness_);
    inCrewJob = true;
    Member& m = *member;
    std::unique_lock<std::mutex> guard(m.lock);
    for (;;) {
      m.wake.wait(guard, [&m] { return m.stop || m.job != nullptr; });
      if (m.stop) return;
      const std::function<void()>* job = m.job;
      const FloatMode callers = m.mode;
      m.job = nullptr;
      {
        std::lock_guard<std::mutex> done(done_lock_);
        running_++;
      }
      guard.unlock();
      const FloatMode own = FloatMode::current();
      callers.apply();
      const std::exception_ptr failure = runCatching(*job);
      own.apply();
      {
        std::lock_guard<std::mutex> done(done_lock_);
        if (failure && !helper_failure_) helper_failure_ = failure;
        if (--running_ == 0) done_.notify_one();
      }
      guard.lock();
    }
  }

  // Starts helpers until there are `helpers` (at most kMostHelpers), or
  // until no more can be had; returns how many there are, up to `helpers`.
  // A helper is listed once it is started, so that a job can take the ones
  // listed while more are being started.
  // One helper started at a time, so that a job and a warming take turns.
  int grow(int helpers) {
    helpers = std::min(helpers, kMostHelpers);
    for (;;) {
      std::lock_guard<std::mutex> guard(grow_lock_);
      const int h = started_.load();
      if (h >= helpers) break;
      members_[h] = std::make_unique<Member>();
      try {
        members_[h]->thread = std::thread(&Helpers::serve, this, members_[h].get());
      } catch (...) {
        // No more threads to be had (no thread left, or no memory for one):
        // the helpers there are share the work.
        members_[h].reset();
        break;
      }
      started_.store(h + 1);
    }
    return std::min(helpers, started_.load());
  }

  // Runs `job`, handing back what it threw instead of letting it leave: out
  // of a helper it would end the process.
  static std::exception_ptr runCatching(const std::function<void()>& job) {
    try {
      job();
      return nullptr;
    } catch (...) {
      return std::current_exception();
    }
  }

  static constexpr int kMostHelpers = 1024;

  const int niceness_;
  std::mutex run_lock_;
  std::mutex grow_lock_;  // held while helpers are started
  // The first started_ are running, the rest not made yet.
  std::unique_ptr<Member> members_[kMostHelpers];
  std::atomic<int> started_{0};
  std::mutex warm_lock_;
  std::thread warmer_;  // starting helpers in the background while warming_
  std::atomic<bool> warming_{false};
  std::mutex done_lock_;
  std::condition_variable done_;
  int running_ = 0;                    // helpers of this run still working
  std::exception_ptr helper_failure_;  // the first a helper of this run threw
};

// The helpers at `niceness`, made at the first call for it. The table is
// made at the first call of all, so that it outlives whatever registers for
// exit after it.
Helpers& helpersAt(int niceness) {
  static std::mutex lock;
  static std::map<int, std::unique_ptr<Helpers>> crews;
  std::lock_guard<std::mutex> guard(lock);
  std::unique_ptr<Helpers>& h = crews[niceness];
  if (!h) h = std::make_unique<Helpers>(niceness);
  return *h;
}

}  // namespace

int usableCpuCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const unsigned n = std::thread::hardware_concurrency();  // more CPUs than the set holds
  return n > 0 ? static_cast<int>(n) : 1;
}

Crew Crew::sizedFor(long long work, long long perThread) const {
  if (threads > 0) return *this;
  const long long most = std::max(1LL, work / std::max(1LL, perThread));
  return Crew{static_cast<int>(std::min<long long>(usableCpuCount(), most)), niceness};
}

void warmCrew(int threads, int niceness) {
  if (threads <= 1 || inCrewJob) return;
  helpersAt(niceness == kCallersNiceness ? callersNiceness() : niceness).warm(threads - 1);
}

void runOnCrew(int threads, int jobs, const std::function<void()>& work, int niceness) {
  threads = std::max(1, std::min(threads, jobs));
  if (threads == 1 || inCrewJob) {
    work();
    return;
  }
  helpersAt(niceness == kCallersNiceness ? callersNiceness() : niceness).run(threads - 1, work);
}
