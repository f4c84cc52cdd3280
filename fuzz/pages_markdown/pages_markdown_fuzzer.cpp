// The document helper's Pages reader over arbitrary bytes taken as a Pages
// file: the request's Markdown or one of the helper's failures, never a
// crash; after a failure nothing is at the output path, and either way the
// reader leaves no working files behind. The runs share one private folder.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "engines/documents/pages/reader/pages_markdown.h"

namespace {

namespace fs = std::filesystem;

void check(bool holds) {
  if (!holds) __builtin_trap();
}

const fs::path& run_folder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "qv-pages-fuzz-XXXXXX").string();
    check(::mkdtemp(pattern.data()) != nullptr);
    return fs::path(pattern);
  }();
  static const bool removed_at_exit = [] {
    return std::atexit([] {
      std::error_code error;
      fs::remove_all(folder, error);
    }) == 0;
  }();
  (void)removed_at_exit;
  return folder;
}

std::size_t entries_in(const fs::path& folder) {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    (void)entry;
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta::engines::documents;
  const fs::path& folder = run_folder();
  const fs::path input = folder / "in.pages";
  const fs::path output = folder / "out.md";
  {
    std::ofstream out(input, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    check(out.good());
  }
  DocHelperRequest request;
  request.input_path = input.string();
  request.input_format = "pages";
  request.output_path = output.string();
  request.input_bytes = 1 << 24;
  request.output_bytes = 1 << 20;
  std::vector<std::string> warnings;
  const auto read = read_pages_markdown(request, warnings);
  std::error_code error;
  const bool written = fs::exists(output, error);
  check(read.has_value() == written);
  if (written) check(fs::file_size(output) <= request.output_bytes);
  check(entries_in(folder) == (written ? 2u : 1u));
  fs::remove(output, error);
  return 0;
}
