// The image-metadata engine: reads the eight descriptive fields of a JPEG,
// PNG, WebP or single-page TIFF for the metadata editor, and runs
// tool.image.edit_metadata, writing a copy whose image data is proven
// byte-identical and whose fields read back as edited.
//
// Stateless; one instance is shared read-only by every worker thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/engine/engine.h"
#include "core/engine/metadata_summary.h"
#include "engines/image_metadata/stores/fields.h"

namespace quorvanta::engines::image_metadata {

inline constexpr std::string_view kImageMetadataEngineId = "image-metadata";
inline constexpr std::string_view kImageMetadataDisplay = "native EXIF/XMP image metadata";
inline constexpr std::string_view kEditMetadataOperationId = "tool.image.edit_metadata";
inline constexpr std::string_view kImageMetadataNote =
    "Read and edit JPEG, PNG, WebP and single-page TIFF metadata without changing image data. HEIC metadata "
    "removal is not available yet.";

inline constexpr std::string_view kMakerNoteWarning =
    "This image has camera maker data; Quorvanta keeps it unless you remove the camera, location or date taken.";
inline constexpr std::string_view kIptcWarning =
    "This image has IPTC data; edited fields are removed from it so other apps show the new values.";
inline constexpr std::string_view kLocationWarning =
    "Other metadata can contain location information. Remove all metadata to clear it.";

// Notes of an edit that removes the camera, the location or the date taken.
inline constexpr std::string_view kVendorDataRemovedNote =
    "Camera maker data was removed too, since it can hold the place and time of the photo.";
inline constexpr std::string_view kDataAfterImageKeptNote =
    "Data stored after the picture, such as extra pictures or a video, was kept as it is, with any metadata of its "
    "own. Remove all metadata to clear it.";

// The format id of a jpg, png, webp or tiff input, else "HEIC metadata
// removal is not available yet.".
Result<std::string_view> check_metadata_format(const core::IntakeRecord& input);

// The fields in table order, the warnings as notes, the other-entry count.
std::shared_ptr<core::MetadataSummary> build_metadata_snapshot(const MetadataFieldSet& fields);

class ImageMetadataEngine final : public core::Engine {
 public:
  std::string_view engine_id() const override { return kImageMetadataEngineId; }
  core::EngineDomain engine_domain() const override { return core::EngineDomain::Metadata; }
  core::EngineDescriptor engine_describe() const override;
  Result<core::MetadataValue> engine_read_metadata(const core::OperationRecord& record,
                                                   const core::IntakeRecord& input,
                                                   const core::MetadataBudget& budget,
                                                   const core::CancelFlag& cancel) const override;
  Result<core::EngineOutput> engine_run(const core::PlannedJob& job, core::JobContext& context) const override;
};

std::shared_ptr<const core::Engine> make_image_metadata_engine();

// Test seams: called between the chunks of a metadata read, and given the
// rewritten bytes of an edit before they are checked.
void set_metadata_read_hook_for_tests(std::function<void()> hook);
void set_metadata_rewrite_hook_for_tests(std::function<void(std::string&)> hook);

}  // namespace quorvanta::engines::image_metadata
