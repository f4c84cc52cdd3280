/*
 * Maps an operation id to its constant field table by exact, case-sensitive comparison; the
 * returned span points into static storage and stays valid throughout.
 */
#include "core/params/metadata_fields.h"

namespace quorvanta::core {

std::span<const std::string_view> metadata_fields_for(std::string_view operation_id) {
  if (operation_id == "tool.image.edit_metadata") return kImageMetadataFields;
  if (operation_id == "tool.pdf.edit_metadata") return kPdfMetadataFields;
  if (operation_id == "tool.audio.edit_metadata") return kAudioMetadataFields;
  if (operation_id == "tool.video.edit_metadata") return kVideoMetadataFields;
  return {};
}

}  // namespace quorvanta::core
