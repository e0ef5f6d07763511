#include "files/isolatedRead.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "files/checkedSize.h"
#include "base/quoted.h"

#if defined(__SANITIZE_ADDRESS__)
#define ISOFOUNTAIN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ISOFOUNTAIN_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef ISOFOUNTAIN_ADDRESS_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// What the child leaves at the start of the in-memory file; the failure's
// bytes, the positions, the strengths and the attribute's values follow.
struct Reply {
  uint64_t mark, failureBytes, positions, strengths, attribute, components;
};
constexpr uint64_t kReplyMark = 0x69736f5061727473;  // "isoParts"
// The child's exit status when an allocation failed.
constexpr int kOutOfMemory = 5;

// The child's processor time: generous, growing with the file; the wall
// clock's backstop is three times that.
uint64_t cpuSeconds(uint64_t fileBytes) { return 30 + fileBytes / (2u << 20); }

#ifndef ISOFOUNTAIN_ADDRESS_SANITIZER
// Address space the reader may add to what the process already maps.
uint64_t memoryBudget(uint64_t fileBytes) {
  uint64_t scaled = 0;
  if (!checkedProduct(fileBytes, 16, scaled)) scaled = UINT64_MAX;
  return std::min(physicalMemoryBytes(), std::max<uint64_t>(scaled, 2ull << 30));
}

uint64_t mappedBytes() {
  unsigned long long pages = 0;
  FILE* statm = fopen("/proc/self/statm", "re");
  if (statm == nullptr) return 0;
  if (fscanf(statm, "%llu", &pages) != 1) pages = 0;
  fclose(statm);
  uint64_t bytes = 0;
  return checkedProduct(pages, static_cast<uint64_t>(sysconf(_SC_PAGESIZE)), bytes) ? bytes : 0;
}
#endif

bool writeAll(int fd, const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Default dispositions and an empty mask: a crash ends the child at once,
// and nothing the parent set up runs in it.
void resetSignals() {
  for (int s = 1; s < NSIG; s++)
    if (s != SIGKILL && s != SIGSTOP) signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Standard output and error to /dev/null; under the address sanitizer its
// reports still reach the parent's standard error.
void silenceStreams() {
#ifdef ISOFOUNTAIN_ADDRESS_SANITIZER
  const int kept = fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (kept >= 0) __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(kept)));
#endif
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) _exit(3);
  dup2(null, 1);
  dup2(null, 2);
  close(null);
}

void limit(uint64_t fileBytes) {
  const rlimit cpu{cpuSeconds(fileBytes), cpuSeconds(fileBytes) + 5};
  setrlimit(RLIMIT_CPU, &cpu);
#ifndef ISOFOUNTAIN_ADDRESS_SANITIZER
  // The sanitizer reserves terabytes of shadow memory up front: no address
  // space limit under it.
  uint64_t space = 0;
  if (checkedSum(mappedBytes(), memoryBudget(fileBytes), space)) {
    const rlimit as{space, space};
    setrlimit(RLIMIT_AS, &as);
  }
#endif
}

[[noreturn]] void runChild(const std::function<std::string(ParticleSet&)>& read, uint64_t fileBytes,
                           int out) {
  resetSignals();
  silenceStreams();
  limit(fileBytes);
  ParticleSet set;
  std::string failure;
  try {
    failure = read(set);
  } catch (const std::bad_alloc&) {
    _exit(kOutOfMemory);
  } catch (const std::exception& e) {
    failure = printable(e.what());
  } catch (...) {
    failure = "the reader failed (an exception of unknown type)";
  }
  if (!failure.empty()) set = ParticleSet();
  const Reply reply{kReplyMark,           failure.size(),
                    set.positions.size(), set.strengths.size(),
                    set.attribute.size(), static_cast<uint64_t>(set.attributeComponents)};
  const bool written = writeAll(out, &reply, sizeof reply) &&
                       writeAll(out, failure.data(), failure.size()) &&
                       writeAll(out, set.positions.data(), set.positions.size() * sizeof(float)) &&
                       writeAll(out, set.strengths.data(), set.strengths.size() * sizeof(float)) &&
                       writeAll(out, set.attribute.data(), set.attribute.size() * sizeof(float));
  _exit(written ? 0 : 4);
}

