/*
 * Implements the lookups, typed accessors and builders of the PDF value model. The accessors go
 * through one helper that tests the variant's alternative and reports a mismatch as an error
 * value, not an exception. Dictionary reads and writes share one linear search over a vector, so
 * key order survives edits and cost grows with the number of entries. References are returned as
 * ids and never followed here.
 */
#include "core/pdf/pdf_object.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

namespace quorvanta::core {

namespace {

// `T` and `expected` must name the same kind: `T` decides the test, `expected` only words the
// error. The pointer leads into `object`, so it lasts only while that value stays in place and
// keeps its kind.
template <class T>
PdfResult<const T*> as_kind(const PdfObject& object, PdfObjectType expected) {
  if (const T* value = object.get_if<T>()) return value;
  return std::unexpected(pdf_type_mismatch(pdf_object_type_name(expected), object.type()));
}

template <class T>
PdfResult<T> copy_of(PdfResult<const T*> value) {
  if (!value) return std::unexpected(std::move(value).error());
  return **value;
}

}  // namespace

std::string_view pdf_object_type_name(PdfObjectType type) {
  // Indexed by the enum's number, so the order must match PdfObjectType: Integer is 2 and picks
  // the third name.
  static constexpr std::array<std::string_view, 10> kNames = {
      "Null", "Boolean", "Integer",    "Real",   "Name",
      "String", "Array", "Dictionary", "Stream", "Reference"};
  return kNames[static_cast<std::size_t>(type)];
}

PdfLibraryError pdf_type_mismatch(std::string_view expected, PdfObjectType found) {
  return PdfLibraryError{PdfLibraryFailure::Other,
                         fmt::format("object has wrong type; expected type {} but found type {}",
                                     expected, pdf_object_type_name(found))};
}

// Keys compare byte for byte, and the first match wins. The pointer goes stale once an entry is
// appended or removed.
const PdfObject* PdfDictionary::find(std::string_view key) const {
  for (const PdfDictionaryEntry& entry : entries_) {
    if (entry.key == key) return &entry.value;
  }
  return nullptr;
}

PdfObject* PdfDictionary::find(std::string_view key) {
  return const_cast<PdfObject*>(std::as_const(*this).find(key));
}

PdfResult<const PdfObject*> PdfDictionary::get(std::string_view key) const {
  if (const PdfObject* value = find(key)) return value;
  return std::unexpected(PdfLibraryError{PdfLibraryFailure::Other,
                                         fmt::format("missing dictionary key \"{}\"", key)});
}

void PdfDictionary::set(std::string_view key, PdfObject value) {
  if (PdfObject* existing = find(key)) {
    *existing = std::move(value);
    return;
  }
  // A null value is stored like any other, so the key then counts as present.
  entries_.push_back(PdfDictionaryEntry{std::string(key), std::move(value)});
}

bool PdfDictionary::remove(std::string_view key) {
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const PdfDictionaryEntry& entry) { return entry.key == key; });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

// Order counts: A=1, B=2 differs from B=2, A=1.
bool PdfDictionary::operator==(const PdfDictionary& other) const {
  return entries_ == other.entries_;
}

PdfResult<bool> PdfObject::as_boolean() const {
  return copy_of(as_kind<bool>(*this, PdfObjectType::Boolean));
}

// No numeric conversion: a Real of 2.0 is a mismatch.
PdfResult<std::int64_t> PdfObject::as_integer() const {
  return copy_of(as_kind<std::int64_t>(*this, PdfObjectType::Integer));
}

PdfResult<const PdfName*> PdfObject::as_name() const {
  return as_kind<PdfName>(*this, PdfObjectType::Name);
}

PdfResult<const PdfArray*> PdfObject::as_array() const {
  return as_kind<PdfArray>(*this, PdfObjectType::Array);
}

// A stream is a mismatch too, although it carries a dictionary.
PdfResult<const PdfDictionary*> PdfObject::as_dictionary() const {
  return as_kind<PdfDictionary>(*this, PdfObjectType::Dictionary);
}

PdfResult<const PdfStream*> PdfObject::as_stream() const {
  return as_kind<PdfStream>(*this, PdfObjectType::Stream);
}

PdfResult<PdfObjectId> PdfObject::as_reference() const {
  return copy_of(as_kind<PdfObjectId>(*this, PdfObjectType::Reference));
}

PdfObject pdf_name(std::string_view name) {
  return PdfObject(std::in_place_type<PdfName>, PdfName{std::string(name)});
}

PdfObject pdf_string(std::string_view bytes) {
  return PdfObject(std::in_place_type<PdfString>, PdfString{std::string(bytes), false});
}

PdfObject pdf_reference(std::uint32_t number, std::uint16_t generation) {
  return PdfObject(std::in_place_type<PdfObjectId>, PdfObjectId{number, generation});
}

PdfObject pdf_integer(std::int64_t value) {
  return PdfObject(std::in_place_type<std::int64_t>, value);
}

PdfObject pdf_real(double value) { return PdfObject(std::in_place_type<double>, value); }

PdfObject pdf_array(std::vector<PdfObject> items) {
  return PdfObject(std::in_place_type<PdfArray>, std::move(items));
}

PdfObject pdf_dictionary(std::vector<PdfDictionaryEntry> entries) {
  PdfDictionary dictionary;
  // Going through `set` keeps keys unique: A=1, B=2, A=3 becomes A=3, B=2.
  for (PdfDictionaryEntry& entry : entries) dictionary.set(entry.key, std::move(entry.value));
  return PdfObject(std::in_place_type<PdfDictionary>, std::move(dictionary));
}

}  // namespace quorvanta::core
