// The values of our PDF document model: Null, Boolean, Integer, Real, Name,
// String, Array, Dictionary, Stream and Reference.
//
// Names and strings hold raw bytes; a dictionary keeps its keys in the order
// they were set, and setting a key again replaces its value in place. The
// accessors report a missing key or a value of another kind as a
// PdfLibraryError, which pdf_library_error turns into the job's Error.
//
// Thread-safety: plain values; copies are deep.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorvanta::core {

// Object number and generation, ordered by number, then generation.
struct PdfObjectId {
  std::uint32_t number = 0;
  std::uint16_t generation = 0;

  auto operator<=>(const PdfObjectId&) const = default;
};

struct PdfObjectIdHash {
  std::size_t operator()(PdfObjectId id) const {
    return std::hash<std::uint64_t>{}((std::uint64_t{id.number} << 16) | id.generation);
  }
};

// Why the model or its parser refused a request. The three limits are kept
// apart because they are limits of the job, not faults of the file.
enum class PdfLibraryFailure : std::uint8_t {
  Other,
  ReferenceLimit,      // a reference chain too long to follow
  NestingLimit,        // an object graph nested too deep
  DecompressionLimit,  // a stream that would decode beyond its allowance
};

struct PdfLibraryError {
  PdfLibraryFailure failure = PdfLibraryFailure::Other;
  std::string description;

  bool operator==(const PdfLibraryError&) const = default;
};

template <class T>
using PdfResult = std::expected<T, PdfLibraryError>;

// The kinds, numbered as the alternatives of PdfObject::Value.
enum class PdfObjectType : std::uint8_t {
  Null,
  Boolean,
  Integer,
  Real,
  Name,
  String,
  Array,
  Dictionary,
  Stream,
  Reference,
};

// "Null", "Boolean", ... "Reference".
std::string_view pdf_object_type_name(PdfObjectType type);

// "object has wrong type; expected type <expected> but found type <found>".
PdfLibraryError pdf_type_mismatch(std::string_view expected, PdfObjectType found);

struct PdfName {
  std::string bytes;
  bool operator==(const PdfName&) const = default;
};

// `hex` only chooses how a writer spells the string (<48656C6C6F> rather
// than (Hello)); values are equal when their bytes are.
struct PdfString {
  std::string bytes;
  bool hex = false;
  bool operator==(const PdfString& other) const { return bytes == other.bytes; }
};

class PdfObject;
struct PdfDictionaryEntry;
using PdfArray = std::vector<PdfObject>;

class PdfDictionary {
 public:
  PdfDictionary() = default;

  std::size_t size() const;
  bool empty() const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // The value under `key`, or null.
  const PdfObject* find(std::string_view key) const;
  PdfObject* find(std::string_view key);

  // The value under `key`; a missing key is a library failure.
  PdfResult<const PdfObject*> get(std::string_view key) const;

  // Replaces the value of an existing key where it stands, or appends.
  void set(std::string_view key, PdfObject value);
  // True when the key was there.
  bool remove(std::string_view key);

  std::vector<PdfDictionaryEntry>& entries() { return entries_; }
  const std::vector<PdfDictionaryEntry>& entries() const { return entries_; }

  bool operator==(const PdfDictionary& other) const;

 private:
  std::vector<PdfDictionaryEntry> entries_;
};

class PdfSourceBytes;

// The data of a stream as stored in the file, filters not applied: bytes of
// its own, or a slice of the mapped source it was read from, which the slice
// keeps alive. Copies of a slice share the source; any change makes the bytes
// the stream's own.
class PdfStreamContent {
 public:
  PdfStreamContent() = default;
  PdfStreamContent(std::vector<std::uint8_t> bytes) : owned_(std::move(bytes)) {}  // NOLINT
  template <std::input_iterator It>
  PdfStreamContent(It first, It last) : owned_(first, last) {}
  PdfStreamContent(std::shared_ptr<const PdfSourceBytes> source,
                   std::span<const std::uint8_t> slice)
      : source_(std::move(source)), slice_(slice) {}

