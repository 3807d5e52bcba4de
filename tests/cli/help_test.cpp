/*
 * Runs capsift with each help word and checks that it exits 0, prints nothing to standard output,
 * and starts standard error with the usage banner.
 */
#include <gtest/gtest.h>

#include "support/run.hpp"

namespace capsift::test {
namespace {

TEST(CliHelp, HelpWordsPrintUsageToStderr) {
  for (const char* word : {"help", "-h", "--help"}) {
    const auto r = run_capsift({word});
    EXPECT_EQ(r.status, 0) << word;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("capsift - Fast PGS subtitle extraction and encoding\n"));
  }
}

}  // namespace
}  // namespace capsift::test
