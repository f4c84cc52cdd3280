// Removes all metadata from one image the way the image-metadata engine's
// "remove all" will, as a user's job runs it: read and decode under the
// job's limits, filter or re-encode, stage the file, run its pre-publication
// validator (byte check, re-decode, row-by-row pixel comparison, metadata
// walk) and publish it as <output>. Run by compare_strip_compress.sh beside
// exiftool, until the operation is served by `quorvanta run`.
//
//   imagetools_strip_bench <input> <format> <output>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "core/catalog/operation_catalog.h"
#include "engines/imagetools/metadata_strip.h"
#include "platform/files/entry_identity.h"

int main(int argc, char** argv) {
  using namespace quorvanta;
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <input> <format> <output>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path path = std::filesystem::absolute(argv[1]);
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 1;
  core::IntakeRecord input;
  input.path = path;
  input.file_name = path.filename().string();
  input.size = static_cast<std::uint64_t>(status.st_size);
  input.modified = {status.st_mtim.tv_sec, static_cast<std::uint32_t>(status.st_mtim.tv_nsec)};
  input.identity = platform::identity_from_stat(status);
  input.is_regular = true;
  input.format = core::FormatId(argv[2]);
  core::PlannedJob plan;
  plan.inputs = {input};
  plan.destination = std::filesystem::absolute(argv[3]).parent_path();
  plan.operation = core::find_operation("tool.image.edit_metadata");
  core::JobContext job = core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
  auto output = engines::imagetools::strip_image_metadata(input, job);
  if (!output) {
    std::fprintf(stderr, "%s\n", output.error().detail.c_str());
    return 1;
  }
  const auto& validator = std::get<core::CustomValidator>(output->file.validator).validator;
  if (auto valid = validator->validate(output->file.file.fd(), output->file.file.path(), job.intake_limits, {});
      !valid) {
    std::fprintf(stderr, "%s\n", valid.error().detail.c_str());
    return 1;
  }
  std::filesystem::rename(output->file.file.path(), argv[3]);
  output->file.file.release();
  return 0;
}
