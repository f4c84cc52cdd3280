// Outside readers in the tools tests: running a command, protoc --decode_raw
// on every object payload of a package and unzip -t on its written archive.
#pragma once

#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pages-codec/iwa/iwa_archives.h"
#include "pages-codec/package/package.h"
#include "pages-codec/package/package_zip.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::pages_codec::create_test {

using quorvanta::testing::CommandRun;
using quorvanta::testing::run_command;

// Decodes every non-empty object payload with protoc; answers how many.
inline std::size_t decode_payloads_with_protoc(const IworkPackage& package,
                                               testing::TempDir& dir) {
  std::size_t payloads = 0;
  for (const IworkPackageEntry& entry : package.entries) {
    if (!entry.path.ends_with(".iwa")) continue;
    const auto archives = iwa_read_archives(entry.bytes);
    EXPECT_TRUE(archives.has_value()) << entry.path;
    if (!archives) continue;
    for (const IwaArchive& archive : *archives) {
      const IwaPayload& bytes = archive.messages.at(0).payload;
      if (bytes.empty()) continue;  // protoc prints nothing for an empty message
      const auto input = dir.write(fmt::format("{}.bin", archive.identifier), bytes);
      const CommandRun decoded = run_command(fmt::format("protoc --decode_raw < '{}'", input.native()));
      EXPECT_EQ(decoded.status, 0) << entry.path << " object " << archive.identifier << ": "
                                   << decoded.output;
      ++payloads;
    }
  }
  return payloads;
}

// Writes the package as `name` in `dir`, checks it with unzip -t and answers
// its path.
inline std::filesystem::path zip_and_test(const IworkPackage& package, testing::TempDir& dir,
                                          const std::string& name) {
  const auto zip = dir / name;
  EXPECT_TRUE(iwork_write_package_zip(package.entries, zip).has_value());
  const CommandRun tested = run_command(fmt::format("unzip -t '{}'", zip.native()));
  EXPECT_EQ(tested.status, 0) << tested.output;
  EXPECT_NE(tested.output.find("No errors detected"), std::string::npos) << tested.output;
  return zip;
}

// Runs a text extractor on `zip` and prints its outcome.
inline void print_reader_outcome(const char* reader, const std::filesystem::path& zip) {
  const CommandRun text = run_command(fmt::format("{} '{}'", reader, zip.native()));
  std::printf("%s on %s: status %d, output %zu bytes: %s\n", reader, zip.filename().c_str(),
              text.status, text.output.size(), text.output.substr(0, 200).c_str());
}

}  // namespace quorvanta::pages_codec::create_test
