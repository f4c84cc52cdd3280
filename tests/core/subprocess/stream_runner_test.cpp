/*
 * Drives run_streaming with small script children and various consumers, and checks which outcome
 * wins when the child, the consumer, the timeout and the cancel flag disagree. The consumer reads
 * the child's stdout through a StdoutStream, and its value becomes the result when it has read to
 * the end and the child succeeds. Otherwise the error holds a ProcessFailure, joined by
 * consumer_error where the consumer returned an error of its own. Files and FIFOs in the fixture's
 * folder put events of child and consumer in order and show how far the child got.
 */
#include "core/subprocess/stream_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/subprocess/child_fixture.h"

namespace quorvanta::core {
namespace {

using quorvanta::testing::ChildFixture;
using quorvanta::testing::read_all;

class StreamRunner : public ChildFixture {};

TEST_F(StreamRunner, ConsumerGetsTheWholeOutputAndItsValueIsTheResult) {
  // The note on stderr falls between the two halves of the output and must not turn up in what the
  // consumer reads.
  const CommandSpec s = spec(script("child", "printf hello; echo note >&2; printf ' world'"));
  auto result =
      run_streaming(s, {}, new_cancel_flag(), platform::UniqueFd(), std::nullopt, read_all);
  ASSERT_TRUE(result.has_value()) << process_failure_text(result.error().process);
  EXPECT_EQ(*result, "hello world");
}

TEST_F(StreamRunner, InputDescriptorBecomesStandardInput) {
  // This is more than the 64 KiB a Linux pipe holds by default, so the output cannot just sit in
  // the pipe until cat exits. The end marker would expose a lost tail.
  const auto input = dir().write("input", std::string(100000, 'z') + "end");
  const CommandSpec s = spec(script("child", "exec cat"));
  platform::UniqueFd fd(::open(input.c_str(), O_RDONLY | O_CLOEXEC));
  auto result = run_streaming(s, {}, new_cancel_flag(), std::move(fd), std::nullopt, read_all);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, std::string(100000, 'z') + "end");
}

TEST_F(StreamRunner, RefusedRequestClosesTheInputDescriptor) {
  const CommandSpec s = spec(script("child", "exec cat"));
  // The plain number is kept because ownership moves into the UniqueFd passed below, and the test
  // later asks about this descriptor by number.
  const int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  bool consumed = false;
  // The program itself is valid; the relative argument is what gets the request refused, and that
  // must happen before the consumer is called.
  auto result =
      run_streaming(s, std::vector{path_arg("relative")}, new_cancel_flag(),
                    platform::UniqueFd(raw), std::nullopt, [&](StdoutStream&) -> Result<void> {
                      consumed = true;
                      return {};
                    });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().process.detail, "path arguments must be absolute");
  EXPECT_FALSE(consumed);
  // Cleared so that a stale EBADF cannot satisfy the check below. The test must not open another
  // descriptor before this point, as it could be given the same number.
  errno = 0;
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST_F(StreamRunner, NonSuccessExitAfterAFullReadIsExitWithoutConsumerError) {
  // The child exits only after the consumer has seen the end of the stream.
  const auto fifo = dir() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Closing stdout with exec >&- ends the stream while the child lives on, blocked on the FIFO.
  // Without it the consumer would wait for the end of the stream and the child for the consumer.
  CommandSpec s =
      spec(script("child",
                  "printf data; exec >&-; echo 'memory allocation' >&2; read x < \"$1\"; exit 2"),
           limits(8, 4096));
  s.memory_limit = 1 << 30;  // the mention has left the kept tail: still an exit failure
  auto result =
      run_streaming(s, std::vector{path_arg(fifo)}, new_cancel_flag(), platform::UniqueFd(),
                    std::nullopt, [&](StdoutStream& stream) -> Result<std::string> {
                      auto all = read_all(stream);
                      // Opening the FIFO for writing pairs with the child's read, and the line
                      // lets the child go on to exit 2.
                      std::ofstream(fifo) << "go\n";
                      return all;
                    });
  ASSERT_FALSE(result.has_value());
  const ProcessFailure& f = result.error().process;
  EXPECT_EQ(f.kind, ProcessFailureKind::Exit);
  EXPECT_EQ(f.detail, "non-success exit");
  EXPECT_EQ(f.status, 512);
  EXPECT_TRUE(f.stdout.empty());
  // The capture limit of 8 keeps the last 8 bytes of the message: the seven letters of "ocation"
  // and the newline.
  EXPECT_EQ(f.stderr, "ocation\n");
  EXPECT_FALSE(result.error().consumer_error.has_value());
}

TEST_F(StreamRunner, ConsumerThatStopsEarlyEndsTheRun) {
  // The yes command writes without end, so the run can finish only because the consumer returned.
  const CommandSpec s = spec(script("child", "echo x >&2; exec yes"));
  auto result = run_streaming(s, {}, new_cancel_flag(), platform::UniqueFd(), std::nullopt,
                              [&](StdoutStream& stream) -> Result<int> {
                                char byte;
                                (void)stream.read(std::span<char>(&byte, 1));
                                return 1;
                              });
  ASSERT_FALSE(result.has_value());
  const ProcessFailure& f = result.error().process;
  EXPECT_EQ(f.kind, ProcessFailureKind::Exit);
  EXPECT_EQ(f.detail, "stdout consumer returned early");
  // Either a broken pipe or a kill may end the child, so the test asks only that some status was
  // collected.
  EXPECT_TRUE(f.status.has_value());
  EXPECT_FALSE(result.error().consumer_error.has_value());
}

TEST_F(StreamRunner, ConsumerErrorTravelsWithTheProcessFailure) {
  const CommandSpec s = spec(script("child", "printf 'PK broken'"));
  auto result = run_streaming(
      s, {}, new_cancel_flag(), platform::UniqueFd(), std::nullopt,
      [&](StdoutStream&) -> Result<int> {
        return std::unexpected(error_new(ErrorKind::DecodeFailed, "read archive", {}, "bad entry"));
      });
  ASSERT_FALSE(result.has_value());
  // The consumer returned without reading to the end, so the process side reports an early return,
  // and the consumer's reason is kept separately in consumer_error.
  EXPECT_EQ(result.error().process.detail, "stdout consumer returned early");
  ASSERT_TRUE(result.error().consumer_error.has_value());
  EXPECT_EQ(result.error().consumer_error->detail, "bad entry");
}

TEST_F(StreamRunner, SlowConsumerHoldsTheChildBack) {
  // The child cannot finish writing 1 MiB while the consumer has read one
  // byte: at most a pipe and a few 32 KiB chunks are buffered.
  const auto marker = dir() / "finished";
  // The marker appears only after head has written all of its 1 MiB, so its existence tells
  // whether the child got that far.
  const CommandSpec s = spec(script("child", "head -c 1048576 /dev/zero && touch \"$1\""));
  bool finished_early = true;
  auto result =
      run_streaming(s, std::vector{path_arg(marker)}, new_cancel_flag(), platform::UniqueFd(),
                    std::nullopt, [&](StdoutStream& stream) -> Result<std::size_t> {
                      char byte;
                      auto first = stream.read(std::span<char>(&byte, 1));
                      // Any result other than one byte ends in a size of 0, which the check for
                      // 1048576 then rejects.
                      if (!first || *first != 1) return std::size_t{0};
                      // Gives an unhindered child ample time to finish, so that a missing marker
                      // means it was held back.
                      std::this_thread::sleep_for(std::chrono::milliseconds(100));
                      finished_early = std::filesystem::exists(marker);
                      auto rest = QV_TRY(read_all(stream));
                      // The first byte was taken before read_all, so 1048575 + 1 gives the full
                      // size.
                      return rest.size() + 1;
                    });
  ASSERT_TRUE(result.has_value()) << process_failure_text(result.error().process);
  EXPECT_EQ(*result, 1048576u);
  EXPECT_FALSE(finished_early);
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST_F(StreamRunner, DecidedRunStopsTheConsumerEvenWithBytesLeft) {
  // At one byte per millisecond the consumer would need at least 100 seconds. The child is done
  // long before that, because the pipe and the runner's buffers take the rest, and its exit code
  // decides the run.
  const CommandSpec s = spec(script("child", "head -c 100000 /dev/zero; exit 3"));
  std::string seen_error;
  auto result = run_streaming(
      s, {}, new_cancel_flag(), platform::UniqueFd(), std::nullopt,
      [&](StdoutStream& stream) -> Result<void> {
        char byte;
        for (;;) {
          auto n = stream.read(std::span<char>(&byte, 1));
          // The stop arrives as an error and not as a zero count, which the consumer would take
          // for complete output.
          if (!n) {
            seen_error = n.error().message();
            return std::unexpected(error_from_io("read stream", {}, n.error(), false));
          }
          if (*n == 0) return {};
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(seen_error, "subprocess stopped");
  EXPECT_EQ(result.error().process.kind, ProcessFailureKind::Exit);
  EXPECT_EQ(result.error().process.detail, "non-success exit");
  // Exit code 3 in the second byte: 3 << 8 = 768.
  EXPECT_EQ(result.error().process.status, 768);
  ASSERT_TRUE(result.error().consumer_error.has_value());
  EXPECT_EQ(result.error().consumer_error->detail, "subprocess stopped");
}

struct StopCase {
  const char* name;
  bool cancel;  // else the timeout ends the run
  ProcessFailureKind kind;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StreamStops : public ChildFixture, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StreamStops, KillsTheTreeAndStopsTheConsumer) {
  const auto& c = GetParam();
  const auto pid_file = dir() / "grandchild";
  // The pid is written before the x, so a consumer that has read x knows the file is filled. The
  // shell then stays in wait, which leaves killing as the way to end it. The cancel row gets 30
  // seconds so that its timeout cannot win over the cancellation.
  const CommandSpec s = spec(
      script("child", "sleep 30 & echo $! > \"$1\"; printf x; wait"),
      limits(1 << 20, 4096, c.cancel ? std::chrono::seconds(30) : std::chrono::milliseconds(300)));
  const auto flag = new_cancel_flag();
  auto result = run_streaming(s, std::vector{path_arg(pid_file)}, flag, platform::UniqueFd(),
                              std::nullopt, [&](StdoutStream& stream) -> Result<std::string> {
                                char byte;
                                auto first = stream.read(std::span<char>(&byte, 1));
                                if (c.cancel) request_cancel(flag);
                                // Blocks until the run is stopped, since the shell and its
                                // background sleep both hold stdout open.
                                auto rest = QV_TRY(read_all(stream));
                                return rest;
                              });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().process.kind, c.kind);
  EXPECT_EQ(result.error().process.detail, "direct child killed and reaped");
  // A death by signal has the signal number in the low bits, so it is compared without a shift.
  EXPECT_EQ(result.error().process.status, SIGKILL);
  const pid_t grandchild = std::stoi(quorvanta::testing::read_file(pid_file));
  // The grandchild is not this process's to reap, and the fixture's final check sees direct
  // children only, so it is polled through /proc.
  EXPECT_TRUE(quorvanta::testing::process_dies(grandchild));
}

INSTANTIATE_TEST_SUITE_P(Table, StreamStops,
                         ::testing::Values(StopCase{"Cancelled", true,
                                                    ProcessFailureKind::Cancelled},
                                           StopCase{"Timeout", false, ProcessFailureKind::Timeout}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvanta::core
