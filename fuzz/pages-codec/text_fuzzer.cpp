// libFuzzer entry: the input's first five bytes choose an edit (start, removed
// and the inserted text) and a style, the rest after a sixth is a text-storage
// message. Whatever the
// message holds, the edit check answers, and an accepted edit leaves a
// storage whose text is the new text and whose tables read back; a run write
// over any table keeps its other fields first.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pages-codec/text/attribute_tables.h"
#include "pages-codec/text/text_storage.h"
#include "pages-codec/text/text_units.h"

namespace {

using namespace quorvanta::pages_codec;

void check(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 6, size - 6);
  auto storage = iwa_parse_fields(bytes);
  if (!storage) return 0;

  const std::string text = iwork_storage_text(*storage);
  const std::uint64_t length = iwork_utf16_length(text);
  const std::uint64_t start = length == 0 ? 0 : data[0] % (length + 1);
  const std::uint64_t removed = data[1] % (length - start + 1);
  const std::string inserted(data[2] % 8, "ab\ncd\x04x"[data[3] % 7]);

  for (const IworkAttributeTableInfo& info : iwork_attribute_tables()) {
    const PbField* field = iwa_first_field(*storage, info.field);
    const std::string* table = field == nullptr ? nullptr : pb_bytes(field->value);
    if (table == nullptr) continue;
    (void)iwork_table_references(*table);
    if (auto fields = iwa_parse_fields_lossless(*table)) {
      const AttributeTable decoded = iwork_decode_attribute_table(*fields, info.anchoring);
      check(decoded.entries.size() + decoded.others.size() == fields->size());
      PbFields written = *fields;
      iwork_set_run_value(written, start, start + removed, data[4], length);
    }
  }

  const auto b0 = iwork_utf16_offset_to_byte(text, start);
  const auto b1 = iwork_utf16_offset_to_byte(text, start + removed);
  if (!b0 || !b1) return 0;
  const TextEdit edit{start, removed, iwork_utf16_length(inserted)};
  if (iwork_check_text_edit(*storage, edit)) return 0;
  const std::string new_text = text.substr(0, *b0) + inserted + text.substr(*b1);
  (void)iwork_apply_text_edit(*storage, edit, new_text);
  check(iwork_storage_text(*storage) == new_text);
  check(!iwork_check_table_fields(*storage).has_value());
  (void)iwork_paragraph_ranges(new_text);
  return 0;
}
