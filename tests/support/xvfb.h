// A private Xvfb server for one test: started with -displayfd so that
// parallel tests never share a display, killed (and reaped) when the object
// goes. Not thread-safe; own it from the test's main thread.
//
//   quorvanta::testing::Xvfb xvfb;
//   ASSERT_TRUE(xvfb.ok()) << xvfb.error();
//   setenv("DISPLAY", xvfb.display().c_str(), 1);
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/wait_limit.h"

namespace quorvanta::testing {

struct XvfbOptions {
  // One "WxHxD" per screen.
  std::vector<std::string> screens{"1280x1024x24"};
  std::vector<std::string> extra_args;
  // Stretched by the load, as every wait of the tests.
  std::chrono::milliseconds start_limit = kWaitLimit;
};

class Xvfb {
 public:
  Xvfb() : Xvfb(XvfbOptions{}) {}
  explicit Xvfb(const XvfbOptions& options);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool ok() const { return pid_ > 0 && !display_.empty(); }
  const std::string& error() const { return error_; }
  // ":N"
  const std::string& display() const { return display_; }

 private:
  void stop();

  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
};

}  // namespace quorvanta::testing
