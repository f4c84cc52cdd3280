// A progress sink that notes the private working folders present in a job's
// destination each time the job reports progress, so a test can see how the
// folders of a running job are named.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/job/job_context.h"
#include "core/output/staging_owner.h"

namespace quorvanta::testing {

class WorkingFolderProbe : public core::ProgressSink {
 public:
  explicit WorkingFolderProbe(std::filesystem::path destination) : destination_(std::move(destination)) {}

  void report(core::JobStage, float) override {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(destination_, error)) {
      const std::string name = entry.path().filename();
      if (name.starts_with(".quorvanta-") && entry.is_directory(error)) seen_.insert(name);
    }
  }

  // Every working folder the job made is named as staging of this process,
  // so that the next job in the folder removes it once this process is gone.
  void expect_owned_by_this_process() const {
    ASSERT_FALSE(seen_.empty()) << "the job made no working folder in its destination";
    const auto start = core::process_start_time(::getpid());
    ASSERT_TRUE(start.has_value());
    for (const std::string& name : seen_) {
      EXPECT_EQ(core::staged_name_owner(name), (core::StagingOwner{::getpid(), *start})) << name;
    }
  }

 private:
  std::filesystem::path destination_;
  std::set<std::string> seen_;
};

}  // namespace quorvanta::testing
