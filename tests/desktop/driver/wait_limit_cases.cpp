// The waits' limit on a clock and a load of the test's own: it stretches
// with the heaviest load seen while waiting (also when the load comes after
// the wait began), never past its ceiling, and the time the program is
// stopped is not counted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/wait_limit.h"

namespace quorvanta::testing {
namespace {

using namespace std::chrono_literals;

// Advances the clock by `by` with `load` on the machine and the program
// `stopped` or not during that time, then looks.
struct Step {
  std::chrono::milliseconds by;
  double load;
  bool stopped = false;
};

struct LimitCase {
  std::string name;
  std::vector<Step> steps;
  // Whether the last look found the limit reached, and the words it gives.
  bool reached;
  std::string described;
};

class WaitLimitCases : public ::testing::TestWithParam<LimitCase> {};

TEST_P(WaitLimitCases, StretchesWithTheLoadAndTheStoppedTime) {
  const LimitCase& c = GetParam();
  WaitLimit::Clock::time_point now{};
  double load = c.steps.front().load;
  bool stopped = false;
  WaitLimit limit(1s, [&] { return stopped; },
                  {.now = [&] { return now; }, .load = [&] { return MachineLoad{load, 4}; }});
  bool reached = false;
  for (const Step& step : c.steps) {
    now += step.by;
    load = step.load;
    stopped = step.stopped;
    reached = limit.reached();
  }
  EXPECT_EQ(reached, c.reached);
  EXPECT_EQ(limit.describe(), c.described);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, WaitLimitCases,
    ::testing::Values(
        LimitCase{"quiet_machine_not_yet", {{999ms, 2}}, false, "limit 1 s reached at load 2.0 on 4 cores"},
        LimitCase{"quiet_machine_at_the_base", {{1000ms, 2}}, true, "limit 1 s reached at load 2.0 on 4 cores"},
        // Four runnable tasks a core: four times the base, even though the
        // load came halfway through the wait.
        LimitCase{"load_rising_while_waiting", {{500ms, 1}, {3400ms, 16}}, false,
                  "limit 4 s reached at load 16.0 on 4 cores"},
        LimitCase{"load_rising_then_reached", {{500ms, 1}, {3500ms, 16}}, true,
                  "limit 4 s reached at load 16.0 on 4 cores"},
        // A load that passes leaves the limit where it went.
        LimitCase{"load_gone_again", {{100ms, 16}, {3800ms, 0}}, false, "limit 4 s reached at load 16.0 on 4 cores"},
        LimitCase{"ceiling_of_the_stretch", {{4999ms, 400}}, false, "limit 5 s reached at load 400.0 on 4 cores"},
        LimitCase{"ceiling_reached", {{5000ms, 400}}, true, "limit 5 s reached at load 400.0 on 4 cores"},
        // 3 s stopped between 0.2 s and 0.9 s of the program's time.
        LimitCase{"stopped_time_not_counted", {{200ms, 1}, {3000ms, 1, true}, {700ms, 1}}, false,
                  "limit 1 s reached at load 1.0 on 4 cores, 3 s more while the program was stopped"},
        LimitCase{"stopped_then_reached", {{200ms, 1}, {3000ms, 1, true}, {800ms, 1}}, true,
                  "limit 1 s reached at load 1.0 on 4 cores, 3 s more while the program was stopped"},
        // A program stopped for good still ends the wait, at the ceiling.
        LimitCase{"stopped_for_good", {{100ms, 1}, {4900ms, 1, true}}, true,
                  "limit 1 s reached at load 1.0 on 4 cores, 5 s more while the program was stopped"}),
    [](const auto& info) { return info.param.name; });

// The machine's own numbers: cores from the system, a load that is a number.
TEST(MachineLoad, ReadsTheLoadOfThisMachine) {
  const MachineLoad seen = machine_load();
  EXPECT_GE(seen.cores, 1);
  EXPECT_GE(seen.load, 0.0);
  EXPECT_EQ(process_state(::getpid()), 'R');
  EXPECT_FALSE(process_stopped(::getpid()));
}

}  // namespace
}  // namespace quorvanta::testing