bool readAt(int fd, void* data, size_t size, uint64_t offset) {
  char* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = pread(fd, at, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

// The child's reply, its sizes checked against the bytes there before
// anything is allocated. `broken`: no reply that adds up, as when a
// library ended the child itself.
std::string takeReply(int fd, ParticleSet& set, bool& broken) {
  broken = true;
  const off_t end = lseek(fd, 0, SEEK_END);
  Reply reply{};
  if (end < static_cast<off_t>(sizeof reply) || !readAt(fd, &reply, sizeof reply, 0) ||
      reply.mark != kReplyMark)
    return "the reader ended without a reply";
  const auto size = static_cast<uint64_t>(end);
  uint64_t floats = 0, bytes = 0, total = 0;
  const bool sized =
      checkedSum(reply.positions, reply.strengths, floats) &&
      checkedSum(floats, reply.attribute, floats) && checkedProduct(floats, sizeof(float), bytes) &&
      checkedSum(bytes, reply.failureBytes, total) && checkedSum(total, sizeof reply, total) &&
      total == size && reply.positions % 3 == 0 &&
      (reply.strengths == 0 || reply.strengths == reply.positions / 3) &&
      (reply.components == 1 || reply.components == 3 ||
       (reply.components == 0 && reply.attribute == 0)) &&
      reply.attribute % (reply.components > 0 ? reply.components : 1) == 0 &&
      (reply.attribute == 0 || reply.attribute / reply.components == reply.positions / 3);
  if (!sized) return "the reader's reply does not add up";
  std::string failure(reply.failureBytes, '\0');
  set.positions.resize(reply.positions);
  set.strengths.resize(reply.strengths);
  set.attribute.resize(reply.attribute);
  set.attributeComponents = static_cast<int>(reply.components);
  const uint64_t at = sizeof reply + reply.failureBytes;
  const uint64_t strengthsAt = at + reply.positions * sizeof(float);
  const uint64_t attributeAt = strengthsAt + reply.strengths * sizeof(float);
  const bool read =
      readAt(fd, failure.data(), failure.size(), sizeof reply) &&
      readAt(fd, set.positions.data(), reply.positions * sizeof(float), at) &&
      readAt(fd, set.strengths.data(), reply.strengths * sizeof(float), strengthsAt) &&
      readAt(fd, set.attribute.data(), reply.attribute * sizeof(float), attributeAt);
  if (!read) return "the reader's reply cannot be read back";
  broken = false;
  return failure.empty() ? "" : printable(failure);
}

// The child's state ('R', 'S', 'D', ...) and the processor time it has
// used, in clock ticks, from /proc; false when they cannot be read.
bool childProgress(pid_t child, char& state, unsigned long long& ticks) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(child));
  FILE* file = fopen(path, "re");
  if (file == nullptr) return false;
  char text[1024];
  const size_t n = fread(text, 1, sizeof text - 1, file);
  fclose(file);
  text[n] = '\0';
  const char* name = strrchr(text, ')');  // the command's name may hold anything
  unsigned long long user = 0, system = 0;
  if (name == nullptr || sscanf(name + 1, " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu",
                                &state, &user, &system) != 3)
    return false;
  ticks = user + system;
  return true;
}

enum class Waited { ended, tooLong, stuck };

// A child asleep this long without using any processor time is stuck: a
// reader of a regular file does not wait on anything but the disk, so it
// waits on a lock that another thread of this process held when it was
// forked (the sanitizers' allocator, say), and never gets it.
constexpr auto kStuck = std::chrono::seconds(2);

// Waits for the child to end, or kills it after `seconds` or once it is
// stuck.
Waited waitOrKill(pid_t child, uint64_t seconds, int& status) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  unsigned long long lastTicks = ~0ull;
  auto still = Clock::now();
  Waited waited = Waited::ended;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) {
      status = 0;
      break;
    }
    const auto now = Clock::now();
    char state = 0;
    unsigned long long ticks = 0;
    if (childProgress(child, state, ticks) && (state != 'S' || ticks != lastTicks)) {
      lastTicks = ticks;
      still = now;
    }
    if (now >= deadline || now - still >= kStuck) {
      waited = now >= deadline ? Waited::tooLong : Waited::stuck;
      kill(child, SIGKILL);
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    // Without a pidfd (an old kernel), a look every few milliseconds.
    pollfd p{pidfd, POLLIN, 0};
    if (pidfd >= 0)
      poll(&p, 1, 200);
    else
      usleep(2000);
  }
  if (pidfd >= 0) close(pidfd);
  return waited;
}

std::string endOf(int status, bool killed, uint64_t fileBytes) {
  if (killed)
    return "took too long (stopped after " + std::to_string(3 * cpuSeconds(fileBytes)) + " s)";
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    if (signal == SIGXCPU)
      return "took too long (over " + std::to_string(cpuSeconds(fileBytes)) +
             " s of processor time)";
    const char* name = sigabbrev_np(signal);
    return "killed by signal " +
           (name != nullptr ? "SIG" + std::string(name) : std::to_string(signal)) +
           (signal == SIGKILL ? " (out of memory?)" : "");
  }
  if (WEXITSTATUS(status) == kOutOfMemory) {
    std::string limit;
#ifndef ISOFOUNTAIN_ADDRESS_SANITIZER
    limit = " (its reader may use " + std::to_string(memoryBudget(fileBytes) >> 20) + " MB)";
#endif
    return "out of memory" + limit;
  }
  return "its reader stopped with status " + std::to_string(WEXITSTATUS(status));
}

// One child's read; `waited` says how it ended.
std::string readOnce(const std::function<std::string(ParticleSet&)>& read, uint64_t fileBytes,
                     ParticleSet& set, bool& ended, Waited& waited) {
  const int reply = memfd_create("isofountain-read", MFD_CLOEXEC);
  if (reply < 0) return std::string("cannot start a reader: ") + strerror(errno);
  const pid_t child = fork();
  if (child < 0) {
    const int error = errno;
    close(reply);
    return std::string("cannot start a reader: ") + strerror(error);
  }
  if (child == 0) runChild(read, fileBytes, reply);
  int status = 0;
  waited = waitOrKill(child, 3 * cpuSeconds(fileBytes), status);
  std::string failure;
  ended = waited != Waited::ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  if (ended)
    failure = endOf(status, waited != Waited::ended, fileBytes);
  else
    failure = takeReply(reply, set, ended);
  close(reply);
  return failure;
}

}  // namespace

std::string readIsolated(const std::function<std::string(ParticleSet&)>& read, uint64_t fileBytes,
                         ParticleSet& set, bool& ended) {
  std::string failure;
  // A child stuck from its start is started again, a few times.
  Waited waited = Waited::stuck;
  for (int attempt = 0; attempt < 3 && waited == Waited::stuck; attempt++) {
    set = ParticleSet();
    failure = readOnce(read, fileBytes, set, ended, waited);
  }
  if (waited == Waited::stuck) failure = "its reader stopped making progress";
  if (!failure.empty()) set = ParticleSet();
  return failure;
}
