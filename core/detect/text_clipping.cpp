/*
 * Recognises a property list by its binary signature or, after lossy decoding and trimming, by its
 * XML opening.
 */
#include "core/detect/text_clipping.h"

#include <string>

#include "core/format/utf8.h"

namespace quorvanta::core {

bool looks_like_text_clipping(std::string_view prefix) {
  if (prefix.starts_with("bplist00")) return true;
  const std::string decoded = utf8_lossy(prefix);
  const std::string_view text = trim_bom_then_white_space(decoded);
  if (text.starts_with("<plist")) return true;
  // These openings also begin other XML files, so they count only together with a plist tag
  // somewhere in the prefix.
  const bool xml_lead =
      text.starts_with("<?xml") || text.starts_with("<!DOCTYPE plist") || text.starts_with("<!--");
  return xml_lead && text.find("<plist") != std::string_view::npos;
}

}  // namespace quorvanta::core
