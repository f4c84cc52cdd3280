/*
 * Pulls one value out of an in-memory property list as a ClipPlistValue tree. The first eight
 * bytes choose the path: read_binary checks trailer and offset table, then BinaryClipReader
 * follows object references from the top dictionary; read_xml_form feeds XmlClipHandler, which
 * grows the same kind of tree from reader events. Both paths charge a Budget before copying
 * payload and number depth from 1 at the root. The binary path decodes just the root's keys and
 * the wanted value, while the XML path builds the whole document, so an unrelated value there can
 * still exhaust the budget.
 */
#include "core/plist/clipping_plist.h"

#include <algorithm>

#include "core/error/utf8.h"
#include "core/plist/plist_read.h"
#include "core/xml/xml_reader.h"

namespace quorvanta::core {

namespace {

namespace fs = std::filesystem;
using Value = ClipPlistValue;

constexpr std::string_view kTrailerFault = "invalid binary property list trailer or offset table";
constexpr std::string_view kOutsideArea = "property list length outside object area";
constexpr std::string_view kOutsideTable = "object reference outside table";
constexpr std::string_view kNesting = "property list nesting or allocation bound exceeded";
constexpr std::string_view kAllocation = "property list allocation bound exceeded";
constexpr std::string_view kKeyNotString = "dictionary key must be a string";
constexpr std::string_view kDuplicate = "duplicate UTI-Data dictionary";
constexpr std::string_view kMalformed = "malformed XML property list";
constexpr std::string_view kUtiData = "UTI-Data";
constexpr std::size_t kTrailerBytes = 32;

// The counters every read of one parse shares; both saturate.
struct Budget {
  std::uint64_t objects = 0;
  std::uint64_t bytes = 0;

  // One more value read at `depth`.
  Result<void> count(int depth, const fs::path& path) {
    // The counter stops at its maximum instead of wrapping to a small, acceptable number. As for
    // depth, the root is 1, the UTI-Data value 2, entries of a dictionary there 3 and items of an
    // array among those 4; one more level fails.
    if (objects < UINT64_MAX) ++objects;
    if (depth >= kClipPlistDepthLimit || objects > kClipPlistObjectBudget)
      return std::unexpected(clipping_decode_error(path, kNesting));
    if (bytes > kClipPlistByteBudget) return std::unexpected(clipping_decode_error(path, kAllocation));
    return {};
  }
  Result<void> add_bytes(std::uint64_t n, const fs::path& path) {
    // Compared by subtraction because bytes + n could wrap, and a wrapped sum would look small
    // enough to pass the limit below.
    bytes = n > UINT64_MAX - bytes ? UINT64_MAX : bytes + n;
    if (bytes > kClipPlistByteBudget) return std::unexpected(clipping_decode_error(path, kAllocation));
    return {};
  }
};

std::uint64_t be_uint(std::string_view bytes, std::size_t at, std::size_t width) {
  return plist_read_be_uints(bytes, at, width, 1).front();
}

// ---- Binary form ----

struct Header {
  unsigned type = 0;
  std::uint64_t count = 0;
  std::size_t payload = 0;
};

// Decodes objects by table index. It relies on read_binary having checked that each offset lies
// past the 8-byte header and before the table, and that ref_size is 1 to 8. Bytes and path are
// borrowed, so both must outlive the reader.
class BinaryClipReader {
 public:
  BinaryClipReader(std::string_view bytes, std::vector<std::uint64_t> offsets, std::size_t ref_size,
                   std::size_t area_end, const fs::path& path)
      : bytes_(bytes), offsets_(std::move(offsets)), ref_size_(ref_size), area_end_(area_end), path_(path) {}

