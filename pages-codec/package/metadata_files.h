// The metadata files of a new document: Metadata/Properties.plist (a binary
// property list with the document's identifiers and format version) and
// Metadata/DocumentIdentifier, and the random UUID texts they hold.
//
// UUIDs come from getrandom; when it gives nothing, a SplitMix64 generator
// seeded from the clock, the process id and a process-wide atomic counter
// stands in. The byte source can be replaced for a call. Safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "pages-codec/package/package.h"

namespace quorvanta::pages_codec {

// Fills all 16 bytes and answers true, or answers false.
using IworkRandomSource = std::function<bool(std::span<std::uint8_t, 16>)>;

// The system's random source (getrandom, retried when interrupted).
bool iwork_system_random(std::span<std::uint8_t, 16> out);

// A version-4 UUID text: 8-4-4-4-12 upper-case hexadecimal digits.
std::string iwork_random_uuid();
std::string iwork_random_uuid(const IworkRandomSource& source);

// The fallback's 16 bytes for `seed`: the first two SplitMix64 outputs from
// that state, each little-endian.
std::array<std::uint8_t, 16> iwork_splitmix_bytes(std::uint64_t seed);

// The UUID text of 16 bytes, with the version and variant bits set.
std::string iwork_uuid_text(std::array<std::uint8_t, 16> bytes);

// Puts Metadata/Properties.plist and then Metadata/DocumentIdentifier into
// the entries (an existing entry keeps its place and gets the new bytes).
void iwork_write_metadata_files(std::vector<IworkPackageEntry>& entries, bool is_multi_page);
void iwork_write_metadata_files(std::vector<IworkPackageEntry>& entries, bool is_multi_page,
                                const IworkRandomSource& source);

}  // namespace quorvanta::pages_codec
