// XMP packets: one streaming pass that reads a packet's fields and writes a
// copy without the properties of edited fields (and of any namespace's
// properties that hold a removed group's data) and with a new description
// holding the new values. Untouched parts are copied byte for byte. Pure
// functions over bytes, under fixed budgets.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engines/image_metadata/stores/fields.h"

namespace quorvanta::engines::image_metadata {

inline constexpr std::string_view kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view kDcNamespace = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view kPhotoshopNamespace = "http://ns.adobe.com/photoshop/1.0/";
inline constexpr std::string_view kExifNamespace = "http://ns.adobe.com/exif/1.0/";
inline constexpr std::string_view kTiffNamespace = "http://ns.adobe.com/tiff/1.0/";
inline constexpr std::string_view kAuxNamespace = "http://ns.adobe.com/exif/1.0/aux/";
inline constexpr std::string_view kExifExNamespace = "http://cipa.jp/exif/1.0/";

// The packet used in place of an empty or missing one.
inline constexpr std::string_view EMPTY_XMP_PACKET =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"></rdf:RDF></x:xmpmeta>";

inline constexpr std::size_t kXmpBlockLimit = 16 * 1024 * 1024;
inline constexpr std::size_t kXmpEventLimit = 1'000'000;
inline constexpr std::size_t kXmpNestingLimit = 65;  // open elements

// The marker key stored with an empty value when a packet has
// photoshop:DateCreated.
inline constexpr std::string_view kPhotoshopDateMarker = "photoshop_date";

struct XmpName {
  std::string namespace_uri;
  std::string local_name;
  bool operator==(const XmpName&) const = default;
};

// The field a property (namespace URI, local name) belongs to, or none.
std::optional<std::string_view> xmp_property_field(std::string_view namespace_uri,
                                                   std::string_view local_name);

// The keys of kGroupFields whose data a top-level property holds beyond the
// field table, in whatever namespace it stands: places (GPS and
// latitude, longitude and altitude properties, as drones write them; city,
// state, country, location), the camera (make, model, serial numbers, lens
// properties of the EXIF schemas, owner, image id) and the capture time
// (creation dates and GPS time stamps).
std::vector<std::string_view> xmp_property_groups(std::string_view namespace_uri, std::string_view local_name);

// The new rdf:Description holding the values of `set` (field key -> value);
// keys with empty values write nothing. `packet_values` are the values read
// from the packet the element goes into.
Result<std::string> write_xmp(const std::map<std::string, std::string>& set,
                              const std::map<std::string, std::string>& packet_values,
                              const std::filesystem::path& path);

struct XmpPass {
  std::string packet;
  MetadataFieldSet fields;
};

// Reads `packet`'s fields; with `edits`, also writes the rewritten packet.
// Errors: EncodeFailed, "process image tool", `path`.
Result<XmpPass> process_xmp_packet(std::string_view packet, const core::MetadataEdits* edits,
                                   const std::filesystem::path& path);

// The pass with edits over `packet`, or over EMPTY_XMP_PACKET when it is empty.
Result<std::string> rewrite_xmp_packet(std::string_view packet, const core::MetadataEdits& edits,
                                       const std::filesystem::path& path);

// The pass without edits: the packet's fields.
Result<MetadataFieldSet> read_xmp_packet(std::string_view packet,
                                         const std::filesystem::path& path);

}  // namespace quorvanta::engines::image_metadata
