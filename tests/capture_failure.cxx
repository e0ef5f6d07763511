// Cases that fail inside a capture of standard output. Not a test of its own:
// test_harness runs them in a process of their own and reads what reaches
// standard error.
#include <gtest/gtest.h>

#include <cstdio>

#include "test_support.h"

TEST(CapturedFailure, FatalAssertionInsideTheCapture) {
  CaptureStdout capture;
  printf("console line before the failure\n");
  ASSERT_TRUE(false) << "the reason the assertion gives";
}

TEST(CapturedFailure, FailureBeforeTheTextIsRead) {
  CaptureStdout capture;
  printf("console line before the failure\n");
  ADD_FAILURE() << "the reason the failure gives";
  EXPECT_EQ(capture.text().find("console line"), 0u);
}

TEST(CapturedFailure, PassingCaseLeavesStandardErrorAlone) {
  CaptureStdout capture;
  printf("console line of a passing case\n");
  EXPECT_EQ(capture.text(), "console line of a passing case\n");
}