  Result<std::optional<Value>> root(std::uint64_t top) {
    // The top object skips read(), so it is not charged to the budget. All its references are
    // checked against the table, even those whose values are then passed over.
    const auto [keys, values] = QV_TRY(dictionary_refs(top));
    std::optional<Value> uti_data;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      // Puts the root on the path by hand, since read() did not visit it. Without this, a value
      // referring back to the top object would be expanded again instead of being refused as
      // cyclic.
      read_path_.assign(1, top);
      const Value key = QV_TRY(read(keys[k], 2));
      const std::string* name = key.get<std::string>();
      if (name == nullptr) return fail(kKeyNotString);
      // Values under other keys are not decoded, so their content cannot fail the parse. The loop
      // runs on after a match because a second UTI-Data key is an error.
      if (*name != kUtiData) continue;
      if (uti_data) return fail(kDuplicate);
      read_path_.assign(1, top);
      uti_data = QV_TRY(read(values[k], 2));
    }
    return uti_data;
  }

 private:
  std::unexpected<Error> fail(std::string_view detail) const {
    return std::unexpected(clipping_decode_error(path_, detail));
  }

  // The end of `length` bytes at `start`, inside the object area.
  Result<std::size_t> range(std::uint64_t start, std::uint64_t length) const {
    std::uint64_t end = 0;
    // A length near 2^64 would wrap to a small end, hence the checked sum. The limit is the start
    // of the offset table, not the end of the input: a payload may touch the table but not enter
    // it.
    if (__builtin_add_overflow(start, length, &end) || end > area_end_) return fail(kOutsideArea);
    return static_cast<std::size_t>(end);
  }

  // Splits the marker into type (high four bits) and count (low four). For counted types a count
  // of 15 says that an integer object with the real count follows: 5F 10 14 gives type 5, width 1
  // << 0 = 1, count 20 and a payload 3 bytes after the marker. Length markers 10 to 13 mean widths
  // of 1, 2, 4 and 8 bytes, so the count fits 64 bits.
  Result<Header> header(std::uint64_t index) const {
    if (index >= offsets_.size()) return fail(kOutsideTable);
    const auto at = static_cast<std::size_t>(offsets_[static_cast<std::size_t>(index)]);
    const auto marker = static_cast<unsigned char>(bytes_[at]);
    Header h{static_cast<unsigned>(marker >> 4), static_cast<unsigned>(marker & 0x0F), at + 1};
    const bool counted = h.type == 0x4 || h.type == 0x5 || h.type == 0x6 || h.type == 0xA || h.type == 0xD;
    if (!counted || h.count != 0x0F) return h;
    QV_TRY(range(at + 1, 1));
    const auto length_marker = static_cast<unsigned char>(bytes_[at + 1]);
    if (length_marker < 0x10 || length_marker > 0x13) return fail("invalid extended object length");
    const std::size_t width = std::size_t{1} << (length_marker & 0x0F);
    h.payload = QV_TRY(range(at + 2, width));
    h.count = be_uint(bytes_, at + 2, width);
    return h;
  }

  // `count` references at `start`, each checked against the table.
  Result<std::vector<std::uint64_t>> references(std::size_t start, std::uint64_t count) const {
    // Reads before it checks the references, so the caller must already have passed the run
    // through range() and bounded the count, which sizes the vector.
    std::vector<std::uint64_t> refs = plist_read_be_uints(bytes_, start, ref_size_, static_cast<std::size_t>(count));
    for (const std::uint64_t ref : refs)
      if (ref >= offsets_.size()) return fail(kOutsideTable);
    return refs;
  }

  // Returns two parallel lists, as the format stores all key references first and then all value
  // references. With 3 entries and 2-byte references, keys take payload + 0 to 5 and values
  // payload + 6 to 11.
  Result<std::pair<std::vector<std::uint64_t>, std::vector<std::uint64_t>>> dictionary_refs(std::uint64_t index) {
    const Header h = QV_TRY(header(index));
    if (h.type != 0xD) return fail("expected property list dictionary");
    std::uint64_t length = 0;
    // Below 2^63 the doubled length passed to range() cannot wrap. The entry bound comes before
    // the vectors are made, so even a dictionary that fits a large input allocates at most 100,000
    // references per list.
    if (__builtin_mul_overflow(h.count, std::uint64_t{ref_size_}, &length) || length >= (std::uint64_t{1} << 63))
      return fail("dictionary length overflow");
    QV_TRY(range(h.payload, 2 * length));
    if (h.count > kClipPlistObjectBudget) return fail("dictionary entry bound exceeded");
    std::vector<std::uint64_t> keys = QV_TRY(references(h.payload, h.count));
    std::vector<std::uint64_t> values = QV_TRY(references(h.payload + static_cast<std::size_t>(length), h.count));
    return std::pair{std::move(keys), std::move(values)};
  }

