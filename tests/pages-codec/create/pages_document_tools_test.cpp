// A new Pages document checked by outside readers: protoc --decode_raw on
// every object payload, unzip -t on the written package, and pages2text
// (libetonyek-tools) whose output is only printed, its support of this
// format being partial.
#include <cstdio>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pages-codec/create/pages_document.h"
#include "pages-codec/iwa/iwa_archives.h"
#include "pages-codec/package/package_zip.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::pages_codec {
namespace {

struct CommandRun {
  int status = -1;
  std::string output;
};

CommandRun run(const std::string& command) {
  CommandRun result;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[4096];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, got);
  result.status = ::pclose(pipe);
  return result;
}

TEST(NewPagesDocument, EveryPayloadDecodesWithProtocAndTheZipTestsClean) {
  testing::TempDir dir;
  const bool letter_flags[] = {false, true};
  for (const bool letter : letter_flags) {
    const IworkPackage package = iwork_build_metadata_stream(iwork_create_pages_document(letter));
    std::size_t payloads = 0;
    for (const IworkPackageEntry& entry : package.entries) {
      if (!entry.path.ends_with(".iwa")) continue;
      const auto archives = iwa_read_archives(entry.bytes);
      ASSERT_TRUE(archives.has_value()) << entry.path;
      for (const IwaArchive& archive : *archives) {
        const std::string& bytes = archive.messages.at(0).payload;
        if (bytes.empty()) continue;  // protoc prints nothing for an empty message
        const auto input = dir.write(fmt::format("{}.bin", archive.identifier), bytes);
        const CommandRun decoded = run(fmt::format("protoc --decode_raw < '{}'", input.native()));
        EXPECT_EQ(decoded.status, 0) << entry.path << " object " << archive.identifier << ": "
                                     << decoded.output;
        ++payloads;
      }
    }
    EXPECT_EQ(payloads, 68U);  // 1, 2, 71 and 1000 to 1065 but the empty 1063

    const auto zip = dir / (letter ? "letter.pages" : "a4.pages");
    ASSERT_TRUE(iwork_write_package_zip(package.entries, zip).has_value());
    const CommandRun tested = run(fmt::format("unzip -t '{}'", zip.native()));
    EXPECT_EQ(tested.status, 0) << tested.output;
    EXPECT_NE(tested.output.find("No errors detected"), std::string::npos) << tested.output;

    const CommandRun pages2text = run(fmt::format("pages2text '{}'", zip.native()));
    if (pages2text.status == -1) continue;
    std::printf("pages2text on %s: status %d, output %zu bytes: %s\n", zip.filename().c_str(),
                pages2text.status, pages2text.output.size(), pages2text.output.substr(0, 200).c_str());
  }
}

}  // namespace
}  // namespace quorvanta::pages_codec
