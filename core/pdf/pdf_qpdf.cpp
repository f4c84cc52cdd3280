#include "core/pdf/pdf_qpdf.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>
#include <memory>
#include <utility>
#include <vector>

namespace quorvanta::core {

namespace {

// qpdf's own parser already stops far above our nesting ceiling, so the
// conversion's recursion is bounded by what it can hand us.
PdfObject real_from_text(const std::string& text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) value = 0;
  return pdf_real(value);
}

PdfObject convert_direct(QPDFObjectHandle& handle, std::uint64_t reserve_ceiling,
                         const PdfStreamSource* source);

// Receives a stream's raw data. With the mapped file the stream was read from,
// the data is compared with the file's bytes after the object's "stream"
// keyword as it arrives: when every byte matches, the content becomes a slice
// of the mapping and nothing is copied; at the first difference (a damaged
// offset, a repaired file) the bytes seen so far are copied from the mapping
// and the rest is gathered as it comes.
class ContentSink final : public Pipeline {
 public:
  ContentSink(std::vector<std::uint8_t>& content, const PdfStreamSource* source)
      : Pipeline("stream content", nullptr), content_(content) {
    if (source == nullptr || !source->bytes) return;
    const std::span<const std::uint8_t> file = source->bytes->bytes();
    if (source->object_offset >= file.size()) return;
    constexpr std::string_view kKeyword = "stream";
    const auto from = file.begin() + static_cast<std::ptrdiff_t>(source->object_offset);
    const auto found = std::search(from, file.end(), kKeyword.begin(), kKeyword.end());
    if (found == file.end()) return;
    std::size_t start = static_cast<std::size_t>(found - file.begin()) + kKeyword.size();
    if (start < file.size() && file[start] == '\r') ++start;
    if (start < file.size() && file[start] == '\n') ++start;
    source_ = source->bytes;
    file_ = file;
    start_ = start;
    matching_ = true;
  }

  void write(unsigned char const* data, size_t length) override {
    if (matching_) {
      const std::size_t at = start_ + seen_;
      if (length <= file_.size() - at && std::memcmp(file_.data() + at, data, length) == 0) {
        seen_ += length;
        // The pages compared are handed back as the data goes by, so reading
        // a large scan never holds more of it than a few steps.
        if (seen_ - released_ >= kReleaseStep) {
          source_->release(file_.subspan(start_ + released_, seen_ - released_));
          released_ = seen_;
        }
        return;
      }
      matching_ = false;
      content_.assign(file_.begin() + static_cast<std::ptrdiff_t>(start_),
                      file_.begin() + static_cast<std::ptrdiff_t>(start_ + seen_));
    }
    content_.insert(content_.end(), data, data + length);
  }
  void finish() override {}

  // The slice of the mapping the data was found to be, when it was.
  std::optional<PdfStreamContent> slice() const {
    if (!matching_) return std::nullopt;
    source_->release(file_.subspan(start_ + released_, seen_ - released_));
    return PdfStreamContent(source_, file_.subspan(start_, seen_));
  }

 private:
  static constexpr std::size_t kReleaseStep = std::size_t{8} << 20;

  std::vector<std::uint8_t>& content_;
  PdfSource source_;
  std::span<const std::uint8_t> file_;
  std::size_t start_ = 0;
  std::size_t seen_ = 0;
  std::size_t released_ = 0;
  bool matching_ = false;
};

// The raw data of a stream, read once: a slice of the mapped source where the
// file holds it as it is, else into its own buffer. Room is made ahead from a
// direct Length no larger than `reserve_ceiling` only when there is no mapped
// source; a Length that promised far more than came costs no memory
// afterwards.
PdfStreamContent raw_stream_content(QPDFObjectHandle& handle, QPDFObjectHandle& dictionary,
                                    std::uint64_t reserve_ceiling,
                                    const PdfStreamSource* source) {
  std::vector<std::uint8_t> content;
  QPDFObjectHandle length = dictionary.getKey("/Length");
  std::uint64_t reserved = 0;
  if ((source == nullptr || !source->bytes) && !length.isIndirect() && length.isInteger()) {
    const long long value = length.getIntValue();
    if (value > 0 && static_cast<std::uint64_t>(value) <= reserve_ceiling) {
      reserved = static_cast<std::uint64_t>(value);
      content.reserve(static_cast<std::size_t>(reserved));
    }
  }
  ContentSink sink(content, source);
  if (!handle.pipeStreamData(&sink, nullptr, 0, qpdf_dl_none, false, false)) {
    // qpdf's own reader raises the failure it reports for such a stream.
    const std::shared_ptr<Buffer> data = handle.getRawStreamData();
    const std::uint8_t* begin = data->getBuffer();
    content.assign(begin, begin + data->getSize());
    return content;
  }
  if (auto slice = sink.slice()) return std::move(*slice);
  if (content.size() < reserved / 2) content.shrink_to_fit();
  return content;
}

PdfObject convert_child(QPDFObjectHandle handle) {
  if (handle.isIndirect()) {
    return pdf_reference(static_cast<std::uint32_t>(handle.getObjectID()),
                         static_cast<std::uint16_t>(handle.getGeneration()));
  }
  return convert_direct(handle, 0, nullptr);
}

PdfDictionary convert_dictionary(QPDFObjectHandle& handle) {
  PdfDictionary dictionary;
  for (auto& [key, value] : handle.getDictAsMap()) {
    std::string_view name = key;
    if (!name.empty() && name.front() == '/') name.remove_prefix(1);
    dictionary.entries().push_back(PdfDictionaryEntry{std::string(name), convert_child(value)});
  }
  return dictionary;
}

PdfObject convert_direct(QPDFObjectHandle& handle, std::uint64_t reserve_ceiling,
                         const PdfStreamSource* source) {
  switch (handle.getTypeCode()) {
    case ot_boolean:
      return PdfObject(std::in_place_type<bool>, handle.getBoolValue());
    case ot_integer:
      return pdf_integer(handle.getIntValue());
    case ot_real:
      return real_from_text(handle.getRealValue());
    case ot_string:
      return pdf_string(handle.getStringValue());
    case ot_name: {
      std::string name = handle.getName();
      return pdf_name(std::string_view(name).substr(name.empty() ? 0 : 1));
    }
    case ot_array: {
      PdfArray items;
      const int count = handle.getArrayNItems();
      items.reserve(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) items.push_back(convert_child(handle.getArrayItem(i)));
      return PdfObject(std::in_place_type<PdfArray>, std::move(items));
    }
    case ot_dictionary:
      return PdfObject(std::in_place_type<PdfDictionary>, convert_dictionary(handle));
    case ot_stream: {
      PdfStream stream;
      QPDFObjectHandle dictionary = handle.getDict();
      stream.dictionary = convert_dictionary(dictionary);
      stream.content = raw_stream_content(handle, dictionary, reserve_ceiling, source);
      return PdfObject(std::in_place_type<PdfStream>, std::move(stream));
    }
    default:
      return PdfObject();
  }
}

}  // namespace

