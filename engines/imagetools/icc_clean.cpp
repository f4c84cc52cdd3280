/*
 * Rebuilds an ICC profile from scratch, carrying over only colour tags whose every byte can be
 * accounted for, and adds a fixed description. icc_clean_profile checks the header, walks the tag
 * table, passes each tag it wants to keep to icc_tag_is_clean, then lays out a new header, table
 * and data. Descriptive text tags are dropped, but an unknown, repeated or malformed tag makes the
 * whole profile fail with nullopt. No state outlives a call.
 */
#include "engines/imagetools/icc_clean.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace quorvanta::engines::imagetools {

namespace {

constexpr std::size_t kMaxProfile = 1048576;
constexpr std::uint32_t kMaxTags = 100;

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// Overwrites four existing bytes, big-endian; `out` must already reach at + 4, since nothing is
// grown here.
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v >> 24);
  out[at + 1] = static_cast<std::uint8_t>(v >> 16);
  out[at + 2] = static_cast<std::uint8_t>(v >> 8);
  out[at + 3] = static_cast<std::uint8_t>(v);
}

std::string_view sig(const std::array<char, 4>& s) { return {s.data(), 4}; }

bool is_any(std::string_view s, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), s) != set.end();
}

bool kept_tag(std::string_view s) {
  return is_any(s, {"rXYZ", "gXYZ", "bXYZ", "wtpt", "lumi", "chad", "rTRC", "gTRC", "bTRC"});
}

// The new description: a v4 multi-localised "RGB", or a v2 text description.
std::vector<std::uint8_t> new_description(bool v4) {
  if (v4) {
    // 16 header bytes plus one 12-byte record put the text at offset 28; three UTF-16 characters
    // bring the total to 34.
    std::vector<std::uint8_t> d(34, 0);
    std::memcpy(d.data(), "mluc", 4);
    put32(d, 8, 1);    // records
    put32(d, 12, 12);  // record size
    std::memcpy(d.data() + 16, "enUS", 4);
    put32(d, 20, 6);   // length
    put32(d, 24, 28);  // offset
    const std::uint8_t text[] = {0, 'R', 0, 'G', 0, 'B'};
    std::memcpy(d.data() + 28, text, 6);
    return d;
  }
  std::vector<std::uint8_t> d(94, 0);
  std::memcpy(d.data(), "desc", 4);
  put32(d, 8, 4);
  // Copies the terminating NUL too, which the count of 4 above includes.
  std::memcpy(d.data() + 12, "RGB", 4);
  return d;
}

}  // namespace

// Derives the exact length the tag's type calls for and accepts nothing beyond it except zero
// padding, so no extra data can ride along.
bool icc_tag_is_clean(std::array<char, 4> signature, std::span<const std::uint8_t> data) {
  if (data.size() < 8) return false;
  if (be32(data.data() + 4) != 0) return false;
  const std::string_view type(reinterpret_cast<const char*>(data.data()), 4);
  const std::string_view s = sig(signature);
  std::size_t computed = 0;
  if (is_any(s, {"rXYZ", "gXYZ", "bXYZ", "wtpt", "lumi"})) {
    if (type != "XYZ ") return false;
    computed = 20;
  } else if (s == "chad") {
    if (type != "sf32") return false;
    computed = 44;
  } else if (is_any(s, {"rTRC", "gTRC", "bTRC"})) {
    if (data.size() < 12) return false;
    if (type == "curv") {
      // A curve of 3 entries needs 12 + 2 * 3 = 18 bytes, so sizes 18 to 20 pass if the last bytes
      // are zero.
      computed = 12 + 2 * std::size_t{be32(data.data() + 8)};
    } else if (type == "para") {
      if (be16(data.data() + 10) != 0) return false;
      static constexpr std::size_t kParams[] = {1, 3, 4, 5, 7};
      const std::uint16_t function = be16(data.data() + 8);
      if (function > 4) return false;
      // The function number picks the parameter count: function 3 has 5 parameters, giving 12 + 4
      // * 5 = 32 bytes.
      computed = 12 + 4 * kParams[function];
    } else {
      return false;
    }
  } else {
    return false;
  }
  const std::size_t rounded = (computed + 3) / 4 * 4;
  if (data.size() < computed || data.size() > rounded) return false;
  return std::all_of(data.begin() + static_cast<std::ptrdiff_t>(computed), data.end(),
                     [](std::uint8_t b) { return b == 0; });
}

