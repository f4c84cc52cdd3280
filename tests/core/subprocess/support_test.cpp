// The small pieces under the runners: byte rings, UTF-8 text, thread names.
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/subprocess/byte_ring.h"
#include "core/subprocess/named_thread.h"
#include "core/error/utf8.h"

namespace quorvanta::core {
namespace {

// One row of the table. The pushes go in one call each, in order, and truncated must be true once
// a byte has been dropped, even when nothing is kept: limit 0 with "x" gives "" and true, while
// limit 0 with no push stays false.
struct RingCase {
  std::size_t limit;
  std::vector<std::string> pushes;
  std::string kept;
  bool truncated;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name a failing row, so it has
// to stay in the type's namespace.
void PrintTo(const RingCase& c, std::ostream* os) { *os << c.limit << ":" << c.kept; }

class ByteRingTable : public ::testing::TestWithParam<RingCase> {};

TEST_P(ByteRingTable, KeepsTheNewestBytes) {
  const auto& c = GetParam();
  ByteRing ring(c.limit);
  for (const auto& bytes : c.pushes) ring.push(bytes);
  EXPECT_EQ(ring.contents(), c.kept);
  EXPECT_EQ(ring.truncated(), c.truncated);
}

// The limit 5 row passes through each way of filling: "abc" and "defg" make seven bytes and leave
// "cdefg", "hijklmn" alone exceeds the limit and leaves "jklmn", and "o" pushes out one more byte
// for "klmno".
INSTANTIATE_TEST_SUITE_P(
    Table, ByteRingTable,
    ::testing::Values(RingCase{4, {"abcd"}, "abcd", false}, RingCase{4, {"abcde"}, "bcde", true},
                      RingCase{4, {"ab", "cd", "ef"}, "cdef", true},
                      RingCase{5, {"abc", "defg", "hijklmn", "o"}, "klmno", true},
                      RingCase{0, {}, "", false}, RingCase{0, {"x"}, "", true},
                      RingCase{3, {"", ""}, "", false}));

struct Utf8Case {
  std::string bytes;
  std::string fault;  // empty when valid
};

void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.fault; }

class Utf8Table : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Table, MeasuresTheFirstInvalidSequence) {
  const auto& c = GetParam();
  const auto fault = find_utf8_fault(c.bytes);
  EXPECT_EQ(fault ? utf8_fault_text(*fault) : "", c.fault);
}

// A sequence cut short by another byte is invalid and has a length, while one cut short by the end
// of the text is incomplete and has none. ED A0 80 would be a surrogate, which UTF-8 forbids, so
// the fault is already after ED and measures 1 byte.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Table,
    ::testing::Values(Utf8Case{"caf\xC3\xA9", ""},
                      Utf8Case{"a\xFF"
                               "b",
                               "invalid utf-8 sequence of 1 bytes from index 1"},
                      Utf8Case{"\xE2\x82"
                               "x",
                               "invalid utf-8 sequence of 2 bytes from index 0"},
                      Utf8Case{"\xF0\x9F\x98"
                               "x",
                               "invalid utf-8 sequence of 3 bytes from index 0"},
                      Utf8Case{"ab\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 2"},
                      Utf8Case{"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"}));

// Linux holds a thread name in 16 bytes including the final NUL, so 15 remain.
TEST(NamedThread, KernelGetsFifteenBytesWhileWeKeepTheFullName) {
  EXPECT_EQ(kernel_thread_name("quorvanta-process-pipe"), "quorvanta-proce");
  std::string seen_full, seen_kernel;
  auto thread = spawn_named_thread("quorvanta-stream-monitor", [&] {
    seen_full = current_thread_name();
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen_kernel = name;
  });
  ASSERT_TRUE(thread.has_value());
  // The thread writes both strings through references, so they may be read only after this join.
  thread->join();
  EXPECT_EQ(seen_full, "quorvanta-stream-monitor");
  EXPECT_EQ(seen_kernel, "quorvanta-strea");
}

}  // namespace
}  // namespace quorvanta::core
