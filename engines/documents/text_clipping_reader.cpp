/*
 * Picks the one representation of a clipping that a conversion works on. parse_clipping_plist
 * sorts the UTI-Data entries into flavours without decoding them, and clipping_text_or_error then
 * uses up that result, decoding only the flavour it chooses. Malformed plain text therefore does
 * not fail a conversion that takes the RTF. Bytes are moved from the parsed tree into the payload,
 * not copied.
 */
#include "engines/documents/text_clipping_reader.h"

#include "core/error/utf8.h"

namespace quorvanta::engines::documents {

namespace {

using core::ClipPlistValue;

// The first data or string value of `value` (const or not), depth first.
template <class V>
V* first_payload_in(V& value) {
  // Only arrays are descended into; a dictionary or other kind gives nullptr. In [[], [data A],
  // "b"] the empty array yields nothing, the loop goes on, and data A is returned.
  if (std::holds_alternative<ClipPlistValue::Data>(value.value) || std::holds_alternative<std::string>(value.value))
    return &value;
  if (auto* items = std::get_if<ClipPlistValue::Array>(&value.value)) {
    for (auto& item : *items)
      if (V* found = first_payload_in(item)) return found;
  }
  return nullptr;
}

// The bytes of a string or data value, moved out of it.
std::string take_bytes(ClipPlistValue& value) {
  // The value must come from first_payload_in: any kind but data or string makes std::get throw.
  if (auto* data = std::get_if<ClipPlistValue::Data>(&value.value)) return std::move(data->bytes);
  return std::move(std::get<std::string>(value.value));
}

// A flavour value as plain text of the kind its data would be read as.
std::optional<ClippingText> text_flavour(ClipPlistValue& value, ClippingText::Kind data_kind) {
  ClipPlistValue* found = first_payload_in(value);
  if (found == nullptr) return std::nullopt;
  // A stored string is already text, so it overrides data_kind: a string under
  // public.utf16-plain-text is not decoded as UTF-16.
  const bool is_string = found->get<std::string>() != nullptr;
  return ClippingText{is_string ? ClippingText::Kind::Text : data_kind, take_bytes(*found)};
}

}  // namespace

const ClipPlistValue* clipping_first_payload(const ClipPlistValue& value) { return first_payload_in(value); }

core::Result<ClippingFlavours> parse_clipping_plist(std::string_view bytes, const std::filesystem::path& path) {
  std::optional<ClipPlistValue> uti_data = QV_TRY(core::read_clipping_uti_data(bytes, path));
  ClippingFlavours flavours;
  // No usable UTI-Data is not an error here; the empty flavours make clipping_text_or_error report
  // that there is no text.
  if (!uti_data || uti_data->get<ClipPlistValue::Other>() != nullptr) return flavours;
  auto* entries = std::get_if<ClipPlistValue::Dictionary>(&uti_data->value);
  if (entries == nullptr) return std::unexpected(core::clipping_decode_error(path, "UTI-Data must be a dictionary"));
  std::optional<ClippingText> utf8;
  std::optional<ClippingText> utf16;
  for (ClipPlistValue::Entry& entry : *entries) {
    if (entry.key == "public.rtf") {
      // The first entry with a payload wins; an earlier one without a payload leaves the slot
      // open.
      if (flavours.rtf) continue;
      if (ClipPlistValue* found = first_payload_in(entry.value)) flavours.rtf = take_bytes(*found);
    } else if (entry.key == "public.utf8-plain-text") {
      if (!utf8) utf8 = text_flavour(entry.value, ClippingText::Kind::Utf8Bytes);
    } else if (entry.key == "public.utf16-plain-text" || entry.key == "public.utf16-external-plain-text") {
      if (!utf16) utf16 = text_flavour(entry.value, ClippingText::Kind::Utf16Bytes);
    } else {
      flavours.other_flavours = true;
    }
  }
  // UTF-8 beats UTF-16 whatever the order of the entries, even when its text is empty.
  flavours.text = utf8 ? std::move(utf8) : std::move(utf16);
  return flavours;
}

core::Result<ClippingPayload> clipping_text_or_error(ClippingFlavours flavours, bool prefer_rtf,
                                                     const std::filesystem::path& path) {
  ClippingPayload payload{"rtf", {}, flavours.other_flavours};
  if (prefer_rtf && flavours.rtf) {
    payload.bytes = std::move(*flavours.rtf);
    return payload;
  }
  // Once plain text is chosen, a decoding failure is returned; there is no fallback to the RTF.
  if (flavours.text) {
    payload.format = "txt";
    ClippingText& text = *flavours.text;
    switch (text.kind) {
      case ClippingText::Kind::Text: payload.bytes = std::move(text.bytes); break;
      case ClippingText::Kind::Utf8Bytes: {
        if (core::find_utf8_fault(text.bytes))
          return std::unexpected(core::clipping_decode_error(path, "invalid UTF-8 text"));
        // The byte order mark is not content: EF BB BF 68 69 becomes "hi".
        if (text.bytes.starts_with("\xEF\xBB\xBF")) text.bytes.erase(0, 3);
        payload.bytes = std::move(text.bytes);
        break;
      }
      case ClippingText::Kind::Utf16Bytes: payload.bytes = QV_TRY(core::decode_utf16_text(text.bytes, path)); break;
    }
    return payload;
  }
  if (flavours.rtf) {
    payload.bytes = std::move(*flavours.rtf);
    return payload;
  }
  return std::unexpected(core::error_with_detail(core::ErrorKind::UnsupportedInput, "convert document", path,
                                                 "This clipping has no text."));
}

}  // namespace quorvanta::engines::documents
