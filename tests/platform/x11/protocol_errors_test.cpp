/*
 * Checks that the protocol error log describes an X error the first time its code turns up and
 * stays quiet on repeats.
 */
#include "platform/x11/protocol_errors.h"

#include <gtest/gtest.h>

namespace quorvanta::platform {
namespace {

xcb_generic_error_t error_of(std::uint8_t code, std::uint32_t resource) {
  xcb_generic_error_t error{};
  error.error_code = code;
  error.resource_id = resource;
  error.major_code = 20;
  return error;
}

TEST(ProtocolErrorLog, ReportsEachCodeOnce) {
  ProtocolErrorLog log;
  auto first = log.report(error_of(3, 0x1200005));
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "Observe X11 gesture protocol: X11 error 3 (BadWindow) on request 20.0, "
                    "resource 0x1200005");
  // Another window, but code 3 again: the resource makes no difference.
  EXPECT_FALSE(log.report(error_of(3, 0x1300001)));
  // Code 5 is new, so it is reported.
  EXPECT_TRUE(log.report(error_of(5, 0)));
}

}  // namespace
}  // namespace quorvanta::platform
