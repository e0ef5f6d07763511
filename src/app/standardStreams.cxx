#include "app/standardStreams.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

// Why standard output failed: an errno value, -1 for a reason not known, 0
// while nothing failed.
int outputFailure = 0;

// Why writing to standard output fails, asked of the descriptor itself: errno
// by then may tell of anything done since the write that failed. A write of
// nothing fails as a real one would on a full device; a pipe without a
// reader reports an error condition to poll.
int probedFailure() {
  errno = 0;
  if (write(STDOUT_FILENO, "", 0) < 0 && errno != 0) return errno;
  pollfd output{STDOUT_FILENO, POLLOUT, 0};
  if (poll(&output, 1, 0) == 1 && (output.revents & POLLERR) != 0) return EPIPE;
  return -1;
}

}  // namespace

void openClosedStandardStreams() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: `fd` itself, as every lower one is open.
    const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

void silenceStandardOutput() {
  fflush(stdout);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  dup2(null, STDOUT_FILENO);
  close(null);
}

void stopWritingIfStandardOutputFailed() {
  if (outputFailure != 0 || !ferror(stdout)) return;
  outputFailure = probedFailure();
  silenceStandardOutput();
  clearerr(stdout);
}

bool standardOutputWritten() {
  std::cout.flush();
  errno = 0;
  const bool flushFailed = fflush(stdout) != 0;
  const int flushError = errno;
  if (outputFailure == 0 && (flushFailed || ferror(stdout) || !std::cout))
    outputFailure = flushFailed && flushError != 0 ? flushError : probedFailure();
  if (outputFailure == 0) return true;
  if (outputFailure > 0)
    fprintf(stderr, "isofountain: write error on standard output: %s\n", strerror(outputFailure));
  else
    fprintf(stderr, "isofountain: write error on standard output\n");
  return false;
}

void checkStandardOutputAtExit() {
  std::atexit([] {
    // Ends at once: what is left of the exit has nothing more to write.
    if (!standardOutputWritten()) _exit(1);
  });
}
