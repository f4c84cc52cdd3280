// Messages the codec encodes, read back by an independent decoder:
// `protoc --decode_raw` prints the fields of any wire-format message.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include <fmt/format.h>

#include "pages-codec/iwa/pb_fields.h"
#include "tests/pages-codec/iwa/iwa_test_bytes.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::pages_codec {
namespace {

// protoc refuses field numbers from 2^29 on.
constexpr std::uint32_t kProtocMaxField = (1u << 29) - 1;

std::optional<std::string> protoc_decode_raw(const std::filesystem::path& input) {
  const std::string command = fmt::format("protoc --decode_raw < '{}' 2>&1", input.native());
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  char chunk[4096];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
  if (::pclose(pipe) != 0) return std::nullopt;
  return output;
}

// What protoc prints for our random fields: texts begin with NUL and so never
// read as messages; nested messages are never empty.
void render(const PbFields& fields, int indent, std::string& out) {
  const std::string pad(static_cast<std::size_t>(indent) * 2, ' ');
  for (const PbField& field : fields) {
    if (const auto v = pb_varint(field.value)) {
      out += fmt::format("{}{}: {}\n", pad, field.number, *v);
    } else if (const auto v64 = pb_fixed64(field.value)) {
      out += fmt::format("{}{}: 0x{:016x}\n", pad, field.number, *v64);
    } else if (const auto v32 = pb_fixed32(field.value)) {
      out += fmt::format("{}{}: 0x{:08x}\n", pad, field.number, *v32);
    } else {
      const std::string& bytes = *pb_bytes(field.value);
      if (!bytes.empty() && bytes[0] == '\0') {
        out += fmt::format("{}{}: \"\\000{}\"\n", pad, field.number, bytes.substr(1));
      } else {
        out += fmt::format("{}{} {{\n", pad, field.number);
        render(*iwa_parse_fields_lossless(bytes), indent + 1, out);
        out += pad + "}\n";
      }
    }
  }
}

TEST(PbFieldLayer, ProtocDecodesWhatWeEncode) {
  quorvanta::testing::TempDir dir;
  std::mt19937_64 random(29);
  for (int i = 0; i < 40; ++i) {
    const PbFields fields = testing::random_fields(random, 3, kProtocMaxField);
    const auto input = dir.write(fmt::format("message-{}.bin", i), iwa_encode_fields(fields));
    const auto decoded = protoc_decode_raw(input);
    ASSERT_TRUE(decoded) << "protoc failed on message " << i;
    std::string expected;
    render(fields, 0, expected);
    EXPECT_EQ(*decoded, expected) << i;
  }
  // The largest number protoc accepts, and the full 64-bit varint range.
  const PbFields edge = {{kProtocMaxField, PbVarint{~std::uint64_t{0}}}, {1, PbFixed64{1}}};
  const auto decoded = protoc_decode_raw(dir.write("edge.bin", iwa_encode_fields(edge)));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, "536870911: 18446744073709551615\n1: 0x0000000000000001\n");
}

}  // namespace
}  // namespace quorvanta::pages_codec
