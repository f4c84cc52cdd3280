// libFuzzer entry: the first byte picks the store, the rest is its block.
// EXIF blocks are parsed, read and rewritten (as a container block or a TIFF);
// whole JPEG, PNG, WebP and TIFF files are read and rewritten, and a rewrite
// must leave their image data as it was.
// Reading and rewriting must answer or fail with an Error; a rewritten XMP
// packet must pass the pass again, and a rewritten block must parse again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engines/image_metadata/stores/container.h"
#include "engines/image_metadata/stores/exif.h"
#include "engines/image_metadata/stores/iptc.h"
#include "engines/image_metadata/stores/png_text.h"
#include "engines/image_metadata/stores/xmp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta::engines::image_metadata;
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  quorvanta::core::MetadataEdits edits;
  edits.set["title"] = "T & <t>";
  edits.set["date_taken"] = "2024-05-01 09:30";
  edits.remove.insert("keywords");
  edits.remove.insert("location");
  const bool with_edits = (data[0] & 0x80) != 0;
  const auto* given = with_edits ? &edits : nullptr;
  switch (data[0] & 0x7F) {
    case 0: {
      const auto pass = process_xmp_packet(bytes, given, "/in/image");
      if (pass && with_edits && !process_xmp_packet(pass->packet, nullptr, "/in/image")) {
        __builtin_trap();
      }
      break;
    }
    case 1: {
      const auto block = parse_iptc(bytes, given, "/in/image");
      if (block && !parse_iptc(block->bytes, nullptr, "/in/image")) __builtin_trap();
      break;
    }
    case 2: {
      const auto block = parse_photoshop_resources(bytes, given, "/in/image");
      if (block && !parse_photoshop_resources(block->bytes, nullptr, "/in/image")) __builtin_trap();
      break;
    }
    case 3:
    case 4: {
      const auto block = quorvanta::core::parse_exif_block(bytes, "/in/image");
      if (!block) break;
      (void)read_exif_fields(*block);
      (void)collect_tiff_image_segments(*block);
      edits.set["artist"] = "Ann";
      edits.set["description"] = "Quay";
      edits.remove.insert("camera");
      const auto out = rewrite_exif_block(*block, edits, (data[0] & 0x7F) == 4);
      if (out && !quorvanta::core::parse_exif_block(*out, "/in/image")) __builtin_trap();
      break;
    }
    case 5:
    case 6:
    case 7:
    case 8: {
      static constexpr std::string_view kFormats[] = {"jpg", "png", "webp", "tiff"};
      const std::string_view format = kFormats[(data[0] & 0x7F) - 5];
      if (!check_metadata_budget(bytes, format, 1 << 28, "/in/image")) break;
      (void)read_container_metadata(bytes, format, "/in/image");
      edits.set["artist"] = "Ann";
      const auto out = rewrite_container_metadata(bytes, format, edits, 1 << 26, "/in/image");
      if (!out) break;
      const auto same = verify_image_data_unchanged(bytes, *out, format, "/in/image");
      if (!same && same.error().detail == "Image data changed during metadata editing") __builtin_trap();
      break;
    }
    default: {
      static constexpr std::string_view kKinds[] = {"tEXt", "zTXt", "iTXt"};
      const auto chunk = parse_png_text(kKinds[data[0] % 3], bytes, 1 << 20, "/in/image");
      if (chunk) {
        (void)read_png_text_field(*chunk);
        (void)png_text_field_value(*chunk, edits, "/in/image");
      }
      break;
    }
  }
  return 0;
}