  PdfStreamContent& operator=(std::vector<std::uint8_t> bytes) {
    owned_ = std::move(bytes);
    source_.reset();
    slice_ = {};
    return *this;
  }
  template <class It>
  void assign(It first, It last) {
    *this = std::vector<std::uint8_t>(first, last);
  }

  std::span<const std::uint8_t> bytes() const {
    return source_ ? slice_ : std::span<const std::uint8_t>(owned_);
  }
  operator std::span<const std::uint8_t>() const { return bytes(); }  // NOLINT
  const std::uint8_t* data() const { return bytes().data(); }
  std::size_t size() const { return bytes().size(); }
  bool empty() const { return size() == 0; }
  const std::uint8_t* begin() const { return data(); }
  const std::uint8_t* end() const { return data() + size(); }

  // The mapped source the bytes are a slice of; null for owned bytes.
  const std::shared_ptr<const PdfSourceBytes>& source() const { return source_; }
  // How many bytes the stream holds of its own (0 for a slice).
  std::size_t owned_size() const { return source_ ? 0 : owned_.size(); }

  bool operator==(const PdfStreamContent& other) const {
    return std::ranges::equal(bytes(), other.bytes());
  }
  bool operator==(const std::vector<std::uint8_t>& other) const {
    return std::ranges::equal(bytes(), other);
  }

 private:
  std::vector<std::uint8_t> owned_;
  std::shared_ptr<const PdfSourceBytes> source_;
  std::span<const std::uint8_t> slice_;
};

struct PdfStream {
  PdfDictionary dictionary;
  PdfStreamContent content;

  bool operator==(const PdfStream&) const = default;
};

class PdfObject {
 public:
  using Value = std::variant<std::monostate, bool, std::int64_t, double, PdfName, PdfString,
                             PdfArray, PdfDictionary, PdfStream, PdfObjectId>;

  PdfObject() = default;
  // Builds the value of kind T in place.
  template <class T, class... Args>
  explicit PdfObject(std::in_place_type_t<T> kind, Args&&... args)
      : value_(kind, std::forward<Args>(args)...) {}

  PdfObjectType type() const { return static_cast<PdfObjectType>(value_.index()); }
  bool is_null() const { return type() == PdfObjectType::Null; }

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }
  template <class T>
  T* get_if() {
    return std::get_if<T>(&value_);
  }

  // The value as one kind; any other kind is a type mismatch.
  PdfResult<bool> as_boolean() const;
  PdfResult<std::int64_t> as_integer() const;
  PdfResult<const PdfName*> as_name() const;
  PdfResult<const PdfArray*> as_array() const;
  PdfResult<const PdfDictionary*> as_dictionary() const;
  PdfResult<const PdfStream*> as_stream() const;
  PdfResult<PdfObjectId> as_reference() const;

  Value& value() { return value_; }
  const Value& value() const { return value_; }

  bool operator==(const PdfObject&) const = default;

 private:
  Value value_;
};

struct PdfDictionaryEntry {
  std::string key;
  PdfObject value;

  bool operator==(const PdfDictionaryEntry&) const = default;
};

// Defined here, where the entry type is complete.
inline std::size_t PdfDictionary::size() const { return entries_.size(); }
inline bool PdfDictionary::empty() const { return entries_.empty(); }

// Shorthands for building values.
PdfObject pdf_name(std::string_view name);
PdfObject pdf_string(std::string_view bytes);
PdfObject pdf_reference(std::uint32_t number, std::uint16_t generation = 0);
PdfObject pdf_integer(std::int64_t value);
PdfObject pdf_real(double value);
PdfObject pdf_array(std::vector<PdfObject> items);
PdfObject pdf_dictionary(std::vector<PdfDictionaryEntry> entries);

}  // namespace quorvanta::core
