#include "pages-codec/iwa/iwa_archives.h"

#include <limits>

#include <fmt/format.h>

#include "core/error/result.h"
#include "pages-codec/iwa/iwa_chunks.h"

namespace quorvanta::pages_codec {
namespace {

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
  for (PbField& field : QV_TRY(iwa_parse_fields(info))) {
    const auto varint = pb_varint(field.value);
    if (field.number == 1 && varint) {
      message.type = static_cast<std::uint32_t>(*varint);
    } else if (field.number == 2 && pb_bytes(field.value)) {
      QV_TRY(read_versions(*pb_bytes(field.value), message.versions));
    } else if (field.number == 3 && varint) {
      length = *varint;
    } else {
      message.extra_fields.push_back(std::move(field));
    }
  }
  return message;
}

IwaResult<IwaArchive> read_archive(PbCursor& cursor) {
  const std::uint64_t info_length = QV_TRY(iwa_read_varint(cursor));
  const std::string_view info = QV_TRY(iwa_read_bytes(cursor, info_length));
  PbFields info_fields = QV_TRY(iwa_parse_fields(info));
  const std::uint64_t remaining = cursor.remaining();

  IwaArchive archive;
  std::vector<std::uint64_t> lengths;
  std::uint64_t total = 0;
  for (PbField& field : info_fields) {
    const auto varint = pb_varint(field.value);
    if (field.number == 1 && varint) {
      archive.identifier = *varint;
    } else if (field.number == 2 && pb_bytes(field.value)) {
      std::uint64_t length = 0;
      IwaMessage message = QV_TRY(read_message_info(*pb_bytes(field.value), length));
      total = length > std::numeric_limits<std::uint64_t>::max() - total
                  ? std::numeric_limits<std::uint64_t>::max()
                  : total + length;
      if (total > remaining) {
        return std::unexpected(fmt::format(
            "object {}: its messages claim {} bytes of payload and {} remain in the stream",
            archive.identifier, total, remaining));
      }
      archive.messages.push_back(std::move(message));
      lengths.push_back(length);
    } else {
      archive.extra_fields.push_back(std::move(field));
    }
  }
  for (std::size_t i = 0; i < archive.messages.size(); ++i) {
    archive.messages[i].payload = std::string(QV_TRY(iwa_read_bytes(cursor, lengths[i])));
  }
  return archive;
}

}  // namespace

IwaResult<std::vector<IwaArchive>> iwa_split_archives(std::string_view stream) {
  PbCursor cursor{stream, 0};
  std::vector<IwaArchive> archives;
  while (!cursor.at_end()) archives.push_back(QV_TRY(read_archive(cursor)));
  return archives;
}

IwaResult<std::vector<IwaArchive>> iwa_read_archives(std::string_view entry) {
  const std::string stream = QV_TRY(iwa_decompress_stream(entry));
  return iwa_split_archives(stream);
}

std::string iwa_write_archives(const std::vector<IwaArchive>& archives) {
  std::string out;
  PbFields info;
  PbFields message_info;
  for (const IwaArchive& archive : archives) {
    info.clear();
    info.push_back({1, PbVarint{archive.identifier}});
    for (const IwaMessage& message : archive.messages) {
      message_info.clear();
      message_info.push_back({1, PbVarint{message.type}});
      if (!message.versions.empty()) {
        std::string packed;
        for (const std::uint32_t version : message.versions) iwa_append_varint(packed, version);
        message_info.push_back({2, PbBytes{std::move(packed)}});
      }
      message_info.push_back({3, PbVarint{message.payload.size()}});
      message_info.insert(message_info.end(), message.extra_fields.begin(),
                          message.extra_fields.end());
      info.push_back({2, PbBytes{iwa_encode_fields(message_info)}});
    }
    info.insert(info.end(), archive.extra_fields.begin(), archive.extra_fields.end());
    const std::string encoded = iwa_encode_fields(info);
    iwa_append_varint(out, encoded.size());
    out += encoded;
    for (const IwaMessage& message : archive.messages) out += message.payload;
  }
  return out;
}

}  // namespace quorvanta::pages_codec
