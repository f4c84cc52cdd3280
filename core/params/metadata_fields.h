// The edit parameters of the four metadata tools and the fields each tool
// supports. Constant tables, shared by all threads.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "core/params/param_spec.h"

namespace quorvanta::core {

// "set": a JSON object of field name -> text; "remove": a JSON array of field
// names; "remove_all": drop every field.
inline constexpr ParamSpec kMetadataSetParam = param_text("set", "{}");
inline constexpr ParamSpec kMetadataRemoveParam = param_text("remove", "[]");
inline constexpr ParamSpec kMetadataRemoveAllParam = param_bool("remove_all", false);

inline constexpr std::array<ParamSpec, 3> kMetadataEditParams = {
    kMetadataSetParam, kMetadataRemoveParam, kMetadataRemoveAllParam};

// Supported field names per tool, in the order messages list them.
inline constexpr std::array<std::string_view, 8> kImageMetadataFields = {
    "title", "description", "artist", "copyright", "keywords", "date_taken", "camera", "location"};
inline constexpr std::array<std::string_view, 8> kPdfMetadataFields = {
    "title",   "author",   "subject",       "keywords",
    "creator", "producer", "creation_date", "modification_date"};
inline constexpr std::array<std::string_view, 11> kAudioMetadataFields = {
    "title", "artist", "album", "album_artist", "composer", "genre",
    "date",  "track",  "disc",  "comment",      "copyright"};
inline constexpr std::array<std::string_view, 9> kVideoMetadataFields = {
    "title", "artist",    "comment",  "description", "date",
    "genre", "copyright", "keywords", "location"};

// The supported fields of one of the four metadata tools (by operation id), or
// an empty list for any other operation.
std::span<const std::string_view> metadata_fields_for(std::string_view operation_id);

}  // namespace quorvanta::core
