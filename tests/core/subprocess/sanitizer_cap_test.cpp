#include "core/subprocess/sanitizer_cap.h"

#include <gtest/gtest.h>

#include "quorvanta_test_paths.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::core {
namespace {

// Which children the sanitizer build caps through the sanitizer: only
// programs that need its runtime, never scripts or ordinary programs.
TEST(SanitizerCap, OnlyProgramsLinkedWithTheSanitizerAreCappedThroughIt) {
  const testing::TempDir tmp;
  const auto script = tmp.write("helper.sh", "#!/bin/sh\nexit 0\n");
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  const struct {
    std::filesystem::path program;
    bool linked;
  } cases[] = {
      {self, sanitizer_build()},  // this test, built like the helpers
      {std::filesystem::path(QV_TEST_BINARY_DIR) / "bin/subprocess_memory_child", false},
      {"/bin/sh", false},
      {script, false},
      {tmp / "missing", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(links_address_sanitizer(c.program), c.linked) << c.program;
    CommandEnv env{{"HOME", "/home/u"}};
    EXPECT_EQ(sanitizer_memory_cap(env, c.program, 1U << 30U), c.linked) << c.program;
    if (c.linked) {
      EXPECT_NE(env["ASAN_OPTIONS"].find("soft_rss_limit_mb=1024:hard_rss_limit_mb=2048"), std::string::npos);
    } else {
      EXPECT_EQ(env, (CommandEnv{{"HOME", "/home/u"}}));
    }
  }
}

}  // namespace
}  // namespace quorvanta::core
