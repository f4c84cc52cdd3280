// libFuzzer entry: every detector must answer or fail with an Error, never
// crash, read out of bounds or loop, whatever the bytes and the file name.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/detect/container_sniffer.h"
#include "core/format/byte_reader.h"
#include "core/format/image_sniffer.h"
#include "core/format/signature_sniffer.h"

namespace {

// The names whose extensions change what detection does.
constexpr std::array<std::string_view, 10> kNames = {
    "/in/a.bin", "/in/a.doc", "/in/a.xls", "/in/a.ppt", "/in/a.pages",
    "/in/a.textClipping", "/in/a.tgz", "/in/a.txt", "/in/a.epub", "/in/noextension"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta::core;
  if (size == 0) return 0;
  // The first byte picks the name; the rest is the file.
  const std::string_view name = kNames[data[0] % kNames.size()];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  MemoryDetectionFile file(bytes);
  const auto detected = sniff_container(file, std::string(name));
  if (detected && !canonical_format_id(detected->format.as_str())) __builtin_trap();

  const auto hint = extension_format_of_path(std::string(name));
  (void)sniff_signature(bytes.substr(0, kDetectionPrefixBytes), hint);
  MemoryByteReader reader(bytes);
  (void)sniff_image_signature(reader, "/in/image");
  return 0;
}
