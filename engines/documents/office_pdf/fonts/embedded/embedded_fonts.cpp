#include "engines/documents/office_pdf/fonts/embedded/embedded_fonts.h"

#include <map>
#include <span>
#include <vector>

#include "core/fonts/database.h"

namespace quorvanta::documents::office_fonts {

namespace {

using core::dochelper::doc_helper_failure;

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_font_file_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  const bool folder = lower.starts_with("word/fonts/") || lower.starts_with("ppt/fonts/") ||
                      lower.starts_with("xl/fonts/");
  if (!folder) return false;
  for (std::string_view ext : {".ttf", ".otf", ".ttc", ".odttf", ".fntdata"}) {
    if (lower.ends_with(ext)) return true;
  }
  return false;
}

// A relationship target seen from the "word" folder: nothing when it climbs
// above the package root.
std::optional<std::string> resolve_target(std::string_view target) {
  std::vector<std::string_view> folders;
  if (!target.starts_with('/')) folders.push_back("word");
  std::size_t begin = 0;
  while (begin <= target.size()) {
    std::size_t end = target.find('/', begin);
    if (end == std::string_view::npos) end = target.size();
    const std::string_view segment = target.substr(begin, end - begin);
    if (segment == "..") {
      if (folders.empty()) return std::nullopt;
      folders.pop_back();
    } else if (!segment.empty() && segment != ".") {
      folders.push_back(segment);
    }
    begin = end + 1;
  }
  std::string out;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (i > 0) out += '/';
    out.append(folders[i]);
  }
  return out;
}

using Attributes = std::map<std::string, std::string, std::less<>>;

// Every start tag of a part, with its attributes by local name, at most
// 65536 of them.
class ElementCollector : public OfficeXmlVisitor {
 public:
  explicit ElementCollector(const DocHelperRequest& request) : request_(request) {}
  virtual void element(std::string_view local, const Attributes& attributes) = 0;

  OfficeResult<void> start(std::string_view element_name, std::span<const OfficeXmlAttribute> attributes,
                           bool) override {
    if (++count_ > kMaxEmbeddedFontElements) {
      return std::unexpected(doc_helper_failure(request_, "resourceLimit", kEmbeddedReferenceLimitText));
    }
    Attributes map;
    for (const OfficeXmlAttribute& a : attributes) map[std::string(xml_local_name(a.name))] = a.value;
    element(xml_local_name(element_name), map);
    return {};
  }
  OfficeResult<void> end() override { return {}; }

 private:
  const DocHelperRequest& request_;
  std::size_t count_ = 0;
};

class Relationships final : public ElementCollector {
 public:
  using ElementCollector::ElementCollector;
  std::map<std::string, std::string> targets;  // Id -> part name

  void element(std::string_view local, const Attributes& a) override {
    if (local != "Relationship") return;
    if (const auto mode = a.find("TargetMode"); mode != a.end() && mode->second == "External") return;
    const auto type = a.find("Type");
    if (type == a.end() || !type->second.ends_with("/font")) return;
    const auto id = a.find("Id");
    const auto target = a.find("Target");
    if (id == a.end() || target == a.end()) return;
    if (auto resolved = resolve_target(target->second)) targets[id->second] = std::move(*resolved);
  }
};

class FontTable final : public ElementCollector {
 public:
  FontTable(const DocHelperRequest& request, const std::map<std::string, std::string>& targets)
      : ElementCollector(request), targets_(targets) {}
  std::map<std::string, FontKey, std::less<>> keys;  // part name -> key

  void element(std::string_view local, const Attributes& a) override {
    if (local != "embedRegular" && local != "embedBold" && local != "embedItalic" && local != "embedBoldItalic") {
      return;
    }
    const auto id = a.find("id");
    const auto key_text = a.find("fontKey");
    if (id == a.end() || key_text == a.end()) return;
    const auto target = targets_.find(id->second);
    if (target == targets_.end()) return;
    if (const auto key = parse_font_key(key_text->second)) keys[target->second] = *key;
  }

 private:
  const std::map<std::string, std::string>& targets_;
};

std::optional<std::size_t> find_entry(const OfficePackage& package, std::string_view name) {
  for (std::size_t i = 0; i < package.entry_count(); ++i) {
    if (package.entry(i).raw_name == name) return i;
  }
  return std::nullopt;
}

}  // namespace

std::optional<FontKey> parse_font_key(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c != '{' && c != '}' && c != '-') digits += c;
  }
  if (digits.size() != 32) return std::nullopt;
  FontKey key{};
  for (std::size_t i = 0; i < 16; ++i) {
    const int high = hex_digit(digits[2 * i]);
    const int low = hex_digit(digits[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    key[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return key;
}

void deobfuscate_font(std::string& data, const FontKey& key) {
  for (std::size_t i = 0; i < 32 && i < data.size(); ++i) {
    data[i] = static_cast<char>(static_cast<std::uint8_t>(data[i]) ^ key[15 - (i % 16)]);
  }
}

OfficeResult<void> extract_embedded_fonts(const OfficePackage& package, FontFamilySet& available,
                                          std::uint64_t& budget, const DocHelperRequest& request) {
  std::map<std::string, FontKey, std::less<>> keys;
  if (request.input_format == "docx") {
    Relationships relationships(request);
    if (const auto rels = find_entry(package, "word/_rels/fontTable.xml.rels")) {
      const std::string text = QV_TRY(read_office_font_part(package, *rels, budget, request));
      QV_TRY(visit_office_xml(text, relationships, request));
    }
    if (const auto table_index = find_entry(package, "word/fontTable.xml")) {
      const std::string text = QV_TRY(read_office_font_part(package, *table_index, budget, request));
      FontTable table(request, relationships.targets);
      QV_TRY(visit_office_xml(text, table, request));
      keys = std::move(table.keys);
    }
  }
  for (std::size_t i = 0; i < package.entry_count(); ++i) {
    const std::string& name = package.entry(i).raw_name;
    const auto keyed = keys.find(name);
    if (keyed == keys.end() && !is_font_file_name(name)) continue;
    std::string data = QV_TRY(read_office_font_part(package, i, budget, request));
    std::optional<FontKey> key;
    if (keyed != keys.end()) {
      key = keyed->second;
    } else {
      const std::size_t slash = name.rfind('/');
      const std::string_view segment = slash == std::string::npos ? std::string_view(name)
                                                                  : std::string_view(name).substr(slash + 1);
      if (segment.ends_with(".fntdata")) key = parse_font_key(segment.substr(0, segment.size() - 8));
    }
    if (key) deobfuscate_font(data, *key);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    const std::size_t faces = core::fonts::font_face_count(bytes);
    for (std::size_t face = 0; face < faces; ++face) {
      for (const std::string& family :
           core::fonts::face_family_names(core::fonts::FaceSource{bytes, static_cast<std::uint32_t>(face)})) {
        available.insert(office_family_key(family));
      }
    }
    if (available.size() > kMaxAvailableFamilies) {
      return std::unexpected(doc_helper_failure(request, "resourceLimit", kEmbeddedFamilyLimitText));
    }
  }
  return {};
}

}  // namespace quorvanta::documents::office_fonts
