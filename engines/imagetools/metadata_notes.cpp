/*
 * Looks up, by exact operation id, the fixed sentence that tells the user which photo details a
 * tool's copy leaves out.
 */
#include "engines/imagetools/metadata_notes.h"

#include <array>
#include <utility>

namespace quorvanta::engines::imagetools {

std::optional<std::string_view> metadata_left_out_note(std::string_view operation_id) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kNotes{{
      {"tool.image.crop",
       "The capture date, camera and location details were not copied, so nothing of what was cut away stays in "
       "the copy's details."},
      {"tool.image.annotate",
       "The capture date, camera and location details were not copied, so the annotated copy can be shared "
       "without them."},
      {"tool.image.add_background",
       "The capture date, camera and location details were not copied: the copy is a new picture made from the "
       "photo."},
      {"tool.image.redact",
       "The capture date, camera and location details were not copied, so the redacted copy holds nothing of the "
       "original but its pixels."},
  }};
  // The table is static, so the returned view stays valid after the call. A tool's sentence needs
  // only a new row and a matching array size.
  for (const auto& [id, note] : kNotes) {
    if (id == operation_id) return note;
  }
  // An id without a row is an ordinary answer, not an error.
  return std::nullopt;
}

}  // namespace quorvanta::engines::imagetools
