#include "engines/documents/text_clipping_reader.h"

#include "core/error/utf8.h"

namespace quorvanta::engines::documents {

namespace {

using core::ClipPlistValue;

// The bytes of a string or data value.
std::string payload_bytes(const ClipPlistValue& value) {
  if (const auto* data = value.get<ClipPlistValue::Data>()) return data->bytes;
  return *value.get<std::string>();
}

// A flavour value as plain text of the kind its data would be read as.
std::optional<ClippingText> text_flavour(const ClipPlistValue& value, ClippingText::Kind data_kind) {
  const ClipPlistValue* found = clipping_first_payload(value);
  if (found == nullptr) return std::nullopt;
  const bool is_string = found->get<std::string>() != nullptr;
  return ClippingText{is_string ? ClippingText::Kind::Text : data_kind, payload_bytes(*found)};
}

}  // namespace

const ClipPlistValue* clipping_first_payload(const ClipPlistValue& value) {
  if (value.get<ClipPlistValue::Data>() != nullptr || value.get<std::string>() != nullptr) return &value;
  if (const auto* items = value.get<ClipPlistValue::Array>()) {
    for (const ClipPlistValue& item : *items)
      if (const ClipPlistValue* found = clipping_first_payload(item)) return found;
  }
  return nullptr;
}

core::Result<ClippingFlavours> parse_clipping_plist(std::string_view bytes, const std::filesystem::path& path) {
  const std::optional<ClipPlistValue> uti_data = QV_TRY(core::read_clipping_uti_data(bytes, path));
  ClippingFlavours flavours;
  if (!uti_data || uti_data->get<ClipPlistValue::Other>() != nullptr) return flavours;
  const auto* entries = uti_data->get<ClipPlistValue::Dictionary>();
  if (entries == nullptr) return std::unexpected(core::clipping_decode_error(path, "UTI-Data must be a dictionary"));
  std::optional<ClippingText> utf8;
  std::optional<ClippingText> utf16;
  for (const ClipPlistValue::Entry& entry : *entries) {
    if (entry.key == "public.rtf") {
      if (flavours.rtf) continue;
      if (const ClipPlistValue* found = clipping_first_payload(entry.value)) flavours.rtf = payload_bytes(*found);
    } else if (entry.key == "public.utf8-plain-text") {
      if (!utf8) utf8 = text_flavour(entry.value, ClippingText::Kind::Utf8Bytes);
    } else if (entry.key == "public.utf16-plain-text" || entry.key == "public.utf16-external-plain-text") {
      if (!utf16) utf16 = text_flavour(entry.value, ClippingText::Kind::Utf16Bytes);
    } else {
      flavours.other_flavours = true;
    }
  }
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
  if (flavours.text) {
    payload.format = "txt";
    ClippingText& text = *flavours.text;
    switch (text.kind) {
      case ClippingText::Kind::Text: payload.bytes = std::move(text.bytes); break;
      case ClippingText::Kind::Utf8Bytes: {
        if (!core::is_valid_utf8(text.bytes))
          return std::unexpected(core::clipping_decode_error(path, "invalid UTF-8 text"));
        std::string_view view = text.bytes;
        if (view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
        payload.bytes = std::string(view);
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