std::optional<std::vector<std::uint8_t>> icc_clean_profile(std::span<const std::uint8_t> profile) {
  const std::size_t n = profile.size();
  // 132 bytes cover the 128-byte header and the tag count, so the fixed-offset reads below stay in
  // bounds.
  if (n < 132 || n > kMaxProfile || be32(profile.data()) != n) return std::nullopt;
  const auto field = [&](std::size_t at) { return std::string_view(reinterpret_cast<const char*>(profile.data() + at), 4); };
  const std::uint8_t major = profile[8];
  if (major != 2 && major != 4) return std::nullopt;
  if ((field(12) != "scnr" && field(12) != "mntr") || field(16) != "RGB " || field(20) != "XYZ " ||
      field(36) != "acsp" || be32(profile.data() + 64) > 3) {
    return std::nullopt;
  }
  const std::uint32_t count = be32(profile.data() + 128);
  if (count > kMaxTags || 132 + 12 * std::size_t{count} > n) return std::nullopt;
  const std::size_t table_end = 132 + 12 * std::size_t{count};
  // `data` is a view into the caller's profile, not a copy.
  struct Kept {
    std::array<char, 4> signature;
    std::span<const std::uint8_t> data;
  };
  std::vector<Kept> kept;
  std::vector<std::array<char, 4>> seen;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = profile.data() + 132 + 12 * std::size_t{i};
    std::array<char, 4> signature{};
    std::memcpy(signature.data(), entry, 4);
    if (std::find(seen.begin(), seen.end(), signature) != seen.end()) return std::nullopt;
    seen.push_back(signature);
    // Held in 64 bits so that offset + size cannot wrap before it is compared with n.
    const std::uint64_t offset = be32(entry + 4);
    const std::uint64_t size = be32(entry + 8);
    if (size < 8 || offset < table_end || offset % 4 != 0 || offset + size > n) return std::nullopt;
    const std::string_view s = sig(signature);
    // Dropped after the range and duplicate checks, so a bad table entry still fails the profile
    // even for these tags.
    if (is_any(s, {"desc", "dmnd", "dmdd", "cprt"})) continue;
    if (!kept_tag(s)) return std::nullopt;
    const auto data = profile.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
    if (!icc_tag_is_clean(signature, data)) return std::nullopt;
    kept.push_back({signature, data});
  }
  // "lumi" and "chad" are kept when present but not required.
  for (std::string_view required : {"rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC", "wtpt"}) {
    if (std::none_of(kept.begin(), kept.end(), [&](const Kept& k) { return sig(k.signature) == required; })) {
      return std::nullopt;
    }
  }
  const std::vector<std::uint8_t> description = new_description(major == 4);
  const std::size_t tags = kept.size() + 1;
  // The table's room is reserved before any data: 7 kept tags plus the description give 132 + 12 *
  // 8 = 228.
  std::size_t at = 132 + 12 * tags;
  std::vector<std::uint8_t> out(at, 0);
  // Version, device class and both colour spaces are carried over; header fields not written below
  // stay zero.
  std::memcpy(out.data() + 8, profile.data() + 8, 16);
  put32(out, 24, static_cast<std::uint32_t>(2000 << 16 | 1));  // year, month
  put32(out, 28, static_cast<std::uint32_t>(1 << 16));         // day, hour
  std::memcpy(out.data() + 36, "acsp", 4);
  std::memcpy(out.data() + 64, profile.data() + 64, 16);
  put32(out, 128, static_cast<std::uint32_t>(tags));
  const auto append = [&](const char* signature, std::span<const std::uint8_t> data, std::size_t index) {
    // Each tag starts on a 4-byte boundary: after data ending at 250, the next begins at 252 with
    // two zero bytes between.
    at = (at + 3) / 4 * 4;
    out.resize(at, 0);
    const std::size_t entry = 132 + 12 * index;
    std::memcpy(out.data() + entry, signature, 4);
    put32(out, entry + 4, static_cast<std::uint32_t>(at));
    put32(out, entry + 8, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    at = out.size();
  };
  for (std::size_t i = 0; i < kept.size(); ++i) append(kept[i].signature.data(), kept[i].data, i);
  append("desc", description, kept.size());
  out.resize((out.size() + 3) / 4 * 4, 0);
  // Written last, because the total is known only after the final padding.
  put32(out, 0, static_cast<std::uint32_t>(out.size()));
  return out;
}

}  // namespace quorvanta::engines::imagetools
