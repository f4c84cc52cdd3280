#include "pages-codec/iwa/iwa_archives.h"

#include <limits>

#include <fmt/format.h>

#include "core/error/result.h"
#include "pages-codec/iwa/iwa_chunks.h"

namespace quorvanta::pages_codec {
namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

IwaResult<void> read_versions(std::string_view packed, std::vector<std::uint32_t>& versions) {
  PbCursor cursor{packed, 0};
  while (!cursor.at_end()) {
    versions.push_back(static_cast<std::uint32_t>(QV_TRY(iwa_read_varint(cursor))));
  }
  return {};
}

// One MessageInfo; its payload length goes to `length`.
IwaResult<IwaMessage> read_message_info(std::string_view info, std::uint64_t& length) {
  IwaMessage message;
  length = 0;
  PbCursor cursor{info, 0};
  while (!cursor.at_end()) {
    const PbFieldView field = QV_TRY(iwa_read_field_view(cursor));
    if (field.number == 1 && field.wire_type == 0) {
      message.type = static_cast<std::uint32_t>(field.scalar);
    } else if (field.number == 2 && field.wire_type == 2) {
      QV_TRY(read_versions(field.bytes, message.versions));
    } else if (field.number == 3 && field.wire_type == 0) {
      length = field.scalar;
    } else {
      message.extra_fields.push_back(iwa_field_from_view(field));
    }
  }
  return message;
}

// One record; `lengths` is scratch room for its payload lengths.
IwaResult<IwaArchive> read_archive(PbCursor& cursor, std::vector<std::uint64_t>& lengths) {
  const std::uint64_t info_length = QV_TRY(iwa_read_varint(cursor));
  PbCursor info{QV_TRY(iwa_read_bytes(cursor, info_length)), 0};
  // The whole info parses before any of it is interpreted.
  for (PbCursor check = info; !check.at_end();) QV_TRY(iwa_read_field_view(check));
  const std::uint64_t remaining = cursor.remaining();

  IwaArchive archive;
  lengths.clear();
  std::uint64_t total = 0;
  while (!info.at_end()) {
    const PbFieldView field = QV_TRY(iwa_read_field_view(info));
    if (field.number == 1 && field.wire_type == 0) {
      archive.identifier = field.scalar;
    } else if (field.number == 2 && field.wire_type == 2) {
      std::uint64_t length = 0;
      IwaMessage message = QV_TRY(read_message_info(field.bytes, length));
      total = length > kSaturated - total ? kSaturated : total + length;
      if (total > remaining) {
        return std::unexpected(fmt::format(
            "object {}: its messages claim {} bytes of payload and {} remain in the stream",
            archive.identifier, total, remaining));
      }
      archive.messages.push_back(std::move(message));
      lengths.push_back(length);
    } else {
      archive.extra_fields.push_back(iwa_field_from_view(field));
    }
  }
  for (std::size_t i = 0; i < archive.messages.size(); ++i) {
    archive.messages[i].payload = std::string(QV_TRY(iwa_read_bytes(cursor, lengths[i])));
  }
  return archive;
}

void append_varint_field(std::string& out, std::uint32_t number, std::uint64_t value) {
  iwa_append_varint(out, static_cast<std::uint64_t>(number) << 3);
  iwa_append_varint(out, value);
}

void append_bytes_field(std::string& out, std::uint32_t number, std::string_view bytes) {
  iwa_append_varint(out, (static_cast<std::uint64_t>(number) << 3) | 2);
  iwa_append_varint(out, bytes.size());
  out += bytes;
}

}  // namespace

IwaResult<std::vector<IwaArchive>> iwa_split_archives(std::string_view stream) {
  PbCursor cursor{stream, 0};
  std::vector<IwaArchive> archives;
  std::vector<std::uint64_t> lengths;
  while (!cursor.at_end()) archives.push_back(QV_TRY(read_archive(cursor, lengths)));
  return archives;
}

// The stream is split as its chunks come, through a window a few blocks long
// instead of the whole decompressed stream. A record read from the window
// reads the same from the whole stream, since every check it passed only
// gets easier with more bytes behind it. A record that fails while chunks
// remain is tried again with at least twice its unread bytes, so only the
// failure it gives against the whole rest of the stream is final, and a chunk
// failure anywhere wins over it, as when the stream is decompressed first.
IwaResult<std::vector<IwaArchive>> iwa_read_archives(std::string_view entry) {
  std::vector<IwaArchive> archives;
  std::vector<std::uint64_t> lengths;
  std::string window;
  std::size_t start = 0;  // the first unread byte of `window`
  std::size_t offset = 0;  // the next chunk of `entry`
  std::size_t wanted = 1;  // unread bytes to have before the next try
  for (;;) {
    while (offset < entry.size() && window.size() - start < wanted) {
      QV_TRY(iwa_decompress_chunk(entry, offset, window));
    }
    const bool last = offset >= entry.size();
    PbCursor cursor{std::string_view(window).substr(start), 0};
    bool stalled = false;
    while (!cursor.at_end()) {
      const std::size_t at = cursor.offset;
      auto archive = read_archive(cursor, lengths);
      if (!archive) {
        if (last) return std::unexpected(std::move(archive.error()));
        cursor.offset = at;
        stalled = true;
        break;
      }
      archives.push_back(std::move(*archive));
    }
    if (last) return archives;
    start += cursor.offset;
    wanted = stalled ? 2 * (window.size() - start) : 1;
    if (start >= window.size() / 2) {
      window.erase(0, start);
      start = 0;
    }
  }
}

std::string iwa_write_archives(const std::vector<IwaArchive>& archives) {
  std::size_t payloads = 0;
  for (const IwaArchive& archive : archives) {
    for (const IwaMessage& message : archive.messages) payloads += message.payload.size();
  }
  std::string out;
  out.reserve(payloads + 32 * archives.size());
  std::string info;
  std::string message_info;
  std::string versions;
  for (const IwaArchive& archive : archives) {
    info.clear();
    append_varint_field(info, 1, archive.identifier);
    for (const IwaMessage& message : archive.messages) {
      message_info.clear();
      append_varint_field(message_info, 1, message.type);
      if (!message.versions.empty()) {
        versions.clear();
        for (const std::uint32_t version : message.versions) iwa_append_varint(versions, version);
        append_bytes_field(message_info, 2, versions);
      }
      append_varint_field(message_info, 3, message.payload.size());
      iwa_append_fields(message_info, message.extra_fields);
      append_bytes_field(info, 2, message_info);
    }
    iwa_append_fields(info, archive.extra_fields);
    iwa_append_varint(out, info.size());
    out += info;
    for (const IwaMessage& message : archive.messages) out += message.payload;
  }
  return out;
}

}  // namespace quorvanta::pages_codec
