// Media made with this machine's ffmpeg (lavfi sources) in a private
// folder, and an engine registry whose media engine runs ffmpeg through a
// wrapper that logs every argument list, one run a line.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/subprocess/program_search.h"
#include "engines/registry/media_engine.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::desktop::testing {

class MediaFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto found = core::find_program_on_path("ffmpeg");
    ASSERT_TRUE(found.has_value()) << "ffmpeg is needed";
    ffmpeg_ = *found;
  }

  // Makes `name` from ffmpeg arguments (inputs and encoders).
  std::filesystem::path make(const std::string& name, const std::string& arguments) {
    const auto path = dir_ / name;
    const std::string command =
        "'" + ffmpeg_.string() + "' -nostdin -hide_banner -loglevel error -y " + arguments + " '" + path.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }

  // A wrapper around the real ffmpeg that logs its arguments and, for the
  // filmstrip's runs (those with "-noaccurate_seek"), first sleeps `delay`.
  std::filesystem::path wrapper(const std::string& delay = "0") {
    const auto log = dir_ / "argv.log";
    const auto path = dir_.write("ffmpeg-wrapper",
                                 "#!/bin/sh\necho \"$*\" >> '" + log.string() + "'\n"
                                 "case \"$*\" in *-noaccurate_seek*) sleep " + delay + ";; esac\n"
                                 "exec '" + ffmpeg_.string() + "' \"$@\"\n");
    ::chmod(path.c_str(), 0755);
    return path;
  }

  // A registry holding the media engine on `program`, as the application
  // registers it.
  std::shared_ptr<const core::EngineRegistry> registry_with(const std::filesystem::path& program) {
    core::FfmpegProbeOptions probe = core::default_command_spec();
    probe.candidate_path = program;
    auto media = engines::registry::create_media_engine(engines::registry::FfmpegSettings{probe, true});
    EXPECT_TRUE(media) << core::error_text(media.error());
    core::EngineRegistry registry = core::empty_engine_registry();
    if (media) {
      core::register_engine(registry, *media);
      engines::registry::remember_media_engine(*media, *media);
    }
    return std::make_shared<const core::EngineRegistry>(std::move(registry));
  }

  // The logged runs whose arguments hold `needle`.
  std::vector<std::string> runs_with(const std::string& needle) const {
    std::vector<std::string> runs;
    std::istringstream lines(quorvanta::testing::read_file(dir_ / "argv.log"));
    for (std::string line; std::getline(lines, line);) {
      if (line.find(needle) != std::string::npos) runs.push_back(line);
    }
    return runs;
  }

  std::filesystem::path ffmpeg_;
  quorvanta::testing::TempDir dir_;
};

// How many of this process's children run ffmpeg (read in /proc).
int ffmpeg_children();
// How many of this process's threads carry the kernel name `name`.
int threads_named(const std::string& name);

}  // namespace quorvanta::desktop::testing
