/*
 * Draws random identifiers and stores them in the two metadata entries of a package list. Control
 * runs from iwork_write_metadata_files to iwork_random_uuid, which asks the byte source for 16
 * bytes, takes the seeded generator's bytes when the source answers false, and formats the result.
 * The fallback counter is the only state kept between calls.
 */
#include "pages-codec/package/metadata_files.h"

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include "pages-codec/package/property_list.h"

namespace quorvanta::pages_codec {

namespace {

// Relaxed order is enough: callers need distinct numbers, and no other data is published through
// the counter.
std::atomic<std::uint64_t> fallback_counter{0};

std::uint64_t splitmix_next(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// The counter keeps two calls within one clock tick apart: its multiplier is odd, so different
// counts give different products modulo 2^64 and hence different seeds for the same time and
// process.
std::array<std::uint8_t, 16> fallback_bytes() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const std::int64_t nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  const std::uint64_t n = nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos);
  const auto p = static_cast<std::uint64_t>(::getpid());
  const std::uint64_t k = fallback_counter.fetch_add(1, std::memory_order_relaxed);
  return iwork_splitmix_bytes(n ^ (p << 32) ^ (k * 0x9E3779B97F4A7C15ULL));
}

}  // namespace

bool iwork_system_random(std::span<std::uint8_t, 16> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    // getrandom may deliver fewer bytes than asked, so the loop adds them up. A result of 0 counts
    // as failure, since retrying it could loop forever; out may then be partly filled.
    if (n <= 0) return false;
    filled += static_cast<std::size_t>(n);
  }
  return true;
}

std::array<std::uint8_t, 16> iwork_splitmix_bytes(std::uint64_t seed) {
  std::array<std::uint8_t, 16> bytes{};
  std::uint64_t state = seed;
  for (int half = 0; half < 2; ++half) {
    const std::uint64_t value = splitmix_next(state);
    // Lowest byte first: 0x0102030405060708 is stored as 08 07 06 05 04 03 02 01 on any machine.
    for (int i = 0; i < 8; ++i) bytes[half * 8 + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  return bytes;
}

std::string iwork_uuid_text(std::array<std::uint8_t, 16> bytes) {
  // The high nibble of byte 6 becomes 4 and the top two bits of byte 8 become 10, so 0xFF turns
  // into 0x4F and 0xBF.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

std::string iwork_random_uuid(const IworkRandomSource& source) {
  std::array<std::uint8_t, 16> bytes{};
  // An empty source throws std::bad_function_call here; when a source fails, whatever it had
  // filled in is overwritten whole.
  if (!source(bytes)) bytes = fallback_bytes();
  return iwork_uuid_text(bytes);
}

std::string iwork_random_uuid() { return iwork_random_uuid(iwork_system_random); }

void iwork_write_metadata_files(std::vector<IworkPackageEntry>& entries, bool is_multi_page,
                                const IworkRandomSource& source) {
  const std::string a = iwork_random_uuid(source);
  const std::string b = iwork_random_uuid(source);
  const std::string c = iwork_random_uuid(source);
  PlistValue properties = PlistValue::dictionary();
  iwork_plist_dict_set(properties, "documentUUID", PlistValue::string(a));
  iwork_plist_dict_set(properties, "shareUUID", PlistValue::string(a));
  iwork_plist_dict_set(properties, "stableDocumentUUID", PlistValue::string(a));
  iwork_plist_dict_set(properties, "privateUUID", PlistValue::string(c));
  iwork_plist_dict_set(properties, "versionUUID", PlistValue::string(b));
  iwork_plist_dict_set(properties, "revision", PlistValue::string("0::" + b));
  iwork_plist_dict_set(properties, "fileFormatVersion", PlistValue::string("26.3.1"));
  iwork_plist_dict_set(properties, "isMultiPage", PlistValue::boolean(is_multi_page));
  iwork_plist_dict_set(properties, "hasExternalReferenceOrMissingData", PlistValue::boolean(false));
  iwork_plist_dict_set(properties, "hasUnmaterializedRemoteData", PlistValue::boolean(false));
  iwork_put_package_entry(entries, "Metadata/Properties.plist",
                          iwork_write_binary_plist(properties));
  // Must stay the same text as documentUUID above.
  iwork_put_package_entry(entries, "Metadata/DocumentIdentifier", a);
}

void iwork_write_metadata_files(std::vector<IworkPackageEntry>& entries, bool is_multi_page) {
  iwork_write_metadata_files(entries, is_multi_page, iwork_system_random);
}

}  // namespace quorvanta::pages_codec
