// The batch run of a command line in the test's own process, with what it
// printed.
#ifndef TEST_BATCH_RUN_H
#define TEST_BATCH_RUN_H

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/batchRun.h"
#include "app/commandLine.h"
#include "test_scratch.h"
#include "test_support.h"

struct BatchOutcome {
  int status;
  std::string out, err;
};

// The batch run with the options `words`, in this process.
inline BatchOutcome batchRun(const std::vector<std::string>& words) {
  Args args(words);
  std::ostringstream out, err;
  const CommandLine command = parseCommandLine(args.argc(), args.argv(), out, err);
  EXPECT_FALSE(command.exitStatus) << err.str();
  CaptureStdout console;
  CaptureStderr errors;
  const int status = runBatch(command.options);
  return {status, console.text(), errors.text()};
}

#endif
