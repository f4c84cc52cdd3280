/*
 * Forwards to the core property-list parser, binary writer and dictionary setter, turning a parse
 * error into the codec's Invalid error so that callers handle one error type.
 */
#include "pages-codec/package/property_list.h"

namespace quorvanta::pages_codec {

IworkResult<PlistValue> iwork_parse_plist(std::string_view bytes) {
  auto value = core::plist_parse(bytes);
  if (!value) return std::unexpected(iwork_invalid(std::move(value).error()));
  return std::move(*value);
}

std::string iwork_write_binary_plist(const PlistValue& value) {
  return core::plist_write_binary(value);
}

void iwork_plist_dict_set(PlistValue& value, std::string_view key, PlistValue new_value) {
  core::plist_dict_set(value, key, std::move(new_value));
}

}  // namespace quorvanta::pages_codec
