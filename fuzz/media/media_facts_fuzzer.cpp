// libFuzzer entry: the banner parser and every header walker must answer or
// fail with an Error, never crash, hang or read outside the file, whatever
// the bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engines/media/audio_integrity.h"
#include "engines/media/container_walk.h"
#include "engines/media/media_header.h"

namespace {

using namespace quorvanta::engines::media;

// The bits above the low two of the first byte choose from this list. Byte 21 gives 21 % 4 = 1,
// the container walk, and (21 >> 2) % 7 = 5, "mkv".
constexpr std::array<std::string_view, 7> kContainers = {"mp4", "mov", "m4a", "wma",
                                                         "wmv", "mkv", "webm"};
constexpr std::array<std::string_view, 4> kAudio = {"flac", "mp3", "m4a", "wav"};

// Puts the bytes in an anonymous memory file so that the walkers read them through a descriptor.
// The ten seconds count from this call, so each input gets a fresh context. The writes leave the
// file offset at the end and nothing here rewinds it.
ContainerWalkContext context_over(std::string_view bytes) {
  ContainerWalkContext context;
  context.path = "/in/fuzzed";
  context.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  context.cancel = quorvanta::core::new_cancel_flag();
  context.max_entries = 256;
  context.max_depth = 12;
  const int fd = ::memfd_create("media", MFD_CLOEXEC);
  if (fd < 0) __builtin_trap();
  context.descriptor.reset(fd);
  std::size_t done = 0;
  // A write may take fewer bytes than asked, so the loop goes on from what is done; a result of
  // zero would repeat forever and traps like an error. Empty input skips the loop and leaves an
  // empty file.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) __builtin_trap();
    done += static_cast<std::size_t>(n);
  }
  return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t pick = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (pick % 4) {
    case 0: {
      // Bit 2 lies outside the two bits that pick the reader, so both values of the last argument
      // are reached: byte 0 passes false, byte 4 passes true.
      const auto header = parse_media_header("/in/fuzzed", bytes, 16, (pick & 4) != 0);
      if (header && (header->streams.empty() || header->streams.size() > 16)) __builtin_trap();
      return 0;
    }
    case 1: {
      const ContainerWalkContext context = context_over(bytes);
      (void)inspect_media_container(context, kContainers[(pick >> 2) % kContainers.size()]);
      return 0;
    }
    case 2: {
      const ContainerWalkContext context = context_over(bytes);
      (void)inspect_audio_header(context, kAudio[(pick >> 2) % kAudio.size()]);
      return 0;
    }
    default: {
      const ContainerWalkContext context = context_over(bytes);
      const auto span = open_and_inspect_mp3_tags(context);
      // The end is exclusive: audio that runs to the last byte has audio_end equal to the size.
      if (span && span->audio_end > bytes.size()) __builtin_trap();
      return 0;
    }
  }
}