  // Charges a payload before it is copied. This counts the object a second time, after the count
  // in read(), so a string or data value uses two of the object budget and an array one plus its
  // items.
  Result<void> charge(std::uint64_t n, int depth) {
    QV_TRY(budget_.count(depth, path_));
    return budget_.add_bytes(n, path_);
  }

  // read_path_ holds the indices from the root down to the current object, so only a reference to
  // an ancestor is a cycle. Siblings may share an object, which is then decoded and charged twice.
  // A failure leaves the index on the path, which does not matter because the error ends the
  // parse.
  Result<Value> read(std::uint64_t index, int depth) {
    QV_TRY(budget_.count(depth, path_));
    if (std::ranges::find(read_path_, index) != read_path_.end()) return fail("cyclic property list");
    read_path_.push_back(index);
    Value value = QV_TRY(read_body(index, depth));
    read_path_.pop_back();
    return value;
  }

  Result<Value> read_body(std::uint64_t index, int depth) {
    const Header h = QV_TRY(header(index));
    switch (h.type) {
      case 0x4: {
        const std::size_t end = QV_TRY(range(h.payload, h.count));
        QV_TRY(charge(h.count, depth));
        return Value{Value::Data{std::string(bytes_.substr(h.payload, end - h.payload))}};
      }
      case 0x5: {
        const std::size_t end = QV_TRY(range(h.payload, h.count));
        QV_TRY(charge(h.count, depth));
        const std::string_view text = bytes_.substr(h.payload, end - h.payload);
        if (std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
          return fail("invalid ASCII string");
        return Value{std::string(text)};
      }
      case 0x6: {
        // The count is in 16-bit units, so 5 units are 10 bytes. This guard keeps the doubling and
        // the tripling below within 64 bits.
        if (h.count > static_cast<std::uint64_t>(INT64_MAX) / 2) return fail("UTF-16 length overflow");
        const std::size_t end = QV_TRY(range(h.payload, 2 * h.count));
        // Charges the largest possible UTF-8 size, as the real one is not known yet: a unit gives
        // at most 3 bytes, a surrogate pair 4 for 2 units. Ten ASCII letters stored this way cost
        // 30.
        QV_TRY(charge(3 * h.count, depth));
        std::string text = QV_TRY(decode_utf16_text(bytes_.substr(h.payload, end - h.payload), path_));
        return Value{std::move(text)};
      }
      case 0xA: {
        std::uint64_t length = 0;
        if (__builtin_mul_overflow(h.count, std::uint64_t{ref_size_}, &length)) return fail("array length overflow");
        QV_TRY(range(h.payload, length));
        if (h.count > kClipPlistObjectBudget) return fail("array entry bound exceeded");
        Value::Array items;
        for (std::uint64_t i = 0; i < h.count; ++i) {
          const std::uint64_t ref = QV_TRY(references(h.payload + static_cast<std::size_t>(i) * ref_size_, 1)).front();
          Value item = QV_TRY(read(ref, depth + 1));
          items.push_back(std::move(item));
        }
        return Value{std::move(items)};
      }
      case 0xD: {
        const auto [keys, values] = QV_TRY(dictionary_refs(index));
        Value::Dictionary entries;
        for (std::size_t k = 0; k < keys.size(); ++k) {
          Value key = QV_TRY(read(keys[k], depth + 1));
          std::string* name = std::get_if<std::string>(&key.value);
          if (name == nullptr) return fail(kKeyNotString);
          Value value = QV_TRY(read(values[k], depth + 1));
          // Entries keep their stored order, and a repeated key is kept too; only the root refuses
          // a repeat, and only of UTI-Data.
          entries.push_back(Value::Entry{std::move(*name), std::move(value)});
        }
        return Value{std::move(entries)};
      }
      default:
        return Value{};
    }
  }

  std::string_view bytes_;
  std::vector<std::uint64_t> offsets_;
  std::size_t ref_size_;
  std::size_t area_end_;
  const fs::path& path_;
  Budget budget_;
  std::vector<std::uint64_t> read_path_;
};

Result<std::optional<Value>> read_binary(std::string_view bytes, const fs::path& path) {
  const auto trailer_fault = [&] { return std::unexpected(clipping_decode_error(path, kTrailerFault)); };
  if (bytes.size() < kTrailerBytes) return trailer_fault();
  const std::size_t trailer = bytes.size() - kTrailerBytes;
  const auto [offset_size, ref_size, count, top, table] = plist_read_trailer(bytes);
  // The top index must name a table entry, and the table cannot start inside the 8-byte header.
  // With at most 100,000 offsets of at most 8 bytes, the product below stays within 800,000 and
  // needs no overflow test; adding it to the table position does.
  if (offset_size < 1 || offset_size > 8 || ref_size < 1 || ref_size > 8 || count < 1 ||
      count > kClipPlistObjectBudget || top >= count || table < 8)
    return trailer_fault();
  std::uint64_t table_end = 0;
  if (__builtin_add_overflow(table, count * offset_size, &table_end) || table_end > trailer) return trailer_fault();
  std::vector<std::uint64_t> offsets =
      plist_read_be_uints(bytes, static_cast<std::size_t>(table), offset_size, static_cast<std::size_t>(count));
  for (const std::uint64_t offset : offsets)
    if (offset < 8 || offset >= table) return trailer_fault();
  BinaryClipReader reader(bytes, std::move(offsets), ref_size, static_cast<std::size_t>(table), path);
  return reader.root(top);
}

// ---- XML form ----

bool xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool only_space(std::string_view text) { return std::ranges::all_of(text, xml_space); }

// Builds the values as the reader's events arrive.
class XmlClipHandler final : public xml::XmlHandler {
 public:
  // Moves forward only: Prolog until plist opens, Value until the outermost value closes,
  // AfterValue until plist closes, then AfterPlist. read_xml_form uses the phase reached to word a
  // syntax error.
  enum class Phase { Prolog, Value, AfterValue, AfterPlist };

