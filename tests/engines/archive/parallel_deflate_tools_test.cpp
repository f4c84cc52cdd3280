// A TAR.GZ of many blocks, deflated side by side, passes gzip -t, lists
// through GNU tar and passes the engine's own read-back check.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/format/byte_reader.h"
#include "engines/archive/archive_check.h"
#include "engines/archive/bounded_output.h"
#include "engines/archive/member_copy.h"
#include "engines/archive/stream_encoders.h"
#include "engines/archive/tar_builder.h"
#include "platform/files/unique_fd.h"
#include "tests/engines/archive/archive_fixture.h"
#include "tests/engines/archive/tool_runner.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::archive {
namespace {

// A fixed generator: the same size and seed give the same bytes on each run. The top four bits of
// the state pick the branch, so values 0 to 4 out of 16 append 64 bytes of shifted state and the
// rest a line of C text, which mixes data that packs badly with data that packs well. The last
// append can overshoot, hence the final resize. Size 0 skips the loop and gives an empty string.
std::string mixed(std::size_t size, std::uint32_t seed) {
  std::string out;
  std::uint32_t state = seed;
  while (out.size() < size) {
    state = state * 1103515245u + 12345u;
    if ((state >> 28) < 5) {
      for (int i = 0; i < 64; ++i) out.push_back(static_cast<char>(state >> (i % 24)));
    } else {
      out += "static inline int value_" + std::to_string(state % 500) + "(void) { return 0; }\n";
    }
  }
  out.resize(size);
  return out;
}

TEST(ParallelGzipTools, ManyBlocksPassTheToolsAndTheReadBackCheck) {
  testing::TempDir dir;
  const std::vector<std::pair<std::string, std::size_t>> files = {
      {"tree/a.h", 300000}, {"tree/empty", 0}, {"tree/b.bin", 131072}, {"tree/c.h", 411111}};
  // The folder comes first and has no bytes of its own, so members is one longer than contents:
  // members[1] belongs to contents[0].
  std::vector<StagedMember> members = {{"tree", 1700000000, 0, 0, 0, 0755, true}};
  std::vector<std::string> contents;
  for (const auto& [name, size] : files) {
    // Seeding with size + 1 gives the files different streams. The push must come first, since the
    // CRC-32 below is taken from contents.back().
    contents.push_back(mixed(size, static_cast<std::uint32_t>(size) + 1));
    members.push_back({name, 1700000000, 0, size, update_crc32(0, contents.back()), 0644, false});
  }

  const std::filesystem::path path = dir / "out.tar.gz";
  {
    // The inner scope closes this descriptor before the tools open the file by name.
    const platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    BoundedOutputWriter sink(fd.get(), test_budget(), path);
    auto encoder = make_stream_encoder(StreamCodec::Gzip, sink);
    ASSERT_TRUE(encoder.has_value());
    TarBuilder builder(**encoder, path, test_budget());
    for (std::size_t i = 0; i < members.size(); ++i) {
      const StagedMember& m = members[i];
      const TarMemberFields fields{m.name, m.mode, m.size, 1700000000, m.is_directory, false};
      if (m.is_directory) {
        ASSERT_TRUE(builder.append(fields, 0, nullptr).has_value());
      } else {
        core::MemoryByteReader data(contents[i - 1]);
        ASSERT_TRUE(builder.append(fields, 0, &data).has_value());
      }
    }
    // The builder writes through the encoder, so the tar has to end before the gzip stream does.
    ASSERT_TRUE(builder.finish().has_value());
    ASSERT_TRUE((*encoder)->finish().has_value());
  }

  EXPECT_TRUE(run_shell(dir.path(), "gzip -t out.tar.gz").has_value());
  EXPECT_EQ(run_shell(dir.path(), "tar -tzf out.tar.gz").value_or(""),
            "tree\ntree/a.h\ntree/empty\ntree/b.bin\ntree/c.h\n");
  dir.write("c.expected", contents.back());
  // The pipeline's status is that of cmp, so one differing byte fails the run. The last file in
  // the list is tree/c.h, which is why contents.back() is its expected text.
  EXPECT_TRUE(run_shell(dir.path(), "tar -xzOf out.tar.gz tree/c.h | cmp - c.expected").has_value());

  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  auto checked = verify_compressed_archive(fd.get(), "tar.gz", path, members, test_budget(), true);
  EXPECT_TRUE(checked.has_value()) << core::error_text(checked.error());
}

}  // namespace
}  // namespace quorvanta::engines::archive
