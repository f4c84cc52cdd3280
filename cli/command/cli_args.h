// The parsed command line of `quorvanta`: one record per subcommand, held in
// the Cli record's union. Plain values built by parse_cli_arguments.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/catalog/operation_record.h"
#include "core/job/planned_job.h"

namespace quorvanta::cli {

// --json and the input paths of the subcommands that take files.
struct InputsArgs {
  bool json = false;
  std::vector<std::filesystem::path> paths;  // at least one
};

// Where outputs go and how free names are formed.
struct OutputArgs {
  std::optional<std::filesystem::path> out_dir;
  core::CollisionStyle collision = core::CollisionStyle::SpaceNumber;
};

struct DuplicatesArgs {
  bool json = false;
  std::optional<std::filesystem::path> csv;
  bool exact_only = false;
  std::vector<std::filesystem::path> paths;
};

struct RecipesArgs {
  bool json = false;
};

struct RecipeArgs {
  std::string id;
  std::optional<std::pair<double, double>> focal;
  std::optional<std::string> fit;
  std::optional<std::string> pad;
  std::optional<std::string> color;
  bool enlarge = false;
  OutputArgs output;
  InputsArgs inputs;
};

struct FormatsArgs {
  bool json = false;
};

struct OperationsArgs {
  std::optional<core::OperationClass> kind;
  bool available = false;
  bool json = false;
};

struct EnginesArgs {
  bool json = false;
};

struct InspectArgs {
  InputsArgs inputs;
};

struct MenusArgs {
  InputsArgs inputs;
};

struct RunArgs {
  std::string operation_id;
  std::vector<std::string> params;  // every --param text, in the order given
  OutputArgs output;
  InputsArgs inputs;
};

struct ConvertArgs {
  std::string to;
  std::optional<std::uint8_t> quality;
  std::optional<std::string> background;
  OutputArgs output;
  InputsArgs inputs;
};

// In the order of the help listing and of dispatch.
using CliCommand = std::variant<DuplicatesArgs, RecipesArgs, RecipeArgs, FormatsArgs, OperationsArgs,
                                EnginesArgs, InspectArgs, MenusArgs, RunArgs, ConvertArgs>;

struct Cli {
  CliCommand command;
};

}  // namespace quorvanta::cli
