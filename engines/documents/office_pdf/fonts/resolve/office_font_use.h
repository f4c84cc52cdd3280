// Which of an Office package's font references some text really uses: the
// font table only declares families, a theme's per-script fonts apply only
// to text in that script, and in a Word document a style's fonts count only
// when the text uses the style (directly, through a style based on or linked
// to it, or as a default style) and list fonts only when the text has lists.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "engines/documents/office_pdf/fonts/office_font_data.h"

namespace quorvanta::documents::office_fonts {

// The family keys (office_family_key) of the references in `entries` that
// some text uses; the request's input_format selects the rules.
OfficeResult<std::set<std::string, std::less<>>> families_in_use(const std::vector<OfficeEntry>& entries,
                                                                 const DocHelperRequest& request);

}  // namespace quorvanta::documents::office_fonts
