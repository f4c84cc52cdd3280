// The desktop's copy task on the real clipboard service: files land on the
// clipboard as a file manager pastes them; a failed start is the answer.
#include "desktop/services/clipboard_handle.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

namespace quorvanta::desktop::services {
namespace {

namespace fs = std::filesystem;

// Asks a separate xclip process for the clipboard, so the tests see what another program would be
// given. 2>&1 folds xclip's own errors into the result, so a failed read shows its reason in the
// comparison, and timeout ends a read that hangs after 10 seconds.
std::string paste(const std::string& target) {
  std::string out;
  FILE* pipe = ::popen(("timeout 10 xclip -selection clipboard -t " + target + " -o 2>&1").c_str(), "r");
  std::array<char, 4096> buffer{};
  while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  ::pclose(pipe);
  return out;
}

std::string paste_uri_list() { return paste("text/uri-list"); }

TEST(ClipboardDesktop, CopyTaskPlacesFilesThroughTheService) {
  quorvanta::testing::Xvfb xvfb;
  ASSERT_TRUE(xvfb.ok()) << xvfb.error();
  ::setenv("DISPLAY", xvfb.display().c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  quorvanta::testing::TempDir tmp;
  const fs::path file = tmp.write("a.jpg", "jpeg");
  // DISPLAY has to be set before this call, since the start connects to the display it names. An
  // X11 selection is served by its owner on request, so the handle stays in scope until xclip has
  // read it.
  const jobs::ClipboardHandle handle = start_desktop_clipboard();
  ASSERT_FALSE(handle.start_error) << *handle.start_error;
  const auto answer = jobs::copy_files_task({file}, handle);
  ASSERT_TRUE(answer) << answer.error();
  // canonical throws if the file no longer exists, so tmp has to live until this comparison.
  EXPECT_EQ(paste_uri_list(), "file://" + fs::canonical(file).string());
}

TEST(ClipboardDesktop, CopyTextPlacesTheText) {
  quorvanta::testing::Xvfb xvfb;
  ASSERT_TRUE(xvfb.ok()) << xvfb.error();
  ::setenv("DISPLAY", xvfb.display().c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  const jobs::ClipboardHandle handle = start_desktop_clipboard();
  ASSERT_FALSE(handle.start_error) << *handle.start_error;
  const auto answer = jobs::copy_text_task("#2457D6 · Überblick", handle);
  ASSERT_TRUE(answer) << answer.error();
  // The middle dot and the Ü take two bytes each in UTF-8, so a wrong encoding would fail here.
  EXPECT_EQ(paste("UTF8_STRING"), "#2457D6 · Überblick");
}

TEST(ClipboardDesktop, AFailedStartIsTheAnswer) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  quorvanta::testing::TempDir tmp;
  const jobs::ClipboardHandle handle = start_desktop_clipboard();
  // The failed start still gave a handle; its reason comes out as this task's error.
  const auto answer = jobs::copy_files_task({tmp.write("a.jpg", "jpeg")}, handle);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "No clipboard is available in this session: $DISPLAY variable not set and no value was provided explicitly");
}

}  // namespace
}  // namespace quorvanta::desktop::services
