/*
 * Runs an XMP packet once through an XML reader whose events drive a handler that gathers field
 * values and, in the same pass, builds the new packet out of raw pieces of the input. Properties
 * that the edits touch are left out, as elements by suspending output and as attributes by
 * rebuilding the start tag. New values go into one fresh rdf:Description placed at the end of
 * rdf:RDF. The handler resolves namespace prefixes itself, and finish() must follow a successful
 * read. Reading is the same pass without edits, with the packet text thrown away.
 */
#include "engines/image_metadata/stores/xmp.h"

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/error/utf8.h"
#include "core/xml/xml_reader.h"

namespace quorvanta::engines::image_metadata {

namespace {

namespace xml = core::xml;

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
// Compared with the reader's failure text to recognise a refused DTD. If the two strings drift
// apart, the refusal is still an error but is reported as a general read failure.
constexpr std::string_view kDoctypeRefusal = "document type declarations are not allowed";

Error xmp_error(const std::filesystem::path& path, std::string_view detail) {
  return core::error_with_detail(ErrorKind::EncodeFailed, kProcessImageToolOperation, path,
                                 detail);
}

// Appends `value` with & < > " ' escaped.
void append_escaped(std::string& out, std::string_view value) {
  if (value.find_first_of("&<>\"'") == std::string_view::npos) {
    out += value;
    return;
  }
  for (const char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
}

// Attribute values are written back with white space kept as character
// references, since a reader normalises literal tabs and line breaks.
void append_attribute_value(std::string& out, std::string_view value) {
  for (const char c : value) {
    switch (c) {
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default: append_escaped(out, std::string_view(&c, 1));
    }
  }
}

// `name` is written unescaped and must be a valid local name. The dc and rdf prefixes have to be
// bound by the element around it, as write_xmp does.
void append_language_alternative(std::string& out, std::string_view name, std::string_view value) {
  out += "<dc:";
  out += name;
  out += "><rdf:Alt><rdf:li xml:lang=\"x-default\">";
  append_escaped(out, value);
  out += "</rdf:li></rdf:Alt></dc:";
  out += name;
  out += '>';
}

// These properties have no field in xmp_property_field, so they are flagged apart from the
// "location" value.
bool is_location_elsewhere(const XmpName& name) {
  return name.namespace_uri == kPhotoshopNamespace &&
         (name.local_name == "City" || name.local_name == "State" ||
          name.local_name == "Country" || name.local_name == "Location");
}

bool is_photoshop_date(const XmpName& name) {
  return name.namespace_uri == kPhotoshopNamespace && name.local_name == "DateCreated";
}

bool is_rdf(const XmpName& name, std::string_view local) {
  return name.namespace_uri == kRdfNamespace && name.local_name == local;
}

bool is_namespace_declaration(std::string_view raw) {
  return raw == "xmlns" || raw.starts_with("xmlns:");
}

// One rdf:li of the property being read. `depth` is that of the li element, which lets end_element
// recognise its end tag.
struct Item {
  bool x_default = false;
  std::string text;
  std::uint32_t depth = 0;
};

// The property element being read. Text outside list items collects in `direct`, which
// finish_capture uses only when there are no items; white space between items is thereby ignored.
struct Capture {
  std::string_view field;
  std::uint32_t depth = 0;  // depth of the property element
  std::string direct;
  std::vector<Item> items;
  std::optional<Item> open_item;
};

std::string_view trim_xml_space(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r\n") + 1 - begin);
}

// Copies input to output while tracking open elements. cursor_ is the first input byte not yet
// dealt with and moves on even while output is suspended, so dropped bytes cannot reappear later.
// stack_ and scopes_ grow and shrink together, one entry per open element. The gathered fields
// describe the packet before the edits, including values that are left out of the output. Input,
// edits and path are held by reference and must outlive the handler.
class XmpPassHandler final : public xml::XmlHandler {
 public:
  XmpPassHandler(std::string_view input, const core::MetadataEdits* edits,
                 const std::filesystem::path& path)
      : input_(input), edits_(edits), path_(path) {
    out_.reserve(input.size() + 1024);
  }

  Result<void> start_element(const xml::XmlStartElement& event) override {
    QV_TRY(count_event());
    copy_gap(event.span.offset);
    const std::string_view raw = raw_span(event.span);
    const bool empty = raw.ends_with("/>");

    // Marks where this element's declarations begin, so end_element can drop them. They are added
    // before the element's name is resolved, because an element may use a prefix it declares
    // itself.
    scopes_.push_back(bindings_.size());
    for (const xml::XmlAttribute& attribute : event.attributes) {
      const std::string_view name = attribute.name.local_name;
      if (name == "xmlns") bindings_.emplace_back("", std::string(attribute.value));
      if (name.starts_with("xmlns:")) {
        bindings_.emplace_back(std::string(name.substr(6)), std::string(attribute.value));
      }
    }
    auto element = resolve(event.name.local_name, false);
    if (!element) return std::unexpected(std::move(element.error()));
    if (event.depth > kXmpNestingLimit) {
      return std::unexpected(xmp_error(path_, "XMP nesting limit exceeded"));
    }

    const bool is_rdf_root = is_rdf(*element, "RDF");
    if (is_rdf_root) ++rdf_count_;
    // Tested on every element, not just on properties, so nested copies are noticed as well.
    if (is_photoshop_date(*element)) mark_photoshop_date();
    if (is_location_elsewhere(*element)) fields_.location_elsewhere = true;

    bool suspend_here = false;
    // A direct child of rdf:Description is a property. Its groups are noted even without edits,
    // since group_copies is part of what a read reports.
    if (!stack_.empty() && is_rdf(stack_.back(), "Description")) {
      const bool group_removed = note_groups(*element);
      if (const auto field = xmp_property_field(element->namespace_uri, element->local_name)) {
        capture_ = Capture{*field, event.depth, {}, {}, std::nullopt};
        // A property is left out when its own field is edited or when it holds data of a removed
        // group. The capture goes on regardless, so its old value is still reported.
        suspend_here = (edits_ != nullptr && edits_touch_field(*edits_, *field)) || group_removed;
      } else {
        ++fields_.other_entries;
        suspend_here = group_removed;
      }
    } else if (capture_ && is_rdf(*element, "li") && !empty) {
      Item item;
      item.depth = event.depth;
      for (const xml::XmlAttribute& attribute : event.attributes) {
        if (attribute.name.local_name == "xml:lang" && attribute.value == "x-default") {
          item.x_default = true;
        }
      }
      capture_->open_item = std::move(item);
    }

    std::string rebuilt;
    bool rebuild = false;
    // Properties may also be written as attributes of rdf:Description. The filter runs even while
    // output is suspended, since it also records their values.
    if (is_rdf(*element, "Description")) {
      QV_TRY(filter_description_attributes(event, empty, rebuilt, rebuild));
    }

    // Only the outermost dropped element sets the depth; a dropped property inside it must not end
    // the suspension early.
    if (suspend_here && !suspended_) {
      suspended_ = true;
      suspend_depth_ = event.depth;
    }
    if (!suspended_) {
      // A self-closing RDF element has no end tag to insert before, so it is opened here:
      // <rdf:RDF/> becomes <rdf:RDF>, the new description and </rdf:RDF>.
      if (is_rdf_root && empty && edits_ != nullptr) {
        out_ += raw.substr(0, raw.size() - 2);
        out_ += '>';
        QV_TRY(insert_description());
        out_ += "</rdf:RDF>";
      } else {
        out_ += rebuild ? std::string_view(rebuilt) : raw;
      }
    }
    cursor_ = event.span.offset + event.span.length;
    stack_.push_back(std::move(*element));
    return {};
  }

  Result<void> end_element(const xml::XmlEndElement& event) override {
    QV_TRY(count_event());
    if (stack_.empty()) return std::unexpected(xmp_error(path_, "Unbalanced XMP"));
    copy_gap(event.span.offset);
    if (capture_) {
      // The item is closed before the property, so that the last li is in the list when
      // finish_capture looks at it.
      if (capture_->open_item && capture_->open_item->depth == event.depth) {
        capture_->items.push_back(std::move(*capture_->open_item));
        capture_->open_item.reset();
      }
      if (capture_->depth == event.depth) finish_capture();
    }
    const XmpName element = std::move(stack_.back());
    stack_.pop_back();
    // Forgets the prefixes this element declared; outer bindings of the same prefix become visible
    // again.
    bindings_.resize(scopes_.back());
    scopes_.pop_back();
    // A self-closing element ends with a zero-length span. Its tag was already written in
    // start_element, and for RDF the description was too.
    const bool empty_end = event.span.length == 0;
    if (!suspended_) {
      // Inserting just before the end tag means that the packet's properties have been read, so
      // the Photoshop date marker is already set if it is due.
      if (is_rdf(element, "RDF") && edits_ != nullptr && !empty_end) QV_TRY(insert_description());
      out_ += raw_span(event.span);
    } else if (suspend_depth_ == event.depth) {
      suspended_ = false;
    }
    cursor_ = event.span.offset + event.span.length;
    return {};
  }

  Result<void> text(const xml::XmlText& event) override {
    QV_TRY(count_event());
    // Captured values use the reader's text while the output copies the raw span, so kept text
    // stays exactly as it was written.
    if (capture_) {
      (capture_->open_item ? capture_->open_item->text : capture_->direct) += event.text;
    }
    copy_event(event.span);
    return {};
  }

  Result<void> comment(const xml::XmlComment& event) override {
    QV_TRY(count_event());
    copy_event(event.span);
    return {};
  }

  Result<void> processing_instruction(const xml::XmlProcessingInstruction& event) override {
    QV_TRY(count_event());
    copy_event(event.span);
    return {};
  }

  // Call once, after the whole packet was read; it moves the results out. Zero or several RDF
  // elements are refused, as the new description needs exactly one place to go.
  Result<XmpPass> finish() {
    QV_TRY(count_event());
    if (rdf_count_ != 1 || !stack_.empty()) {
      return std::unexpected(xmp_error(path_, "XMP requires one balanced RDF element"));
    }
    copy_gap(input_.size());
    // Checked again at the end because the inserted description can push a packet that was within
    // the limit beyond it.
    if (out_.size() > kXmpBlockLimit) {
      return std::unexpected(xmp_error(path_, "XMP block exceeds 16 MiB"));
    }
    if (edits_ == nullptr) out_.clear();
    return XmpPass{std::move(out_), std::move(fields_)};
  }

 private:
  std::string_view raw_span(xml::XmlSpan span) const {
    return input_.substr(static_cast<std::size_t>(span.offset),
                         static_cast<std::size_t>(span.length));
  }

  // Bytes between events (the XML declaration, for one) pass through as read.
  void copy_gap(std::uint64_t up_to) {
    if (up_to > cursor_ && !suspended_) out_ += input_.substr(cursor_, up_to - cursor_);
    if (up_to > cursor_) cursor_ = static_cast<std::size_t>(up_to);
  }

  void copy_event(xml::XmlSpan span) {
    copy_gap(span.offset);
    if (!suspended_) out_ += raw_span(span);
    cursor_ = static_cast<std::size_t>(span.offset + span.length);
  }

  Result<void> count_event() {
    if (events_ >= kXmpEventLimit) return std::unexpected(xmp_error(path_, "Too many XMP events"));
    ++events_;
    return {};
  }

  // Searches from the innermost binding outwards, so a redeclared prefix hides the outer one. An
  // element without a prefix takes the default namespace, while an attribute without one has no
  // namespace. With dc declared, "dc:title" gives the dc URI and "title"; an undeclared prefix is
  // an error, except for the built-in "xml".
  Result<XmpName> resolve(std::string_view raw, bool attribute) const {
    const std::size_t colon = raw.find(':');
    if (colon == std::string_view::npos) {
      if (!attribute) {
        for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
          if (it->first.empty()) return XmpName{it->second, std::string(raw)};
        }
      }
      return XmpName{"", std::string(raw)};
    }
    const std::string_view prefix = raw.substr(0, colon);
    const std::string local(raw.substr(colon + 1));
    if (prefix == "xml") return XmpName{std::string(kXmlNamespace), local};
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
      if (it->first == prefix) return XmpName{it->second, local};
    }
    return std::unexpected(xmp_error(path_, "Unbound XMP namespace"));
  }

