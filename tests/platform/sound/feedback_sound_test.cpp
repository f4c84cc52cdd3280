// The feedback sounds: each cue's name in the desktop's sound theme, and a
// session without a sound server that stays silent without failing.
#include "platform/sound/feedback_sound.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace quorvanta::platform {
namespace {

TEST(FeedbackSound, EachCueIsASoundOfTheFreedesktopTheme) {
  struct Case {
    FeedbackCue cue;
    std::string_view name;
  };
  const Case cases[] = {{FeedbackCue::Tick, "audio-volume-change"},
                        {FeedbackCue::Drop, "message"},
                        {FeedbackCue::Done, "complete"},
                        {FeedbackCue::Failed, "dialog-error"}};
  const std::filesystem::path theme = "/usr/share/sounds/freedesktop/stereo";
  for (const Case& c : cases) {
    EXPECT_EQ(feedback_sound_name(c.cue), c.name);
    // The theme the package recommends has every one of them.
    if (std::filesystem::is_directory(theme)) {
      EXPECT_TRUE(std::filesystem::exists(theme / (std::string(c.name) + ".oga"))) << c.name;
    }
  }
}

TEST(FeedbackSound, WithoutASoundServerNothingPlaysAndTheReasonIsGiven) {
  ::setenv("PULSE_SERVER", "unix:/nonexistent/quorvanta-no-sound-server", 1);
  EXPECT_FALSE(feedback_sound_available());
  for (const FeedbackCue cue : {FeedbackCue::Tick, FeedbackCue::Done}) {
    const auto played = play_feedback_sound(cue);
    ASSERT_FALSE(played);
    EXPECT_FALSE(played.error().empty());
  }
}

}  // namespace
}  // namespace quorvanta::platform
