#include "files/temporaryFiles.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>

namespace {

// One entry of the list. The handler may run at any moment on any thread,
// so an entry is filled first and only then marked as listed, and the
// handler reads nothing but listed entries.
struct Entry {
  enum State { free, filling, listed };
  std::atomic<int> state{free};
  int dir = -1;
  int flags = 0;
  char name[NAME_MAX + 1] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the list lock-free");

constexpr int kEntries = 16;
Entry entries[kEntries];

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Only async-signal-safe calls: unlinkat, sigaction, raise. Files first, so
// that the directories holding them are empty when their turn comes.
extern "C" void removeTemporariesAndEnd(int signal) {
  for (int flags : {0, AT_REMOVEDIR}) {
    for (Entry& e : entries) {
      if (e.state.load(std::memory_order_acquire) == Entry::listed && e.flags == flags)
        unlinkat(e.dir, e.name, flags);
    }
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  // Delivered with the default action as soon as the handler returns.
  raise(signal);
}

}  // namespace

int listTemporary(int dir, const char* name, int flags) {
  if (strlen(name) > NAME_MAX) return -1;
  for (int i = 0; i < kEntries; i++) {
    int expected = Entry::free;
    if (!entries[i].state.compare_exchange_strong(expected, Entry::filling)) continue;
    entries[i].dir = dir;
    entries[i].flags = flags;
    strcpy(entries[i].name, name);
    entries[i].state.store(Entry::listed, std::memory_order_release);
    return i;
  }
  return -1;
}

std::string randomName(const std::string& prefix) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::atomic<unsigned> counter{0};
  unsigned char random[6] = {};
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    // No randomness yet (early at boot): a name that differs every time
    // still does, as the name is only ever created exclusively.
    unsigned long long mix = static_cast<unsigned long long>(getpid()) * 1000003u + counter++;
    for (unsigned char& r : random) r = static_cast<unsigned char>(mix >>= 5);
  }
  std::string name = prefix;
  for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
  return name;
}

void unlistTemporary(int place) {
  if (place >= 0 && place < kEntries)
    entries[place].state.store(Entry::free, std::memory_order_release);
}

void removeTemporariesOnSignal() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndEnd;
    sigemptyset(&action.sa_mask);
    // One clean-up at a time: the other two signals wait until it is done.
    for (int s : kSignals) sigaddset(&action.sa_mask, s);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals) {
      struct sigaction old {};
      if (sigaction(s, nullptr, &old) != 0) continue;
      const bool isDefault = (old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_DFL;
      if (isDefault) sigaction(s, &action, nullptr);
    }
  });
}