  // Only the key's presence counts; write_xmp looks for it to decide whether photoshop:DateCreated
  // is written.
  void mark_photoshop_date() { fields_.values.try_emplace(std::string(kPhotoshopDateMarker)); }

  // Records the groups a property holds data of; true when the edits remove
  // one of them.
  bool note_groups(const XmpName& name) {
    bool removed = false;
    // Runs through all groups without stopping at the first removed one, so that group_copies is
    // complete.
    for (const std::string_view group : xmp_property_groups(name.namespace_uri, name.local_name)) {
      fields_.group_copies.emplace(group);
      removed = removed || (edits_ != nullptr && edits_remove_field(*edits_, group));
    }
    return removed;
  }

  Result<void> filter_description_attributes(const xml::XmlStartElement& event, bool empty,
                                             std::string& rebuilt, bool& rebuild) {
    std::vector<const xml::XmlAttribute*> kept;
    for (const xml::XmlAttribute& attribute : event.attributes) {
      const std::string_view raw_name = attribute.name.local_name;
      // Namespace declarations are always kept, since the content or other attributes may rely on
      // the prefix.
      if (is_namespace_declaration(raw_name)) {
        kept.push_back(&attribute);
        continue;
      }
      auto name = resolve(raw_name, true);
      if (!name) return std::unexpected(std::move(name.error()));
      if (is_photoshop_date(*name)) mark_photoshop_date();
      if (is_location_elsewhere(*name)) fields_.location_elsewhere = true;
      const bool group_removed = note_groups(*name);
      const auto field = xmp_property_field(name->namespace_uri, name->local_name);
      if (field) {
        // For these two fields only the presence is reported, never the value itself.
        const std::string value = *field == "camera" || *field == "location"
                                      ? std::string("Present")
                                      : std::string(attribute.value);
        keep_first_value(fields_.values, std::string(*field), value);
        if ((edits_ != nullptr && edits_touch_field(*edits_, *field)) || group_removed) {
          rebuild = true;
          continue;
        }
      } else if (name->namespace_uri != kRdfNamespace) {
        ++fields_.other_entries;
        if (group_removed) {
          rebuild = true;
          continue;
        }
      }
      kept.push_back(&attribute);
    }
    // With nothing dropped, the caller writes the original tag byte for byte.
    if (!rebuild) return {};
    // Rebuilds the tag from the kept attributes with their prefixes as written. If the title is
    // edited, <rdf:Description rdf:about="" dc:title="A"> becomes <rdf:Description rdf:about="">.
    rebuilt = "<";
    rebuilt += event.name.local_name;
    for (const xml::XmlAttribute* attribute : kept) {
      rebuilt += ' ';
      rebuilt += attribute->name.local_name;
      rebuilt += "=\"";
      append_attribute_value(rebuilt, attribute->value);
      rebuilt += '"';
    }
    rebuilt += empty ? "/>" : ">";
    return {};
  }

