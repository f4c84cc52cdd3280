/*
 * Checks two messages about an output folder that can't take a file, with the system's reason or
 * the three sizes placed into fixed sentences.
 */
#include "core/texts/fault_texts.h"

#include <gtest/gtest.h>

namespace quorvanta::core {
namespace {

TEST(FaultTexts, SayWhatHappenedAndWhatToTry) {
  // The sizes arrive as finished text in the order needed, kept free, available, so swapping two
  // arguments would still compile and only the sentence would show it.
  const struct {
    std::string text;
    std::string_view expected;
  } cases[] = {
      {folder_not_writable_text("Read-only file system"),
       "This folder can\u2019t be written to (Read-only file system). Choose another folder."},
      {folder_not_writable_text("Permission denied"),
       "This folder can\u2019t be written to (Permission denied). Choose another folder."},
      {disk_shortage_text("4.1 MiB", "1.0 GiB", "96.2 MiB"),
       "Not enough free space on this disk: the output needs about 4.1 MiB, and 1.0 GiB must stay free for the "
       "rest of the system; 96.2 MiB available. Free some space and try again."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

}  // namespace
}  // namespace quorvanta::core