  explicit XmlClipHandler(const fs::path& path) : path_(path) {}

  Phase phase() const { return phase_; }
  std::optional<Value>& root() { return root_; }

  Result<void> start_element(const xml::XmlStartElement& element) override {
    const std::string_view name = element.name.local_name;
    switch (phase_) {
      case Phase::Prolog:
        if (name != "plist") return fail("missing XML plist root");
        phase_ = Phase::Value;
        return {};
      case Phase::AfterValue: return fail("invalid XML plist end");
      case Phase::AfterPlist: return fail("trailing XML property list content");
      case Phase::Value: break;
    }
    if (!stack_.empty() && stack_.back().kind == Frame::Leaf) return fail(kMalformed);
    // The stack holds the open ancestors, so the root value gets depth 1 and its children 2, as in
    // the binary form.
    QV_TRY(budget_.count(static_cast<int>(stack_.size()) + 1, path_));
    const Frame::Kind kind = name == "dict" ? Frame::Dict : name == "array" ? Frame::Array : Frame::Leaf;
    stack_.push_back(Frame{kind, std::string(name), {}, {}});
    return {};
  }

  Result<void> end_element(const xml::XmlEndElement& element) override {
    // No element can start in this phase, so the end tag arriving now can only be that of plist.
    if (phase_ == Phase::AfterValue) {
      phase_ = Phase::AfterPlist;
      return {};
    }
    if (stack_.empty()) {
      // The plist element closed before any value: "<plist/>" is no root.
      if (element.span.length == 0) return fail("missing XML plist root");
      return fail(kMalformed);
    }
    // A value is complete when its element closes. It then moves to the parent's children, or
    // becomes the root if no parent is open; a dictionary collects its keys and values in that one
    // list, in turn.
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    Value value = QV_TRY(finish(frame));
    if (stack_.empty()) {
      root_ = std::move(value);
      phase_ = Phase::AfterValue;
    } else {
      stack_.back().children.push_back(std::move(value));
    }
    return {};
  }