  // Reduces a finished property to one string. Simple text is trimmed; keywords and artists are
  // joined, so "a" and "b" give "a, b"; other lists yield the x-default item or else the first.
  // With "Pont" in French and "Bridge" as x-default, the result is "Bridge".
  void finish_capture() {
    Capture capture = std::move(*capture_);
    capture_.reset();
    const std::string key(capture.field);
    if (capture.field == "camera" || capture.field == "location") {
      keep_first_value(fields_.values, key, "Present");
    } else if (capture.items.empty()) {
      keep_first_value(fields_.values, key, trim_xml_space(capture.direct));
    } else if (capture.field == "keywords" || capture.field == "artist") {
      std::string joined;
      for (std::size_t i = 0; i < capture.items.size(); ++i) {
        if (i > 0) joined += ", ";
        joined += capture.items[i].text;
      }
      keep_first_value(fields_.values, key, joined);
    } else {
      const Item* chosen = &capture.items.front();
      for (const Item& item : capture.items) {
        if (item.x_default) {
          chosen = &item;
          break;
        }
      }
      keep_first_value(fields_.values, key, chosen->text);
    }
  }

  // Needs edits_ to be set, which both callers check. Edits that only remove fields still insert a
  // description, one without properties.
  Result<void> insert_description() {
    auto description = write_xmp(edits_->set, fields_.values, path_);
    if (!description) return std::unexpected(std::move(description.error()));
    out_ += *description;
    return {};
  }

