/*
 * Holds the Lua source that swaps pictures for their captions and records how many.
 */
#include "engines/documents/helper/to_markdown/pictures_filter.h"

namespace quorvanta::engines::documents {

// The returned list runs in order, so counting ends before the total is written.
const std::string_view kPicturesFilter = R"lua(-- Each picture gives way to its description.
local dropped = 0

function Image(image)
  dropped = dropped + 1
  return image.caption
end

-- The count goes to a file in the working folder, which the caller reads.
function Pandoc(doc)
  local file = io.open('dropped-pictures', 'w')
  if file then
    file:write(tostring(dropped))
    file:close()
  end
  return doc
end

return {{Image = Image}, {Pandoc = Pandoc}}
)lua";

}  // namespace quorvanta::engines::documents
