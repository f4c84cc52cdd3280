// EngineOutput: what an engine's run returns; every consumer handles exactly
// these five variants. Move-only, like the staged values inside.
#pragma once

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "core/error/report.h"
#include "core/output/staged_output.h"

namespace quorvanta::core {

// An action that did its work itself; nothing was staged.
struct ActionOutputs {
  std::vector<std::filesystem::path> paths;
  ReportDetails details = NoDetails{};
};

// One staged output file.
struct StagedFileOutput {
  ReportDetails details = NoDetails{};
  StagedFile file;
};

// One file unpacked from a single compressed stream.
struct ExtractedFile {
  OutputValidator validator = BuiltInValidator{};
  StagedTempFile file;
  std::string format;
};

// Several files, all directly inside the staging folder.
struct StagedFilesOutput {
  StagedOutputs outputs;
};

// A folder tree (extracted archives).
struct StagedTreeOutput {
  StagedOutputs outputs;
};

using EngineOutput = std::variant<ActionOutputs, StagedFileOutput, ExtractedFile, StagedFilesOutput,
                                  StagedTreeOutput>;

}  // namespace quorvanta::core
