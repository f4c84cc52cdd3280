/*
 * Starts the built SVG helper with a test's arguments and input file, and builds the JSON request
 * text that tests give it.
 */
#include "tests/engines/vector/helper/helper_run.h"

namespace quorvanta::testing {

ProgramRun run_svg_helper_with(std::vector<std::string> args, const std::filesystem::path& input) {
  ProgramLaunch launch;
  launch.argv = {QV_SVG_HELPER_BINARY};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.input = input;
  return run_program(launch);
}

std::string SvgRequestText::text() const {
  // Nothing is quoted or escaped beyond the two paths' quotation marks, so a malformed value
  // reaches the helper as written.
  return "{\"version\":" + version + ",\"input_path\":\"" + input_path + "\",\"output_path\":\"" + output_path +
         "\",\"input_bytes\":" + input_bytes + ",\"max_pixels\":" + max_pixels + ",\"max_dimension\":" + max_dimension +
         ",\"max_alloc\":" + max_alloc + ",\"scale\":" + scale + ",\"white\":" + white + extra + "}";
}

}  // namespace quorvanta::testing
