/*
 * Fills fixed sentences about unwritable folders and full disks with text the caller has already
 * formatted.
 */
#include "core/texts/fault_texts.h"

#include <fmt/format.h>

namespace quorvanta::core {

std::string folder_not_writable_text(std::string_view reason) {
  return fmt::format("This folder can\u2019t be written to ({}). Choose another folder.", reason);
}

// The arguments fill the placeholders by position and share one type, so swapped sizes would
// compile and give a false sentence.
std::string disk_shortage_text(std::string_view output, std::string_view kept_free, std::string_view available) {
  return fmt::format(
      "Not enough free space on this disk: the output needs about {}, and {} must stay free for the rest of the "
      "system; {} available. Free some space and try again.",
      output, kept_free, available);
}

}  // namespace quorvanta::core
