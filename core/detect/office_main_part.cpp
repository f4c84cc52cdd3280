/*
 * Follows an Office package from its relationships to the kind of its main part. The first XML
 * pass yields the name of the main part, the directory confirms that the package holds it, and a
 * second pass over the content types finds the type declared for that name. Each step needs the
 * result of the one before. A missing, oversized or unparsable descriptor means no answer, while a
 * failed ZIP read is passed on as an error.
 */
#include "core/detect/office_main_part.h"

#include "core/xml/xml_reader.h"

namespace quorvanta::core {
namespace {

constexpr std::string_view kOfficeDocumentType = "/relationships/officeDocument";

// The attribute `name` (no prefix) of an element, or empty.
std::string_view attribute(const xml::XmlStartElement& element, std::string_view name) {
  const xml::XmlAttribute* found = xml::find_xml_attribute(element, name);
  return found ? found->value : std::string_view();
}

struct MainPartFinder final : xml::XmlHandler {
  std::optional<std::string> target;
  Result<void> start_element(const xml::XmlStartElement& element) override {
    // Only direct children of the root count, and the first match wins because a set target ends
    // the search.
    if (target || element.depth != 2 || element.name.local_name != "Relationship") return {};
    // Matching the end of the type accepts both the transitional and the strict form of the
    // relationship, whose leading parts differ.
    if (!attribute(element, "Type").ends_with(kOfficeDocumentType)) return {};
    if (attribute(element, "TargetMode") == "External") return {};
    // ZIP entry names have no leading slash, so "/word/document.xml" and "./word/document.xml"
    // both become "word/document.xml". A name left empty does not set the target, so a later
    // Relationship can still supply it.
    std::string_view name = attribute(element, "Target");
    while (name.starts_with('/')) name.remove_prefix(1);
    if (name.starts_with("./")) name.remove_prefix(2);
    if (!name.empty()) target = std::string(name);
    return {};
  }
};

struct ContentTypeFinder final : xml::XmlHandler {
  std::string part;  // with its leading "/"
  std::optional<std::string> type;
  Result<void> start_element(const xml::XmlStartElement& element) override {
    if (type || element.depth != 2 || element.name.local_name != "Override") return {};
    // Part names compare without regard to ASCII case.
    const std::string_view name = attribute(element, "PartName");
    if (name.size() != part.size()) return {};
    for (std::size_t i = 0; i < name.size(); ++i) {
      const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
      if (lower(name[i]) != lower(part[i])) return {};
    }
    // An Override without a ContentType stores an empty text, which still ends the search and
    // later maps to no kind.
    type = std::string(attribute(element, "ContentType"));
    return {};
  }
};

// Relies on names and entries being parallel, with the same index for the same member. Names
// compare exactly, case included, and the first of several equal names is used.
const ZipCentralHeader* entry_named(const ZipDirectory& directory, std::string_view name) {
  for (std::size_t i = 0; i < directory.names.size(); ++i) {
    if (directory.names[i] == name) return &directory.entries[i];
  }
  return nullptr;
}

// The part's text; nothing when it is missing or larger than the bound.
Result<std::optional<std::string>> small_part(DetectionFile& file, const std::filesystem::path& path,
                                              const ZipDirectory& directory, std::string_view name) {
  const ZipCentralHeader* entry = entry_named(directory, name);
  // Both sizes are checked before reading, so an oversized part counts as absent instead of
  // failing the detection. Exactly 1 MiB still passes.
  if (!entry || entry->packed_size > kOfficeDescriptorBytes || entry->unpacked_size > kOfficeDescriptorBytes) {
    return std::nullopt;
  }
  return QV_TRY(read_zip_small_part(file, path, directory, *entry, name, kOfficeDescriptorBytes));
}

}  // namespace

std::optional<std::string> office_main_part_name(std::string_view relationships) {
  MainPartFinder finder;
  if (!xml::read_xml(relationships, {}, finder)) return std::nullopt;
  return finder.target;
}

std::optional<std::string_view> office_kind_of_content_type(std::string_view content_type) {
  // A type such as "application/vnd.ms-word.document.macroEnabled.main+xml" passes and gives docx,
  // so macro-enabled files share the kind of the plain ones.
  if (!content_type.ends_with(".main+xml")) return std::nullopt;
  if (content_type.find("wordprocessingml") != std::string_view::npos ||
      content_type.find("ms-word") != std::string_view::npos) {
    return "docx";
  }
  if (content_type.find("presentationml") != std::string_view::npos ||
      content_type.find("ms-powerpoint") != std::string_view::npos) {
    return "pptx";
  }
  if (content_type.find("spreadsheetml") != std::string_view::npos ||
      content_type.find("ms-excel") != std::string_view::npos) {
    return "xlsx";
  }
  return std::nullopt;
}

Result<std::optional<std::string_view>> office_package_kind(DetectionFile& file, const std::filesystem::path& path,
                                                            const ZipDirectory& directory) {
  const auto relationships = QV_TRY(small_part(file, path, directory, "_rels/.rels"));
  if (!relationships) return std::nullopt;
  const auto main = office_main_part_name(*relationships);
  if (!main || !directory.contains(*main)) return std::nullopt;
  const auto types = QV_TRY(small_part(file, path, directory, "[Content_Types].xml"));
  if (!types) return std::nullopt;
  ContentTypeFinder finder;
  // Part names in the content types start with a slash, which the target has lost:
  // "word/document.xml" is looked up as "/word/document.xml".
  finder.part = "/" + *main;
  if (!xml::read_xml(*types, {}, finder) || !finder.type) return std::nullopt;
  return office_kind_of_content_type(*finder.type);
}

}  // namespace quorvanta::core
