/*
 * Runs jobs through run_svg_worker and checks what the caller gets back: the job's own value or
 * error unchanged, or a DecodeFailed error when the job throws. Two further tests look at the
 * thread the job runs on, its stack size and its name. Each call hands its result back before the
 * next step, so the tests need no synchronisation of their own.
 */
#include "engines/vector/svg/worker.h"
#include "engines/vector/svg/errors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/process/named_thread.h"

namespace quorvanta::vector::svg {
namespace {

// One frame of about 2 KiB that the compiler cannot fold away.
std::size_t recurse(std::size_t depth) {
  // Writing to both ends through volatile forces the full 2 KiB to exist in each frame.
  volatile char frame[2048];
  frame[0] = static_cast<char>(depth);
  frame[sizeof frame - 1] = frame[0];
  if (depth == 0) return 1;
  // The frame is read again after the recursive call, so it has to stay alive and the call cannot
  // become a loop. The difference is zero, which leaves depth + 1 as the result.
  return 1 + recurse(depth - 1) + static_cast<std::size_t>(frame[0] - static_cast<char>(depth));
}

TEST(SvgWorker, ReturnsTheJobResultUnchanged) {
  auto ok = run_svg_worker([]() -> core::Result<std::string> { return std::string("done"); }, "a.svg");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "done");

  const core::Error own = core::error_with_detail(core::ErrorKind::Cancelled, "check job", "a.svg",
                                                  "cancellation requested");
  auto failed = run_svg_worker([&]() -> core::Result<int> { return std::unexpected(own); }, "a.svg");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, core::ErrorKind::Cancelled);
  EXPECT_EQ(failed.error().detail, "cancellation requested");
}

TEST(SvgWorker, AThrowingJobBecomesDecodeFailedAndTheCallerContinues) {
  auto r = run_svg_worker([]() -> core::Result<int> { throw std::runtime_error("boom"); }, "in.svg");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, core::ErrorKind::DecodeFailed);
  EXPECT_EQ(r.error().detail, kSvgWorkerFailedText);
  EXPECT_EQ(r.error().operation, kVectorOperation);
  EXPECT_EQ(r.error().path, std::filesystem::path("in.svg"));
  // A second job after the exception shows that the failure was contained and that later work
  // still runs.
  auto next = run_svg_worker([]() -> core::Result<int> { return 7; }, "in.svg");
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, 7);
}

TEST(SvgWorker, DeepRecursionFitsTheLargeStack) {
  // 20,000 frames of 2 KiB: about 40 MiB, five times a default thread stack.
  constexpr std::size_t kDepth = 20'000;
  auto r = run_svg_worker([]() -> core::Result<std::size_t> { return recurse(kDepth); }, "deep.svg");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, kDepth + 1);
}

TEST(SvgWorker, TheThreadIsNamedSvgWorker) {
  auto r = run_svg_worker(
      []() -> core::Result<std::pair<std::string, std::string>> {
        // The file has to be read inside the job, because /proc/thread-self means the thread that
        // opens it; read afterwards, it would give the test thread's name.
        std::ifstream comm("/proc/thread-self/comm");
        std::string kernel_name;
        std::getline(comm, kernel_name);
        return std::pair{kernel_name, platform::current_thread_name()};
      },
      "a.svg");
  ASSERT_TRUE(r);
  // Linux keeps at most 15 characters of a thread name, and these 10 fit, so both sources agree.
  EXPECT_EQ(r->first, "svg-worker");
  EXPECT_EQ(r->second, "svg-worker");
}

}  // namespace
}  // namespace quorvanta::vector::svg