  Result<void> text(const xml::XmlText& text) override {
    if (phase_ == Phase::Value && !stack_.empty() && stack_.back().kind == Frame::Leaf) {
      // Text may come in several pieces, for instance around a comment, so each piece is charged
      // and appended. Elements that end as Other pay for their text too.
      QV_TRY(budget_.add_bytes(text.text.size(), path_));
      stack_.back().text += text.text;
      return {};
    }
    if (only_space(text.text)) return {};
    return misplaced();
  }

  Result<void> comment(const xml::XmlComment&) override {
    if (phase_ == Phase::Prolog || phase_ == Phase::Value) return {};
    return misplaced();
  }

  Result<void> processing_instruction(const xml::XmlProcessingInstruction&) override {
    if (phase_ == Phase::Prolog) return fail("missing XML plist root");
    return misplaced();
  }

 private:
  struct Frame {
    enum Kind { Dict, Array, Leaf } kind;
    std::string name;
    Value::Array children;
    std::string text;
  };

  std::unexpected<Error> fail(std::string_view detail) const {
    return std::unexpected(clipping_decode_error(path_, detail));
  }

  // Content where only a value, the end of the root or nothing may stand.
  std::unexpected<Error> misplaced() const {
    if (phase_ == Phase::AfterValue) return fail("invalid XML plist end");
    if (phase_ == Phase::AfterPlist) return fail("trailing XML property list content");
    return fail(kMalformed);
  }

  Result<Value> finish(Frame& frame) const {
    switch (frame.kind) {
      case Frame::Array: return Value{std::move(frame.children)};
      case Frame::Dict: {
        // Children alternate between key and value: four children make two entries, and an odd
        // number means a key without its value. A key is told by its position and by being text,
        // so key and string elements both qualify.
        if (frame.children.size() % 2 != 0) return fail(kMalformed);
        Value::Dictionary entries;
        entries.reserve(frame.children.size() / 2);
        for (std::size_t i = 0; i < frame.children.size(); i += 2) {
          std::string* key = std::get_if<std::string>(&frame.children[i].value);
          if (key == nullptr) return fail(kMalformed);
          entries.push_back(Value::Entry{std::move(*key), std::move(frame.children[i + 1])});
        }
        return Value{std::move(entries)};
      }
      case Frame::Leaf: break;
    }
    if (frame.name == "key" || frame.name == "string") return Value{std::move(frame.text)};
    if (frame.name == "data") {
      std::optional<std::string> bytes = clip_plist_decode_base64(frame.text);
      if (!bytes) return fail(kMalformed);
      return Value{Value::Data{std::move(*bytes)}};
    }
    return Value{};
  }

