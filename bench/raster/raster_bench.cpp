// One conversion through the built-in raster engine, or one preview:
//   raster_bench convert <operation id> <input> <input format> <destination folder>
//   raster_bench preview <input> <max side>
// The staged output is validated and left under a hidden name in the folder.
// Prints the wall time in milliseconds.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "core/catalog/operation_catalog.h"
#include "core/imaging/preview.h"
#include "engines/builtin_raster/builtin_raster_engine.h"

namespace {

using namespace quorvanta;

// Runs one preview decode or one raster conversion from the command line and prints how long it
// took. For a conversion, main pins the input into a job, calls the engine directly without a
// pool, then has the staged file checked by the validator the engine returned with it. Errors from
// these steps go through one helper that prints the detail and gives exit code 1; wrong usage or
// an unknown operation gives 2.
int fail(const core::Error& error) {
  std::fprintf(stderr, "%s\n", error.detail.c_str());
  return 1;
}

// Fills the record from a single stat call, so size, modification time and identity describe the
// same moment. The format is taken from the fixed list; an id outside it leaves record.format at
// its default.
core::IntakeRecord pin(const std::filesystem::path& path, std::string_view format) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  core::IntakeRecord record;
  record.path = std::filesystem::absolute(path);
  record.size = static_cast<std::uint64_t>(status.st_size);
  record.modified = {status.st_mtim.tv_sec, static_cast<std::uint32_t>(status.st_mtim.tv_nsec)};
  record.identity = platform::identity_from_stat(status);
  record.is_regular = true;
  for (std::string_view id : {"jpg", "png", "webp", "tiff", "bmp", "jxl"}) {
    if (id == format) record.format = core::FormatId(id);
  }
  return record;
}

}  // namespace

int main(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  const std::string mode = argc > 1 ? argv[1] : "";
  // The count includes the program name: preview with an input and a side makes 4, convert with
  // its four arguments makes 6.
  if (mode == "preview" && argc == 4) {
    auto preview = core::decode_preview(argv[2], static_cast<std::uint32_t>(std::stoul(argv[3])),
                                        core::IntakeLimits{}, core::new_cancel_flag());
    if (!preview) return fail(preview.error());
  } else if (mode == "convert" && argc == 6) {
    engines::builtin_raster::install_builtin_raster_engine();
    core::PlannedJob job;
    job.inputs = {pin(argv[3], argv[4])};
    job.destination = std::filesystem::absolute(argv[5]);
    job.operation = core::find_operation(argv[2]);
    if (job.operation == nullptr) return 2;
    core::JobContext context = core::new_job_context(job, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
    auto output = engines::builtin_raster::BuiltinRasterEngine().engine_run(job, context);
    if (!output) return fail(output.error());
    // A reference into output, which must stay alive until validation ends. The descriptor is
    // rewound first because the engine's writing may have left its offset past the start.
    auto& staged = std::get<core::StagedFileOutput>(*output).file;
    ::lseek(staged.file.fd(), 0, SEEK_SET);
    auto valid = std::get<core::CustomValidator>(staged.validator)
                     .validator->validate(staged.file.fd(), staged.file.path(), core::IntakeLimits{}, {});
    if (!valid) return fail(valid.error());
  } else {
    std::fprintf(stderr, "usage: raster_bench convert <op> <input> <format> <folder> | preview <input> <side>\n");
    return 2;
  }
  // The clock started at the top of main, so a conversion's figure includes pinning the input and
  // validating the result.
  const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
  std::printf("%.1f\n", elapsed.count());
  return 0;
}
