// Running the built quorvanta-svg-helper from tests, and request texts.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/helper_process.h"

namespace quorvanta::testing {

// The helper with these arguments and standard input from `input`.
ProgramRun run_svg_helper_with(std::vector<std::string> args, const std::filesystem::path& input = "/dev/null");

// A request's JSON with the given members (numbers and booleans as written).
struct SvgRequestText {
  std::string version = "1";
  std::string input_path;
  std::string output_path;
  std::string input_bytes = "1000000";
  std::string max_pixels = "64000000";
  std::string max_dimension = "16384";
  std::string max_alloc = "1073741824";
  std::string scale = "1";
  std::string white = "false";
  std::string extra;  // appended members, starting with a comma
  std::string text() const;
};

}  // namespace quorvanta::testing