  std::string_view input_;
  const core::MetadataEdits* edits_;
  const std::filesystem::path& path_;
  std::string out_;
  std::size_t cursor_ = 0;
  bool suspended_ = false;
  std::uint32_t suspend_depth_ = 0;
  std::vector<XmpName> stack_;
  std::vector<std::pair<std::string, std::string>> bindings_;  // prefix -> URI, innermost last
  // The size of bindings_ before each open element added its own declarations.
  std::vector<std::size_t> scopes_;
  std::optional<Capture> capture_;
  std::size_t events_ = 0;
  std::size_t rdf_count_ = 0;
  MetadataFieldSet fields_;
};

}  // namespace

// Names must match in case here, unlike in xmp_property_groups. Each result is a string literal,
// so a Capture can keep the view. Everything in the aux namespace counts as camera data.
std::optional<std::string_view> xmp_property_field(std::string_view namespace_uri,
                                                   std::string_view local_name) {
  if (namespace_uri == kDcNamespace) {
    if (local_name == "title") return "title";
    if (local_name == "description") return "description";
    if (local_name == "creator") return "artist";
    if (local_name == "rights") return "copyright";
    if (local_name == "subject") return "keywords";
    return std::nullopt;
  }
  if (namespace_uri == kPhotoshopNamespace) {
    if (local_name == "DateCreated") return "date_taken";
    return std::nullopt;
  }
  if (namespace_uri == kExifNamespace) {
    if (local_name == "DateTimeOriginal") return "date_taken";
    if (local_name.starts_with("GPS")) return "location";
    return std::nullopt;
  }
  if (namespace_uri == kTiffNamespace) {
    if (local_name == "Make" || local_name == "Model") return "camera";
    return std::nullopt;
  }
  if (namespace_uri == kAuxNamespace) return "camera";
  if (namespace_uri == kExifExNamespace) {
    if (local_name.starts_with("Lens") || local_name == "BodySerialNumber") return "camera";
  }
  return std::nullopt;
}

