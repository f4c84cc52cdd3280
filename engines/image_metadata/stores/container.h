// The container layer of image metadata: JPEG marker segments, PNG chunks and
// RIFF chunks walked as flat lists (a TIFF is its own EXIF block), the budget
// every file's metadata must fit, the merged read of all stores, the check
// that an edit left the image data alone, and the rewrite that applies field
// edits to every store (ImageMagick's PNG profiles among them) while copying
// all other chunks byte for byte, but for a JPEG's vendor segments, which go
// with the camera, the location and the date taken.
// Pure functions over borrowed bytes; errors are EncodeFailed,
// "process image tool", with the file's path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engines/image_metadata/stores/fields.h"

namespace quorvanta::engines::image_metadata {

// The APP1 signatures of the main XMP packet and of extended XMP segments.
inline constexpr std::string_view XMP_NAMESPACE_HEADER{"http://ns.adobe.com/xap/1.0/\0", 29};
inline constexpr std::string_view EXTENDED_XMP_HEADER{"http://ns.adobe.com/xmp/extension/\0", 35};

inline constexpr std::size_t kMaxContainerChunks = 65'537;
inline constexpr std::size_t kMetadataBlockLimit = 16 * 1024 * 1024;
inline constexpr std::size_t kJpegSegmentBodyLimit = 65'533;

inline constexpr std::string_view kMultiPageTiffEdit =
    "Metadata editing cannot safely preserve every page of a multi-page TIFF yet.";

struct ContainerChunk {
  std::string kind;        // 1 byte (JPEG marker) or a 4-byte chunk type
  std::string_view whole;  // the whole chunk as it stands in the file
  std::string_view body;   // its payload
};

// The chunks of a "jpg", "png" or "webp" file in file order.
Result<std::vector<ContainerChunk>> walk_image_container(std::string_view bytes, std::string_view format,
                                                         const std::filesystem::path& path);

// Refuses metadata blocks above 16 MiB, all metadata together above
// allocation / 16, and extended JPEG XMP.
Result<void> check_metadata_budget(std::string_view bytes, std::string_view format, std::uint64_t allocation,
                                   const std::filesystem::path& path);

// The fields of every store merged: XMP, then EXIF, PNG text and IPTC.
Result<MetadataFieldSet> read_container_metadata(std::string_view bytes, std::string_view format,
                                                 const std::filesystem::path& path);

// The XMP packet a chunk holds, or none.
Result<std::optional<std::string>> find_xmp_packet(const ContainerChunk& chunk, const std::filesystem::path& path);

// Fails with "Image data changed during metadata editing" unless the image
// data of both files is byte-identical.
Result<void> verify_image_data_unchanged(std::string_view source, std::string_view edited, std::string_view format,
                                         const std::filesystem::path& path);

struct WebpCanvas {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool alpha = false;
  bool operator==(const WebpCanvas&) const = default;
};

// The canvas of the first VP8L or VP8 bitstream.
Result<WebpCanvas> webp_canvas_size(const std::vector<ContainerChunk>& chunks, const std::filesystem::path& path);

// Appends one chunk in the container's framing ("jpg": `kind` is the marker).
Result<void> write_container_chunk(std::string& out, std::string_view format, std::string_view kind,
                                   std::string_view body, const std::filesystem::path& path);

// Appends an EXIF block, then an XMP packet, in the container's forms.
Result<void> append_metadata_blocks(std::string& out, std::string_view format, const std::optional<std::string>& exif,
                                    const std::optional<std::string>& xmp, const std::filesystem::path& path);

// The whole new file with `edits` applied to every store.
Result<std::string> rewrite_container_metadata(std::string_view bytes, std::string_view format,
                                               const core::MetadataEdits& edits, std::uint64_t output_limit,
                                               const std::filesystem::path& path);

}  // namespace quorvanta::engines::image_metadata
