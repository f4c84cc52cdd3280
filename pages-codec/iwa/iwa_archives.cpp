#include "pages-codec/iwa/iwa_archives.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "core/error/result.h"
#include "pages-codec/iwa/iwa_chunks.h"

namespace quorvanta::pages_codec {
namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

IwaResult<void> read_versions(std::string_view packed, std::vector<std::uint32_t>& versions) {
  PbCursor cursor{packed, 0};
  versions.reserve(versions.size() + packed.size());  // at least one byte each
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

// Scratch room reused from record to record.
struct RecordScratch {
  std::vector<PbFieldView> fields;  // the fields of the info
  std::vector<std::uint64_t> lengths;  // the payload length of each message
};

// One record; its payloads view `cursor`'s bytes, which `block` keeps alive.
// The whole info parses before any of it is interpreted.
IwaResult<IwaArchive> read_archive(PbCursor& cursor, RecordScratch& scratch,
                                   const std::shared_ptr<const void>& block) {
  const std::uint64_t info_length = QV_TRY(iwa_read_varint(cursor));
  PbCursor info{QV_TRY(iwa_read_bytes(cursor, info_length)), 0};
  scratch.fields.clear();
  while (!info.at_end()) scratch.fields.push_back(QV_TRY(iwa_read_field_view(info)));
  const std::uint64_t remaining = cursor.remaining();

  IwaArchive archive;
  archive.messages.reserve(static_cast<std::size_t>(
      std::count_if(scratch.fields.begin(), scratch.fields.end(), [](const PbFieldView& field) {
        return field.number == 2 && field.wire_type == 2;
      })));
  std::vector<std::uint64_t>& lengths = scratch.lengths;
  lengths.clear();
  std::uint64_t total = 0;
  for (const PbFieldView& field : scratch.fields) {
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
  // Every length was checked against the bytes that remain.
  for (std::size_t i = 0; i < archive.messages.size(); ++i) {
    archive.messages[i].payload = IwaPayload(block, cursor.bytes.substr(cursor.offset, lengths[i]));
    cursor.offset += lengths[i];
  }
  return archive;
}

std::size_t varint_size(std::uint64_t value) {
  return value < 0x80 ? 1 : (static_cast<std::size_t>(std::bit_width(value)) + 6) / 7;
}

char* put_varint(char* at, std::uint64_t value) {
  while (value >= 0x80) {
    *at++ = static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  *at++ = static_cast<char>(value);
  return at;
}

// The encoded size of `fields`, as iwa_append_fields writes them.
std::size_t fields_size(const PbFields& fields) {
  std::size_t size = 0;
  for (const PbField& field : fields) {
    size += varint_size(static_cast<std::uint64_t>(field.number) << 3);
    switch (field.value.index()) {
      case 0:
        size += varint_size(std::get<PbVarint>(field.value).value);
        break;
      case 1:
        size += 8;
        break;
      case 2: {
        const std::size_t length = std::get<PbBytes>(field.value).bytes.size();
        size += varint_size(length) + length;
        break;
      }
      default:
        size += 4;
        break;
    }
  }
  return size;
}

char* put_little_endian(char* at, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) {
    *at++ = static_cast<char>(value & 0xFF);
    value >>= 8;
  }
  return at;
}

// Writes `fields` as iwa_append_fields does, straight into place.
char* put_fields(char* at, const PbFields& fields) {
  for (const PbField& field : fields) {
    at = put_varint(at, (static_cast<std::uint64_t>(field.number) << 3) | pb_wire_type(field.value));
    switch (field.value.index()) {
      case 0:
        at = put_varint(at, std::get<PbVarint>(field.value).value);
        break;
      case 1:
        at = put_little_endian(at, std::get<PbFixed64>(field.value).value, 8);
        break;
      case 2: {
        const std::string& bytes = std::get<PbBytes>(field.value).bytes;
        at = put_varint(at, bytes.size());
        at = std::copy(bytes.begin(), bytes.end(), at);
        break;
      }
      default:
        at = put_little_endian(at, std::get<PbFixed32>(field.value).value, 4);
        break;
    }
  }
  return at;
}

std::size_t versions_size(const IwaMessage& message) {
  std::size_t size = 0;
  for (const std::uint32_t version : message.versions) size += varint_size(version);
  return size;
}

// The sizes a record is written with, worked out once: per record its
// ArchiveInfo, then per message its MessageInfo and packed versions.
class RecordSizes {
 public:
  explicit RecordSizes(std::size_t records) { sizes_.reserve(3 * records); }

  // Adds the sizes of `archive`; gives its ArchiveInfo size: its identifier,
  // one MessageInfo per message, then the fields kept from reading.
  std::size_t add(const IwaArchive& archive) {
    const std::size_t first = sizes_.size();
    sizes_.push_back(0);
    std::size_t size = 1 + varint_size(archive.identifier) + fields_size(archive.extra_fields);
    for (const IwaMessage& message : archive.messages) {
      // The MessageInfo: its type, versions when it has any, payload length,
      // then the fields kept from reading.
      const std::size_t versions = versions_size(message);
      std::size_t info = 1 + varint_size(message.type) + 1 + varint_size(message.payload.size()) +
                         fields_size(message.extra_fields);
      if (!message.versions.empty()) info += 1 + varint_size(versions) + versions;
      sizes_.push_back(info);
      sizes_.push_back(versions);
      size += 1 + varint_size(info) + info;
    }
    sizes_[first] = size;
    return size;
  }

  // The sizes of the records in the order they were added.
  const std::size_t* data() const { return sizes_.data(); }

 private:
  std::vector<std::size_t> sizes_;
};

// Writes one record straight into its final place from the sizes RecordSizes
// gave for it, and moves `sizes` past them: no part of the record goes through
// a buffer of its own.
char* put_record(char* at, const IwaArchive& archive, const std::size_t*& sizes) {
  at = put_varint(at, *sizes++);
  *at++ = 0x08;  // 1: identifier
  at = put_varint(at, archive.identifier);
  for (const IwaMessage& message : archive.messages) {
    *at++ = 0x12;  // 2: message info
    at = put_varint(at, *sizes++);
    const std::size_t versions = *sizes++;
    *at++ = 0x08;  // 1: type
    at = put_varint(at, message.type);
    if (!message.versions.empty()) {
      *at++ = 0x12;  // 2: packed versions
      at = put_varint(at, versions);
      for (const std::uint32_t version : message.versions) at = put_varint(at, version);
    }
    *at++ = 0x18;  // 3: payload length
    at = put_varint(at, message.payload.size());
    at = put_fields(at, message.extra_fields);
  }
  at = put_fields(at, archive.extra_fields);
  for (const IwaMessage& message : archive.messages) {
    at = std::copy(message.payload.begin(), message.payload.end(), at);
  }
  return at;
}

}  // namespace

IwaResult<std::vector<IwaArchive>> iwa_split_archives(std::string_view stream) {
  // The records view one copy of the stream.
  const auto block = std::make_shared<const std::string>(stream);
  PbCursor cursor{*block, 0};
  std::vector<IwaArchive> archives;
  RecordScratch scratch;
  while (!cursor.at_end()) archives.push_back(QV_TRY(read_archive(cursor, scratch, block)));
  return archives;
}

// The stream is split as its chunks come, through a window of blocks a few
// chunks long instead of the whole decompressed stream held at once. A record
// read from the window reads the same from the whole stream, since every
// check it passed only gets easier with more bytes behind it. A record that
// fails while chunks remain is tried again with at least twice its unread
// bytes, so only the failure it gives against the whole rest of the stream is
// final, and a chunk failure anywhere wins over it, as when the stream is
// decompressed first. The payloads of the records read view the block they
// were read from, so a block never moves: when the next chunk might not fit
// in it, the unread bytes carry on in a new block.
IwaResult<std::vector<IwaArchive>> iwa_read_archives(std::string_view entry) {
  constexpr std::size_t kBlockBytes = 1u << 20;
  std::vector<IwaArchive> archives;
  RecordScratch scratch;
  auto block = std::make_shared<std::string>();
  // What the chunks not yet decompressed may still give, at most.
  std::size_t to_come = iwa_declared_stream_size(entry);
  std::size_t start = 0;   // the first unread byte of `block`
  std::size_t offset = 0;  // the next chunk of `entry`
  std::size_t wanted = 1;  // unread bytes to have before the next try
  for (;;) {
    while (offset < entry.size() && block->size() - start < wanted) {
      const std::size_t next_size = iwa_chunk_output_size(entry, offset);
      if (block->capacity() - block->size() < next_size) {
        const std::size_t unread = block->size() - start;
        const std::size_t room =
            std::max({std::min(std::max(kBlockBytes, 2 * wanted), to_come), next_size, wanted});
        auto next = std::make_shared<std::string>();
        next->reserve(unread + room);
        next->append(*block, start, unread);
        block = std::move(next);
        start = 0;
      }
      const std::size_t before = block->size();
      QV_TRY(iwa_decompress_chunk(entry, offset, *block));
      to_come -= std::min(to_come, block->size() - before);
    }
    const bool last = offset >= entry.size();
    const std::shared_ptr<const void> owner = block;
    PbCursor cursor{std::string_view(*block).substr(start), 0};
    bool stalled = false;
    while (!cursor.at_end()) {
      const std::size_t at = cursor.offset;
      auto archive = read_archive(cursor, scratch, owner);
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
    wanted = stalled ? 2 * (block->size() - start) : 1;
  }
}

std::string iwa_write_archives(const std::vector<IwaArchive>& archives) {
  constexpr std::size_t kAhead = 8;
  std::size_t total = 0;
  RecordSizes sizes(archives.size());
  for (std::size_t i = 0; i < archives.size(); ++i) {
    // The messages of a record live apart from it; asking for them a few
    // records ahead keeps the walk from waiting on memory.
    if (i + kAhead < archives.size()) __builtin_prefetch(archives[i + kAhead].messages.data());
    const IwaArchive& archive = archives[i];
    const std::size_t info = sizes.add(archive);
    total += varint_size(info) + info;
    for (const IwaMessage& message : archive.messages) total += message.payload.size();
  }
  // Every byte is written below, so the room is not zero-filled first. The
  // capacity is taken beforehand: libstdc++ 12 gets the size wrong when
  // resize_and_overwrite grows the string itself.
  std::string out;
  out.reserve(total);
  out.resize_and_overwrite(total, [&](char* data, std::size_t) {
    char* at = data;
    const std::size_t* next = sizes.data();
    for (std::size_t i = 0; i < archives.size(); ++i) {
      if (i + kAhead < archives.size()) {
        __builtin_prefetch(archives[i + kAhead].messages.data());
        for (const IwaMessage& message : archives[i + kAhead / 2].messages) {
          __builtin_prefetch(message.payload.data());
        }
      }
      at = put_record(at, archives[i], next);
    }
    return static_cast<std::size_t>(at - data);
  });
  return out;
}

std::string iwa_write_compressed_archives(const std::vector<IwaArchive>& archives) {
  std::size_t total = 0;
  std::size_t largest = 0;
  RecordSizes sizes(archives.size());
  for (const IwaArchive& archive : archives) {
    const std::size_t info = sizes.add(archive);
    std::size_t size = varint_size(info) + info;
    for (const IwaMessage& message : archive.messages) size += message.payload.size();
    total += size;
    largest = std::max(largest, size);
  }
  // The capacity for every block's worst case is taken first, as
  // iwa_compress_stream takes it.
  std::string out;
  out.reserve(iwa_compressed_capacity(total));
  // The records are written into a window just over a block long, and each
  // block is compressed as soon as it is whole: the stream is never held in
  // full, and what is compressed was written a moment before. The blocks are
  // the very 65536-byte blocks of the whole stream.
  std::unique_ptr<char[]> window(new char[kIwaBlockSize + largest]);
  std::size_t held = 0;  // bytes in the window not yet compressed
  const std::size_t* next = sizes.data();
  for (const IwaArchive& archive : archives) {
    held = static_cast<std::size_t>(put_record(window.get() + held, archive, next) - window.get());
    std::size_t start = 0;
    for (; held - start >= kIwaBlockSize; start += kIwaBlockSize) {
      iwa_append_compressed_block(out, std::string_view(window.get() + start, kIwaBlockSize));
    }
    if (start > 0) {
      std::memmove(window.get(), window.get() + start, held - start);
      held -= start;
    }
  }
  if (held > 0) iwa_append_compressed_block(out, std::string_view(window.get(), held));
  return out;
}

void iwa_set_object_references(IwaArchive& archive, const std::vector<std::uint64_t>& identifiers) {
  if (archive.messages.empty()) return;
  PbFields& extra = archive.messages.front().extra_fields;
  iwa_remove_field(extra, 5);
  if (identifiers.empty()) return;
  std::string packed;
  for (const std::uint64_t identifier : identifiers) iwa_append_varint(packed, identifier);
  const auto after = std::find_if(extra.begin(), extra.end(),
                                  [](const PbField& field) { return field.number > 5; });
  extra.insert(after, PbField{5, PbBytes{std::move(packed)}});
}

}  // namespace quorvanta::pages_codec
