// SHA-256 against the standard test vectors, incremental feeding across
// buffer boundaries, and digests of descriptors and files.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "core/hash/sha256.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::core {
namespace {

TEST(Sha256Test, StandardVectors) {
  struct Case {
    std::string input;
    std::string_view hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sha256_hex(sha256(c.input)), c.hex) << c.input.size() << " bytes";
  }
}

TEST(Sha256Test, IncrementalEqualsWholeAndStartsOverAfterFinish) {
  std::string data;
  // The odd multiplier makes the low byte run through 256 values before it repeats. A 4099-byte
  // piece is 64 * 64 + 3 bytes long, so each update shifts the next piece three bytes further
  // against SHA-256's 64-byte blocks.
  for (int i = 0; i < 200000; ++i) data.push_back(static_cast<char>(i * 31));
  Sha256 hash;
  for (std::size_t at = 0; at < data.size(); at += 4099) hash.update(std::string_view(data).substr(at, 4099));
  EXPECT_EQ(hash.finish(), sha256(data));
  // The same object is fed again without a reset call. The digest of "abc" comes out right here
  // only if finish() put the state, the length and the pending bytes back to their start.
  hash.update("abc");
  EXPECT_EQ(sha256_hex(hash.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256Test, FileAndDescriptorFromItsOffset) {
  testing::TempDir dir;
  std::string data(150000, 'q');
  data += "tail";
  const auto path = dir.write("data.bin", data);
  auto whole = sha256_file(path);
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, sha256(data));

  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Moves past the 150000 'q' bytes, so hashing from here must give the digest of the last four
  // bytes. A rewind inside sha256_fd would give the digest of the whole file instead.
  ASSERT_EQ(::lseek(fd, 150000, SEEK_SET), 150000);
  auto rest = sha256_fd(fd);
  ::close(fd);
  ASSERT_TRUE(rest);
  EXPECT_EQ(*rest, sha256("tail"));
}

TEST(Sha256Test, MissingFileAndDirectoryFail) {
  testing::TempDir dir;
  auto missing = sha256_file(dir / "absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
  auto folder = sha256_file(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind(), IoErrorKind::IsADirectory);
}

}  // namespace
}  // namespace quorvanta::core
