/*
 * Walks IPTC datasets, and the Photoshop resources that can wrap them, in a single pass that both
 * collects field values and copies the bytes to keep. Passing no edits makes the pass a plain
 * read; passing edits leaves out the datasets and resources they displace. New values are not
 * written here, so a rewrite only returns what survives. parse_photoshop_resources hands its IPTC
 * resource to parse_iptc and wraps the surviving bytes again with a new length. Lengths are
 * checked against the bytes left before data is taken, and a malformed structure fails the whole
 * call instead of giving a partial result.
 */
#include "engines/image_metadata/stores/iptc.h"

#include <array>

#include "core/error/utf8.h"

namespace quorvanta::engines::image_metadata {

namespace {

constexpr unsigned char kIptcMarker = 0x1C;
// The explicit length keeps the terminating NUL, which is part of the header and would be lost if
// the view were built from the literal alone.
constexpr std::string_view kPhotoshopHeader{"Photoshop 3.0\0", 14};
constexpr std::string_view kResourceSignature = "8BIM";
constexpr unsigned kIptcResource = 0x0404;
constexpr unsigned kIptcDigestResource = 0x0425;
constexpr unsigned kExifResource = 0x0422;
constexpr unsigned kExifSecondResource = 0x0423;
constexpr unsigned kXmpResource = 0x0424;

struct DatasetField {
  unsigned dataset;
  std::string_view key;
};
// The date and its time are separate datasets under one key, so an edit of date_taken drops both
// 2:55 and 2:60.
constexpr std::array<DatasetField, 7> kRecord2Fields = {{{5, "title"},
                                                        {25, "keywords"},
                                                        {55, "date_taken"},
                                                        {60, "date_taken"},
                                                        {80, "artist"},
                                                        {116, "copyright"},
                                                        {120, "description"}}};

Error iptc_error(const std::filesystem::path& path, std::string_view detail) {
  return core::error_with_detail(ErrorKind::EncodeFailed, kProcessImageToolOperation, path,
                                 detail);
}

unsigned byte_at(std::string_view bytes, std::size_t i) {
  // Going through unsigned char keeps bytes from 0x80 up from turning negative before they are
  // shifted and combined into lengths.
  return static_cast<unsigned char>(bytes[i]);
}

// Datasets that are no field's own but hold the place (content location,
// city, sub-location, province or state, country code and name) or the
// capture time (digital creation date and time).
std::string_view group_of(unsigned record, unsigned dataset) {
  // No dataset listed here is also in kRecord2Fields, so one dataset yields a field key or a
  // group, not both.
  if (record != 2) return {};
  switch (dataset) {
    case 26: case 27: case 90: case 92: case 95: case 100: case 101: return "location";
    case 62: case 63: return "date_taken";
    default: return {};
  }
}

std::string_view field_of(unsigned record, unsigned dataset) {
  if (record != 2) return {};
  for (const DatasetField& row : kRecord2Fields) {
    if (row.dataset == dataset) return row.key;
  }
  return {};
}

bool all_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Records one mapped dataset's value; `date_pending` tells whether the stored
// date_taken came from a 2:55 of this block and still awaits its time.
void record_value(IptcBlock& result, unsigned dataset, std::string_view key,
                  std::string_view data, bool& date_pending) {
  const std::string text = core::utf8_lossy(data);
  if (dataset == 25) {
    if (text.empty()) return;
    auto [it, inserted] = result.values.try_emplace("keywords", text);
    // Each keyword is a dataset of its own, so repeats are joined: "sea" then "sky" gives "sea,
    // sky".
    if (!inserted) it->second += it->second.empty() ? text : ", " + text;
    return;
  }
  if (dataset == 55) {
    // The first acceptable date stays, and later ones are ignored. "20240131" becomes
    // "2024-01-31"; the ASCII check means the fixed byte positions cannot split a multi-byte
    // character.
    if (data.size() != 8 || !all_ascii(data) || result.values.contains("date_taken")) return;
    result.values["date_taken"] =
        std::string(data.substr(0, 4)) + "-" + std::string(data.substr(4, 2)) + "-" +
        std::string(data.substr(6, 2));
    date_pending = true;
    return;
  }
  if (dataset == 60) {
    // A time counts only after a date from the same block, so a 2:60 that precedes its 2:55 is
    // ignored. "143005+0200" extends the date with "T14:30:05+02:00"; with any length other than
    // 11, only the first six characters are used.
    if (!date_pending || data.size() < 6 || !all_ascii(data)) return;
    std::string& date = result.values["date_taken"];
    date += "T";
    date += data.substr(0, 2);
    date += ":";
    date += data.substr(2, 2);
    date += ":";
    date += data.substr(4, 2);
    if (data.size() == 11) {
      date += data.substr(6, 3);
      date += ":";
      date += data.substr(9, 2);
    }
    // Clearing the flag stops a second 2:60 from appending another time to the finished date.
    date_pending = false;
    return;
  }
  keep_first_value(result.values, std::string(key), text);
}

}  // namespace

Result<IptcBlock> parse_iptc(std::string_view block, const core::MetadataEdits* edits,
                             const std::filesystem::path& path) {
  if (block.size() > kIptcBlockLimit) {
    return std::unexpected(iptc_error(path, "IPTC block exceeds 16 MiB"));
  }
  IptcBlock result;
  result.iptc_present = !block.empty();
  result.bytes.reserve(block.size());
  bool date_pending = false;
  std::size_t at = 0;
  while (at < block.size()) {
    const std::size_t left = block.size() - at;
    // Up to three trailing NUL bytes are taken as padding and copied through; a longer run of
    // zeros is an error.
    if (left < 4 && block.substr(at).find_first_not_of('\0') == std::string_view::npos) {
      result.bytes.append(block.substr(at));
      break;
    }
    // Five bytes are the smallest dataset: marker, record number, dataset number and a two-byte
    // length.
    if (left < 5) return std::unexpected(iptc_error(path, "Truncated IPTC dataset"));
    if (byte_at(block, at) != kIptcMarker) {
      return std::unexpected(iptc_error(path, "Malformed IPTC dataset"));
    }
    const unsigned record = byte_at(block, at + 1);
    const unsigned dataset = byte_at(block, at + 2);
    std::size_t length = (byte_at(block, at + 3) << 8) | byte_at(block, at + 4);
    std::size_t data_at = at + 5;
    // With the top bit set, the low 15 bits give the number of length bytes that follow. For
    // example, 0x8004 followed by 00 01 00 00 means 65536 bytes of data.
    if (length & 0x8000) {
      const std::size_t count = length & 0x7FFF;
      if (count < 1 || count > 4) {
        return std::unexpected(iptc_error(path, "Invalid IPTC extended length"));
      }
      if (count > block.size() - data_at) {
        return std::unexpected(iptc_error(path, "Truncated IPTC length"));
      }
      length = 0;
      for (std::size_t i = 0; i < count; ++i) length = (length << 8) | byte_at(block, data_at + i);
      data_at += count;
    }
    // data_at never exceeds the block size here, so the subtraction cannot wrap, while adding an
    // untrusted length to data_at could on a narrow size_t.
    if (length > block.size() - data_at) {
      return std::unexpected(iptc_error(path, "IPTC dataset outside block"));
    }
    const std::size_t end = data_at + length;
    const std::string_view key = field_of(record, dataset);
    const std::string_view group = group_of(record, dataset);
    // Datasets that belong only to a group have no field key, so they are counted as other entries
    // as well.
    if (key.empty()) {
      ++result.other_entries;
    } else {
      record_value(result, dataset, key, block.substr(data_at, length), date_pending);
    }
    if (!group.empty()) result.group_copies.emplace(group);
    // A field's own datasets go when it is set or removed, but group datasets go only on removal.
    // Setting a new date_taken therefore drops 2:55 and 2:60 and keeps 2:62 and 2:63.
    const bool dropped = edits != nullptr && ((!key.empty() && edits_touch_field(*edits, key)) ||
                                              (!group.empty() && edits_remove_field(*edits, group)));
    if (!dropped) result.bytes.append(block.substr(at, end - at));
    at = end;
  }
  return result;
}

Result<MetadataFieldSet> read_iptc_block(std::string_view block,
                                         const std::filesystem::path& path) {
  auto parsed = parse_iptc(block, nullptr, path);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  MetadataFieldSet set;
  set.values = std::move(parsed->values);
  set.other_entries = parsed->other_entries;
  set.iptc_present = parsed->iptc_present;
  set.group_copies = std::move(parsed->group_copies);
  return set;
}

Result<std::string> rewrite_iptc_block(std::string_view block, const core::MetadataEdits& edits,
                                       const std::filesystem::path& path) {
  auto parsed = parse_iptc(block, &edits, path);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  // The result is empty when the edits drop every dataset.
  return std::move(parsed->bytes);
}

Result<IptcBlock> parse_photoshop_resources(std::string_view block,
                                            const core::MetadataEdits* edits,
                                            const std::filesystem::path& path) {
  if (block.size() > kIptcBlockLimit) {
    return std::unexpected(iptc_error(path, "IPTC Photoshop block exceeds 16 MiB"));
  }
  IptcBlock result;
  result.location_elsewhere = !block.empty();
  result.bytes.reserve(block.size());
  std::size_t at = 0;
  // The header is optional: without it the walk starts directly at the first resource, and the
  // output has none either.
  if (block.starts_with(kPhotoshopHeader)) {
    result.bytes.append(kPhotoshopHeader);
    at = kPhotoshopHeader.size();
  }
  // Any edit counts here, even one for a field that this block does not hold.
  const bool edits_change_iptc =
      edits != nullptr && (!edits->set.empty() || !edits->remove.empty());
  while (at < block.size()) {
    // Signature, two-byte id and the name's length byte make up these seven bytes; the rest of the
    // header is checked once the name length is known.
    if (block.size() - at < 7) {
      return std::unexpected(iptc_error(path, "Truncated Photoshop resource"));
    }
    if (block.substr(at, 4) != kResourceSignature) {
      return std::unexpected(iptc_error(path, "Invalid Photoshop resource signature"));
    }
    const unsigned id = (byte_at(block, at + 4) << 8) | byte_at(block, at + 5);
    // The name is a length byte plus its characters, padded to an even total: length 0 takes 2
    // bytes, length 3 takes 4 and length 4 takes 6.
    const std::size_t name_field = (byte_at(block, at + 6) | 1u) + 1;
    const std::size_t size_at = at + 6 + name_field;
    if (size_at > block.size() || block.size() - size_at < 4) {
      return std::unexpected(iptc_error(path, "Truncated Photoshop resource length"));
    }
    const std::size_t size = (std::size_t{byte_at(block, size_at)} << 24) |
                             (byte_at(block, size_at + 1) << 16) |
                             (byte_at(block, size_at + 2) << 8) | byte_at(block, size_at + 3);
    const std::size_t data_at = size_at + 4;
    if (size > block.size() - data_at) {
      return std::unexpected(iptc_error(path, "Photoshop resource outside block"));
    }
    std::size_t end = data_at + size;
    // The stored size leaves out the pad byte after odd-sized data, so 5 bytes occupy 6. Moving
    // end past it keeps the next signature in step and makes verbatim copies include the padding.
    if (size % 2 == 1) {
      if (end >= block.size()) {
        return std::unexpected(iptc_error(path, "Truncated Photoshop resource padding"));
      }
      ++end;
    }
    if (id == kIptcResource) {
      auto iptc = parse_iptc(block.substr(data_at, size), edits, path);
      if (!iptc) return std::unexpected(std::move(iptc.error()));
      // Several IPTC resources may occur; values from earlier ones take precedence.
      for (const auto& [key, value] : iptc->values) keep_first_value(result.values, key, value);
      result.other_entries += iptc->other_entries;
      result.iptc_present = result.iptc_present || iptc->iptc_present;
      result.group_copies.insert(iptc->group_copies.begin(), iptc->group_copies.end());
      const std::string& data = iptc->bytes;
      // An IPTC resource with no data left is omitted entirely, header included.
      if (!data.empty()) {
        // Signature, id and name are copied as they were, then the length is written anew in
        // big-endian order because dropped datasets shrink the data: 300 bytes gives 00 00 01 2C.
        result.bytes.append(block.substr(at, size_at - at));
        const std::size_t new_size = data.size();
        for (int shift = 24; shift >= 0; shift -= 8) {
          result.bytes.push_back(static_cast<char>((new_size >> shift) & 0xFF));
        }
        result.bytes.append(data);
        if (new_size % 2 == 1) result.bytes.push_back('\0');
      }
    } else if (id == kIptcDigestResource) {
      // The digest describes the IPTC data as it stood, so it is dropped rather than recomputed
      // once there are edits.
      if (!edits_change_iptc) result.bytes.append(block.substr(at, end - at));
    } else if (id == kExifResource || id == kExifSecondResource || id == kXmpResource) {
      // Copies of the EXIF and XMP blocks: whatever those hold, these hold
      // too, so they go whole with a group.
      ++result.other_entries;
      // All groups are reported without looking inside the resource, since its contents are not
      // parsed here.
      result.group_copies.insert(kGroupFields.begin(), kGroupFields.end());
      if (edits == nullptr || !edits_remove_vendor_data(*edits)) result.bytes.append(block.substr(at, end - at));
    } else {
      ++result.other_entries;
      result.bytes.append(block.substr(at, end - at));
    }
    at = end;
  }
  return result;
}

}  // namespace quorvanta::engines::image_metadata