std::string pdf_object_library_credit() { return "qpdf " + QPDF::QPDFVersion(); }

PdfLibraryError pdf_qpdf_failure(const std::exception& error) {
  return PdfLibraryError{PdfLibraryFailure::Other, error.what()};
}

PdfResult<PdfObject> pdf_from_qpdf(QPDFObjectHandle handle, std::uint64_t reserve_ceiling,
                                   const PdfStreamSource* source) {
  try {
    return convert_direct(handle, reserve_ceiling, source);
  } catch (const std::exception& error) {
    return std::unexpected(pdf_qpdf_failure(error));
  }
}

QPDFObjectHandle pdf_to_qpdf(const PdfObject& object, const PdfDocument* document,
                             std::uint64_t depth) {
  if (depth == 0) return QPDFObjectHandle::newNull();
  const PdfObject* value = &object;
  if (const PdfObjectId* id = object.get_if<PdfObjectId>()) {
    if (document == nullptr) return QPDFObjectHandle::newNull();
    const auto found = document->objects.find(*id);
    if (found == document->objects.end()) return QPDFObjectHandle::newNull();
    value = &found->second;
  }
  switch (value->type()) {
    case PdfObjectType::Boolean:
      return QPDFObjectHandle::newBool(*value->get_if<bool>());
    case PdfObjectType::Integer:
      return QPDFObjectHandle::newInteger(*value->get_if<std::int64_t>());
    case PdfObjectType::Real:
      return QPDFObjectHandle::newReal(*value->get_if<double>(), 6, true);
    case PdfObjectType::Name:
      return QPDFObjectHandle::newName("/" + value->get_if<PdfName>()->bytes);
    case PdfObjectType::String:
      return QPDFObjectHandle::newString(value->get_if<PdfString>()->bytes);
    case PdfObjectType::Array: {
      std::vector<QPDFObjectHandle> items;
      for (const PdfObject& item : *value->get_if<PdfArray>()) {
        items.push_back(pdf_to_qpdf(item, document, depth - 1));
      }
      return QPDFObjectHandle::newArray(items);
    }
    case PdfObjectType::Dictionary: {
      QPDFObjectHandle dictionary = QPDFObjectHandle::newDictionary();
      for (const PdfDictionaryEntry& entry : value->get_if<PdfDictionary>()->entries()) {
        dictionary.replaceKey("/" + entry.key, pdf_to_qpdf(entry.value, document, depth - 1));
      }
      return dictionary;
    }
    default:
      return QPDFObjectHandle::newNull();
  }
}

PdfResult<PdfObject> pdf_parse_object_text(QPDF& context, std::string text,
                                           const std::string& description) {
  try {
    auto input = std::make_shared<BufferInputSource>(description, text);
    QPDFTokenizer tokenizer;
    bool empty = false;
    QPDFObjectHandle handle =
        QPDFObjectHandle::parse(input, description, tokenizer, empty, nullptr, &context);
    if (empty) {
      return std::unexpected(
          PdfLibraryError{PdfLibraryFailure::Other, description + ": empty object"});
    }
    return convert_direct(handle, 0, nullptr);
  } catch (const std::exception& error) {
    return std::unexpected(pdf_qpdf_failure(error));
  }
}

}  // namespace quorvanta::core
