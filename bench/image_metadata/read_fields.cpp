// Reads the eight fields of every file named on the command line through the
// image-metadata engine, as the metadata editor asks for them (pinned input,
// default limits, header probe included), and prints how many were read.
//   image_metadata_read_fields FILE...
#include <cstdio>

#include "core/catalog/operation_catalog.h"
#include "core/intake/intake.h"
#include "engines/image_metadata/lib/image_metadata_engine.h"

int main(int argc, char** argv) {
  using namespace quorvanta;
  const engines::image_metadata::ImageMetadataEngine engine;
  const core::OperationRecord& record = *core::find_operation(engines::image_metadata::kEditMetadataOperationId);
  core::PinnedInputs inputs = core::new_pinned_inputs_default();
  std::size_t read = 0;
  for (int i = 1; i < argc; ++i) {
    const auto id = core::inspect_input(inputs, argv[i], core::IntakeMode::Lenient);
    if (!id) {
      std::fprintf(stderr, "%s: %s\n", argv[i], id.error().detail.c_str());
      return 1;
    }
    const core::MetadataBudget budget{core::IntakeLimits{}, core::EngineLimits{}, std::chrono::steady_clock::now()};
    const auto value = engine.engine_read_metadata(record, *core::find_pinned_input(inputs, *id), budget,
                                                   core::new_cancel_flag());
    if (!value) {
      std::fprintf(stderr, "%s: %s\n", argv[i], value.error().detail.c_str());
      return 1;
    }
    ++read;
  }
  std::printf("%zu files read\n", read);
  return 0;
}