  const fs::path& path_;
  Phase phase_ = Phase::Prolog;
  std::vector<Frame> stack_;
  std::optional<Value> root_;
  Budget budget_;
};

Result<std::optional<Value>> read_xml_form(std::string_view bytes, const fs::path& path) {
  if (find_utf8_fault(bytes)) return std::unexpected(clipping_decode_error(path, "invalid XML UTF-8"));
  while (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  XmlClipHandler handler(path);
  xml::XmlReaderOptions options;
  options.namespaces = false;
  options.doctype = xml::XmlDoctype::WithoutInternalSubset;
  // The limit follows the input, so the handler's budget is what bounds the work. Empty input
  // still gets a limit of 1.
  options.limits.input_bytes = std::max<std::uint64_t>(bytes.size(), 1);
  if (auto read = xml::read_xml(bytes, options, handler); !read) {
    // An error raised by the handler is more exact than the reader's own, so it goes first. A
    // plain syntax error is reworded by how far the parse had got.
    if (read.error().handler_error) return std::unexpected(std::move(*read.error().handler_error));
    switch (handler.phase()) {
      case XmlClipHandler::Phase::AfterPlist:
        return std::unexpected(clipping_decode_error(path, "trailing XML property list content"));
      case XmlClipHandler::Phase::Prolog:
        // Whatever stands before the root (a refused DOCTYPE, text, the end
        // of the input) is not the plist element.
        return std::unexpected(clipping_decode_error(path, "missing XML plist root"));
      default: return std::unexpected(clipping_decode_error(path, kMalformed));
    }
  }
  std::optional<Value>& root = handler.root();
  const auto* dictionary = root ? root->get<Value::Dictionary>() : nullptr;
  if (dictionary == nullptr) return std::unexpected(clipping_decode_error(path, "property list root must be a dictionary"));
  std::optional<Value> uti_data;
  for (const Value::Entry& entry : *dictionary) {
    if (entry.key != kUtiData) continue;
    if (uti_data) return std::unexpected(clipping_decode_error(path, kDuplicate));
    uti_data = entry.value;
  }
  return uti_data;
}

// Maps a digit to 0 to 63: A is 0, a is 26, the character 0 is 52. Anything else gives -1, '='
// included, which the caller handles first.
int base64_digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

Error clipping_decode_error(const fs::path& path, std::string_view detail) {
  return error_with_detail(ErrorKind::DecodeFailed, "convert document", path, detail);
}

Result<std::optional<ClipPlistValue>> read_clipping_uti_data(std::string_view bytes, const fs::path& path) {
  if (bytes.starts_with("bplist00")) return read_binary(bytes, path);
  return read_xml_form(bytes, path);
}

Result<std::string> decode_utf16_text(std::string_view bytes, const fs::path& path) {
  if (bytes.size() % 2 != 0) return std::unexpected(clipping_decode_error(path, "odd UTF-16 byte length"));
  bool little = false;
  if (bytes.starts_with("\xFF\xFE")) {
    little = true;
    bytes.remove_prefix(2);
  } else if (bytes.starts_with("\xFE\xFF")) {
    bytes.remove_prefix(2);
  }
  std::vector<std::uint16_t> units = plist_utf16be_units(bytes);
  // The units were read as big-endian, so little-endian text needs its bytes swapped: after the
  // mark FF FE, the bytes 41 00 are read as 0x4100 and become 0x0041, the letter A.
  if (little)
    for (std::uint16_t& unit : units) unit = static_cast<std::uint16_t>((unit >> 8) | (unit << 8));
  std::string text;
  text.reserve(units.size());
  char encoded[4];
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    // A high unit joins the low unit after it, and ++i consumes that one: D83D DE00 gives 0x10000
    // + 0xF400 + 0x200 = 0x1F600. A high unit without a partner falls to the next branch, which
    // also catches a lone low unit.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      return std::unexpected(clipping_decode_error(path, "invalid UTF-16 text"));
    }
    text.append(encoded, utf8_encode(c, encoded));
  }
  return text;
}

std::optional<std::string> clip_plist_decode_base64(std::string_view text) {
  std::string out;
  int group[4];
  int filled = 0;
  int pads = 0;
  bool ended = false;  // a padded group was closed
  for (const char c : text) {
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') continue;
    if (ended) return std::nullopt;
    if (c == '=') {
      // The first two places of a group must be digits, since one digit's 6 bits do not fill a
      // byte. This also caps the pads at two.
      if (filled < 2) return std::nullopt;
      ++pads;
      group[filled++] = 0;
    } else {
      const int digit = base64_digit(c);
      if (digit < 0 || pads > 0) return std::nullopt;
      group[filled++] = digit;
    }
    if (filled < 4) continue;
    const std::uint32_t bits = (static_cast<std::uint32_t>(group[0]) << 18) |
                               (static_cast<std::uint32_t>(group[1]) << 12) |
                               (static_cast<std::uint32_t>(group[2]) << 6) | static_cast<std::uint32_t>(group[3]);
    // Four 6-bit digits make three bytes, less one for each pad: TQ== gives (19 << 18) | (16 <<
    // 12), whose top byte is 77, the letter M, and the other two are not written.
    out.push_back(static_cast<char>(bits >> 16));
    if (pads < 2) out.push_back(static_cast<char>((bits >> 8) & 0xFF));
    if (pads < 1) out.push_back(static_cast<char>(bits & 0xFF));
    ended = pads > 0;
    filled = 0;
    pads = 0;
  }
  // An open group means that digits or padding are missing. Empty or blank text opens no group and
  // yields an empty string, not none.
  if (filled != 0) return std::nullopt;
  return out;
}

}  // namespace quorvanta::core
