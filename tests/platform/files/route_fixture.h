// A temporary folder opened as a route, with small helpers for the tests of
// the file layer.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/files/route.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::platform::testing {

// The members are public because operation tables outside the class use them through a
// RouteFixture reference. A failed open in SetUp ends the test before its body, so a body may use
// *root.
class RouteFixture : public ::testing::Test {
 public:
  void SetUp() override {
    auto opened = route_open_directory_path(tmp.path());
    ASSERT_TRUE(opened) << opened.error().message();
    root.emplace(std::move(*opened));
  }

  EntryRoute child(const DirectoryRoute& directory, std::string_view name) {
    auto entry = route_child_entry(directory, name);
    EXPECT_TRUE(entry) << name;
    return std::move(*entry);
  }
  EntryRoute child(std::string_view name) { return child(*root, name); }

  DirectoryRoute enter(const EntryRoute& entry) {
    auto directory = route_enter_directory(entry);
    EXPECT_TRUE(directory) << (directory ? "" : directory.error().message());
    return std::move(*directory);
  }

  void mkdir(const std::string& relative) const {
    ASSERT_EQ(::mkdir((tmp.path() / relative).c_str(), 0755), 0) << relative;
  }
  // The target is stored as given, so a relative one is resolved from the link's own folder.
  void symlink(const std::string& target, const std::string& relative) const {
    ASSERT_EQ(::symlink(target.c_str(), (tmp.path() / relative).c_str()), 0) << relative;
  }
  std::filesystem::path path(const std::string& relative) const { return tmp.path() / relative; }

  static mode_t umask_now() {
    // The mask can be read this way only by setting it, so it is cleared for a moment and put
    // back. It belongs to the whole process: no other thread may create files meanwhile.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
  }

  quorvanta::testing::TempDir tmp;
  std::optional<DirectoryRoute> root;
};

// The message of a failed result ("" when it succeeded).
template <class T>
std::string failure_text(const T& result) {
  return result ? std::string() : result.error().message();
}

}  // namespace quorvanta::platform::testing
