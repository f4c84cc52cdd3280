/*
 * Builds the closing error for an interrupted job from the source path and the list of published
 * paths. The wording has three forms, for no output, one output and several, and shows file names
 * in place of full paths where a path has one.
 */
#include "core/runner/defect_outcome.h"

#include <fmt/format.h>

namespace quorvanta::core {
namespace {

// The last component, or the whole path when it has none ("/", "..").
std::string file_name_of(const std::filesystem::path& path) {
  std::filesystem::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return path.string();
  return name.string();
}

}  // namespace

Error defect_error(const std::filesystem::path& source, std::span<const std::filesystem::path> published) {
  std::string saved;
  if (published.empty()) {
    saved = "Nothing was saved.";
  } else if (published.size() == 1) {
    saved = fmt::format("{} was saved, but the job did not finish cleanly.", file_name_of(published.front()));
  } else {
    // Three outputs beginning with /out/a.jpg read as "3 outputs were saved (first: a.jpg)".
    saved = fmt::format("{} outputs were saved (first: {}), but the job did not finish cleanly.",
                        published.size(), file_name_of(published.front()));
  }
  return error_new(ErrorKind::ValidationFailed, "convert file", source,
                   fmt::format("Quorvanta hit an internal error while converting {}. {}", file_name_of(source),
                               saved));
}

}  // namespace quorvanta::core
