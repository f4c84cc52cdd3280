// The codec's property lists: the shared reader and binary writer, with
// failures as the codec's Invalid errors. Pure; safe on any thread.
#pragma once

#include <string>
#include <string_view>

#include "core/plist/plist_read.h"
#include "core/plist/plist_value.h"
#include "core/plist/plist_write.h"
#include "pages-codec/iwa/iwork_error.h"

namespace quorvanta::pages_codec {

using PlistValue = core::PlistValue;

// A binary ("bplist00") or XML property list's top value.
IworkResult<PlistValue> iwork_parse_plist(std::string_view bytes);

// The binary form of `value`.
std::string iwork_write_binary_plist(const PlistValue& value);

// Sets `key` of a Dictionary in place (appended when new); other kinds stay.
void iwork_plist_dict_set(PlistValue& value, std::string_view key, PlistValue new_value);

}  // namespace quorvanta::pages_codec