namespace {

// Lowers ASCII letters only, independent of the locale.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// Finds data of a group even in properties that are no field themselves, so removing a group
// reaches them too. One property can belong to several groups: "GPSTimeStamp" gives both
// "location" and "date_taken".
std::vector<std::string_view> xmp_property_groups(std::string_view namespace_uri, std::string_view local_name) {
  std::vector<std::string_view> out;
  if (namespace_uri == kRdfNamespace || namespace_uri == kXmlNamespace) return out;
  // Names are compared without case: vendors spell them as they like
  // (drone-dji:GpsLatitude beside exif:GPSLatitude).
  const std::string name = ascii_lower(local_name);
  const bool contains_any = [&] {
    // Matched anywhere in the name, so "RelativeAltitude" counts as a location. The spelling
    // "longtitude" does not contain "longitude" and needs its own entry.
    for (const std::string_view part : {"latitude", "longitude", "longtitude", "altitude"}) {
      if (name.find(part) != std::string::npos) return true;
    }
    return false;
  }();
  if (name.starts_with("gps") || contains_any ||
      is_one_of(name, {"city", "state", "provincestate", "country", "countrycode", "countryname", "location",
                       "sublocation", "locationcreated", "locationshown", "hometowncity"})) {
    out.emplace_back("location");
  }
  // "lens" at the start of a name counts only in these four schemas, whereas a serial number
  // counts in every namespace.
  const bool exif_schema = namespace_uri == kExifNamespace || namespace_uri == kExifExNamespace ||
                           namespace_uri == kAuxNamespace || namespace_uri == kTiffNamespace;
  if (name.find("serialnumber") != std::string::npos || (exif_schema && name.starts_with("lens")) ||
      is_one_of(name, {"make", "model", "ownername", "cameraownername", "imageuniqueid", "hostcomputer"})) {
    out.emplace_back("camera");
  }
  if (is_one_of(name, {"datetimeoriginal", "datetimedigitized", "datecreated", "timecreated", "createdate",
                       "gpstimestamp", "gpsdatestamp", "gpsdatetime", "subsectime", "subsectimeoriginal",
                       "subsectimedigitized", "offsettimeoriginal", "offsettimedigitized"})) {
    out.emplace_back("date_taken");
  }
  return out;
}

// Builds a self-contained element that declares the prefixes it uses, so it does not depend on
// those of the packet around it. Properties follow the order of kImageMetadataFields, not that of
// the map, and an empty value writes none.
Result<std::string> write_xmp(const std::map<std::string, std::string>& set,
                              const std::map<std::string, std::string>& packet_values,
                              const std::filesystem::path& path) {
  std::string out = "<rdf:Description rdf:about=\"\" xmlns:rdf=\"";
  out += kRdfNamespace;
  out += "\" xmlns:dc=\"";
  out += kDcNamespace;
  out += "\" xmlns:exif=\"";
  out += kExifNamespace;
  out += "\" xmlns:photoshop=\"";
  out += kPhotoshopNamespace;
  out += "\">";
  for (const std::string_view key : core::kImageMetadataFields) {
    const auto it = set.find(std::string(key));
    if (it == set.end() || it->second.empty()) continue;
    auto normalized = normalize_metadata_value(key, it->second, path);
    if (!normalized) return std::unexpected(std::move(normalized.error()));
    const std::string& value = *normalized;
    if (key == "title") {
      append_language_alternative(out, "title", value);
    } else if (key == "description") {
      append_language_alternative(out, "description", value);
    } else if (key == "artist") {
      // The artist stays one item even if it holds several names; "A, B" is not split, and reads
      // back unchanged.
      out += "<dc:creator><rdf:Seq><rdf:li>";
      append_escaped(out, value);
      out += "</rdf:li></rdf:Seq></dc:creator>";
    } else if (key == "copyright") {
      append_language_alternative(out, "rights", value);
    } else if (key == "keywords") {
      out += "<dc:subject><rdf:Bag>";
      std::size_t start = 0;
      // Splits at comma and blank. For "a, b" the first part is 0 to 1, the next starts at 3 and
      // ends at 4, then start becomes 6 and the loop ends. Empty parts are skipped.
      while (start <= value.size()) {
        std::size_t end = value.find(", ", start);
        if (end == std::string::npos) end = value.size();
        if (end > start) {
          out += "<rdf:li>";
          append_escaped(out, std::string_view(value).substr(start, end - start));
          out += "</rdf:li>";
        }
        start = end + 2;
      }
      out += "</rdf:Bag></dc:subject>";
    } else if (key == "date_taken") {
      out += "<exif:DateTimeOriginal>";
      append_escaped(out, value);
      out += "</exif:DateTimeOriginal>";
      // The second date is written only if the packet had one, so an existing copy is renewed with
      // the same value and none is added.
      if (packet_values.contains(std::string(kPhotoshopDateMarker))) {
        out += "<photoshop:DateCreated>";
        append_escaped(out, value);
        out += "</photoshop:DateCreated>";
      }
    }
  }
  out += "</rdf:Description>";
  return out;
}

Result<XmpPass> process_xmp_packet(std::string_view packet, const core::MetadataEdits* edits,
                                   const std::filesystem::path& path) {
  if (packet.size() > kXmpBlockLimit) {
    return std::unexpected(xmp_error(path, "XMP block exceeds 16 MiB"));
  }
  // A packet may be serialised in UTF-16. The pass copies raw spans beside
  // the UTF-8 it writes, so it works on the UTF-8 form, which is also the
  // form a packet in an image should have.
  std::optional<std::string> utf8;
  // Recognises big-endian text by its byte order mark or, without one, by a first "<" stored as 00
  // 3C. The explicit length is needed because the literal contains a NUL.
  if (packet.starts_with("\xFE\xFF") || packet.starts_with(std::string_view("\0<", 2))) {
    utf8 = core::utf16_to_utf8(packet, true);
    if (!utf8) return std::unexpected(xmp_error(path, "Read XMP: invalid UTF-16"));
  } else if (packet.starts_with("\xFF\xFE") || packet.starts_with(std::string_view("<\0", 2))) {
    utf8 = core::utf16_to_utf8(packet, false);
    if (!utf8) return std::unexpected(xmp_error(path, "Read XMP: invalid UTF-16"));
  }
  // From here `packet` points into `utf8`, which has to live until finish() returns, because the
  // handler keeps a view of it.
  if (utf8) packet = *utf8;
  XmpPassHandler handler(packet, edits, path);
  xml::XmlReaderOptions options;
  // With this off, names arrive with their prefixes and xmlns declarations as plain attributes,
  // which the handler relies on.
  options.namespaces = false;
  options.doctype = xml::XmlDoctype::Refuse;
  // Applies to the converted text, which can be longer than the UTF-16 input: a character of two
  // bytes there may take three in UTF-8.
  options.limits.input_bytes = kXmpBlockLimit;
  options.limits.depth = 2 * kXmpNestingLimit;  // the pass reports its own nesting limit
  options.limits.nodes = 2 * kXmpEventLimit;    // and its own event limit
  const auto read = xml::read_xml(packet, options, handler);
  if (!read) {
    const xml::XmlFailure& failure = read.error();
    // Errors raised by the handler already carry path and detail, so they are passed on unchanged.
    if (failure.kind == xml::XmlFailure::Kind::Handler && failure.handler_error) {
      return std::unexpected(*failure.handler_error);
    }
    if (failure.kind == xml::XmlFailure::Kind::Syntax && failure.description == kDoctypeRefusal) {
      return std::unexpected(xmp_error(path, "XMP DTD is not allowed"));
    }
    return std::unexpected(xmp_error(path, "Read XMP: " + failure.description));
  }
  return handler.finish();
}

Result<std::string> rewrite_xmp_packet(std::string_view packet, const core::MetadataEdits& edits,
                                       const std::filesystem::path& path) {
  // An image without XMP starts from the empty packet, which must contain the single RDF element
  // that finish() asks for.
  auto pass = process_xmp_packet(packet.empty() ? EMPTY_XMP_PACKET : packet, &edits, path);
  if (!pass) return std::unexpected(std::move(pass.error()));
  return std::move(pass->packet);
}

Result<MetadataFieldSet> read_xmp_packet(std::string_view packet,
                                         const std::filesystem::path& path) {
  // Null edits turn off dropping and inserting; the pass then returns an empty packet, and just
  // the fields are used.
  auto pass = process_xmp_packet(packet, nullptr, path);
  if (!pass) return std::unexpected(std::move(pass.error()));
  return std::move(pass->fields);
}

}  // namespace quorvanta::engines::image_metadata
