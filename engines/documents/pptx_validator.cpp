/*
 * Checks a finished PowerPoint archive against the in-memory package it was written from, reading
 * it back through its descriptor. validate() packs the validator's settings into a context and
 * calls validate_pptx_package, which runs in stages: names, then contents and pictures, then
 * relationships, then slide order, notes and picture links, and last a byte comparison of the XML.
 * Later stages work on the texts and relationship maps gathered earlier, so their order matters.
 * Picture decodes run on other threads but report as if done in sequence. Cancellation and the
 * deadline are polled through one checkpoint throughout, and the first failure ends the check.
 */
#include "engines/documents/pptx_validator.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <future>
#include <map>
#include <set>

#include "core/detect/detection_file.h"
#include "core/detect/zip_directory.h"
#include "core/detect/zip_member.h"
#include "core/document/document_model.h"
#include "core/document/ooxml_walk.h"
#include "core/error/utf8.h"
#include "core/imaging/bounded_source.h"
#include "core/imaging/output_decoders.h"
#include "core/pdf/pdf_budget.h"
#include "core/xml/xml_reader.h"
#include "engines/documents/source_helpers.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::documents {
namespace {

using core::ErrorKind;

constexpr std::string_view kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::size_t kReadStep = 65536;
constexpr std::size_t kPictureDecodes = 3;

core::Error invalid(const std::filesystem::path& path, std::string detail) {
  return core::document_error(ErrorKind::ValidationFailed, path, std::move(detail));
}

// One entry of a .rels part, stored under its Id. The target is a full part name without a leading
// slash, so it compares directly with archive names.
struct Relationship {
  std::string type;
  std::string target;  // resolved
};
using Relationships = std::map<std::string, Relationship, std::less<>>;

// Appends the member to `out`, which must arrive empty because its total length is measured
// against the declared size. A member declared as 100,000 bytes may come as 65,536, then 34,464,
// then a read of 0 that ends the loop with the sizes equal.
core::Result<void> read_pptx_part(core::ZipMemberStream& entry, std::string& out, const PptxValidationContext& context) {
  const std::uint64_t declared = entry.header().unpacked_size;
  std::string chunk(kReadStep, '\0');
  for (;;) {
    QV_TRY(pptx_validation_checkpoint(context));
    const std::size_t got = QV_TRY(entry.read(chunk));
    if (got == 0) {
      // A read of 0 means the end of the member, so fewer bytes than declared is a failure here
      // rather than a short result handed on.
      if (out.size() != declared) return std::unexpected(invalid(context.path, "PowerPoint part is truncated"));
      return {};
    }
    // Tested before the append, so `out` never grows past the declared size, which the caller has
    // already held against its budgets.
    if (out.size() + got > declared) return std::unexpected(invalid(context.path, "PowerPoint part size changed"));
    out.append(chunk.data(), got);
  }
}

// The header, then the whole picture, of JPEG bytes held in memory.
core::Result<core::DecodedDimensions> decode_slide_jpeg(const std::string& bytes, core::DecodeScope scope,
                                                        const core::ValidationLimits& limits,
                                                        const PptxValidationContext& context) {
  std::optional<core::BufferedSource> source =
      memory_image_source(bytes, context.path, context.deadline, context.cancel, context.clock);
  if (!source) return std::unexpected(invalid(context.path, "slide image buffer unavailable"));
  // The scope picks between a header read, which gives the dimensions cheaply, and a full decode.
  // Either failure keeps the decoder's text but is reported as a validation failure on this path.
  auto decoded = core::decode_jpeg_output(*source, limits, scope);
  if (!decoded) return std::unexpected(invalid(context.path, decoded.error().text));
  return *decoded;
}

// "ppt/media/image<n>.jpeg": n, or none.
std::optional<std::uint64_t> slide_image_number(std::string_view name) {
  constexpr std::string_view kHead = "ppt/media/image";
  constexpr std::string_view kTail = ".jpeg";
  // Head and tail take 15 and 5 characters, so the length test keeps the subtraction below from
  // wrapping and stops the two from overlapping. A name of exactly 20 has no digits and is refused
  // next.
  if (name.size() < 20 || !name.starts_with(kHead) || !name.ends_with(kTail)) return std::nullopt;
  const std::string_view digits = name.substr(kHead.size(), name.size() - kHead.size() - kTail.size());
  // Eighteen digits stay below 10^18, which fits in 64 bits, so the loop below needs no overflow
  // test.
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

// `found` separates an attribute that is absent from one that is present but empty; both give an
// empty view. The view borrows from `attributes` and must not outlive it.
std::string_view attribute(const core::OoxmlAttributes& attributes, std::string_view name, bool& found) {
  const auto it = attributes.find(name);
  found = it != attributes.end();
  return found ? it->second : std::string_view();
}

// Reads one .rels text into a map by Id, resolving each target against `owner`, the part the
// relationships belong to. An empty owner stands for the package root. A target must name a part
// in `expected`, so later lookups can rely on it being in the archive.
core::Result<Relationships> relationships_pass(std::string_view text, const std::string& owner,
                                               const std::set<std::string, std::less<>>& expected,
                                               const PptxValidationContext& context) {
  Relationships out;
  const auto check = [&] { return pptx_validation_checkpoint(context); };
  QV_TRY(core::validate_ooxml_package(
      text, context.path, check,
      [&](std::string_view local, const core::OoxmlAttributes& attributes) -> core::Result<void> {
        if (local != "Relationship") return {};
        bool has_id = false, has_type = false, has_target = false, has_mode = false;
        const std::string_view id = attribute(attributes, "Id", has_id);
        const std::string_view type = attribute(attributes, "Type", has_type);
        const std::string_view target = attribute(attributes, "Target", has_target);
        // Just the presence of TargetMode matters, so the value is dropped; the attribute is
        // refused below whatever it says.
        attribute(attributes, "TargetMode", has_mode);
        if (!has_id) return std::unexpected(invalid(context.path, "missing relationship ID"));
        if (!has_type) return std::unexpected(invalid(context.path, "missing relationship type"));
        // Duplicates are refused explicitly because emplace would silently keep the first entry
        // and lose the second.
        if (has_mode || out.contains(id)) {
          return std::unexpected(invalid(context.path, "external or duplicate relationship"));
        }
        // A missing target takes the same path as one that cannot be resolved, and ends in the
        // same error.
        const auto resolved = has_target ? resolve_relationship_target(owner, target) : std::nullopt;
        if (!resolved || !expected.contains(*resolved)) {
          return std::unexpected(invalid(context.path, "dangling or unsafe relationship target"));
        }
        out.emplace(std::string(id), Relationship{std::string(type), *resolved});
        return {};
      }));
  return out;
}

}  // namespace

// Cancellation is looked at before the clock, so a job that is both cancelled and late reports
// Cancelled. Reaching the deadline exactly counts as exceeding it. Without a clock in the context,
// the steady clock is used.
core::Result<void> pptx_validation_checkpoint(const PptxValidationContext& context) {
  if (context.cancel && context.cancel->load() == core::CancelState::Requested) {
    return std::unexpected(core::document_error(ErrorKind::Cancelled, context.path, "PowerPoint validation cancelled"));
  }
  const core::MonotonicInstant now = context.clock ? context.clock() : std::chrono::steady_clock::now();
  if (now >= context.deadline) {
    return std::unexpected(
        core::document_error(ErrorKind::LimitsExceeded, context.path, "PowerPoint validation deadline exceeded"));
  }
  return {};
}

// Maps a .rels name to the part it describes: "ppt/slides/_rels/slide1.xml.rels" gives
// "ppt/slides/slide1.xml". The package's own "_rels/.rels" gives an empty string, which differs
// from no value, the answer for a name that is not a relationship part.
std::optional<std::string> rels_owner_part(std::string_view name) {
  if (name == "_rels/.rels") return std::string();
  const std::size_t at = name.rfind("/_rels/");
  if (at == std::string_view::npos) return std::nullopt;
  // Skips the seven characters of "/_rels/"; the five of ".rels" are cut from the end below.
  const std::string_view file = name.substr(at + 7);
  if (!file.ends_with(".rels")) return std::nullopt;
  return std::string(name.substr(0, at)) + "/" + std::string(file.substr(0, file.size() - 5));
}

// Resolves a target relative to the owner's folder. For owner "ppt/slides/slide1.xml" and target
// "../media/image1.jpeg", the segments start as ppt, slides; ".." removes slides, and the result
// is "ppt/media/image1.jpeg". Absolute targets, and those with a character used by URLs, escapes
// or Windows paths, give no value.
std::optional<std::string> resolve_relationship_target(std::string_view owner, std::string_view target) {
  if (target.empty() || target.front() == '/' || target.find_first_of("#%:?\\") != std::string_view::npos) {
    return std::nullopt;
  }
  std::vector<std::string_view> segments;
  const std::size_t slash = owner.rfind('/');
  const auto split = [](std::string_view text, auto&& each) {
    std::size_t start = 0;
    // The test is <= so that text ending in a slash still yields its last, empty segment; both
    // callers skip empty ones.
    while (start <= text.size()) {
      const std::size_t end = text.find('/', start);
      each(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  };
  if (slash != std::string_view::npos) {
    split(owner.substr(0, slash), [&](std::string_view segment) {
      if (!segment.empty() && segment != "." && segment != "..") segments.push_back(segment);
    });
  }
  bool escaped = false;
  split(target, [&](std::string_view segment) {
    if (segment.empty() || segment == ".") return;
    if (segment == "..") {
      // Climbing above the package root is remembered instead of ignored. Otherwise "../../../x"
      // from "ppt/slides/slide1.xml" would quietly resolve to "x".
      if (segments.empty()) {
        escaped = true;
      } else {
        segments.pop_back();
      }
      return;
    }
    segments.push_back(segment);
  });
  if (escaped || segments.empty()) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out += '/';
    out += segments[i];
  }
  return out;
}

// Rebuilds the paragraph list from notes XML so it can be compared with the filtered notes in the
// package. Elements are matched by local name, whatever their prefix. Text counts inside "t"
// alone, and "br" becomes a newline, so runs "one" and "two" around a break give one paragraph,
// "one\ntwo". A paragraph without text yields an empty string and keeps its place in the list.
core::Result<std::vector<std::string>> extract_notes_paragraphs(std::string_view notes_slide,
                                                                const std::filesystem::path& path) {
  struct Handler final : core::xml::XmlHandler {
    std::vector<std::string> paragraphs;
    std::string current;
    bool collecting = false;
    core::Result<void> start_element(const core::xml::XmlStartElement& element) override {
      const std::string_view local = element.name.local_name;
      if (local == "p") current.clear();
      if (local == "t") collecting = true;
      if (local == "br") current += '\n';
      return {};
    }
    core::Result<void> end_element(const core::xml::XmlEndElement& element) override {
      const std::string_view local = element.name.local_name;
      if (local == "t") collecting = false;
      if (local == "p") {
        paragraphs.push_back(std::move(current));
        current.clear();
      }
      return {};
    }
    core::Result<void> text(const core::xml::XmlText& text) override {
      // Appends, because one paragraph can hold several runs; whitespace between elements falls
      // outside "t" and is skipped.
      if (collecting) current += text.text;
      return {};
    }
  } handler;
  auto read = core::xml::read_xml(notes_slide, core::xml::XmlReaderOptions{}, handler);
  if (!read) {
    if (read.error().handler_error) return std::unexpected(*read.error().handler_error);
    return std::unexpected(invalid(path, core::xml::xml_failure_text(read.error())));
  }
  return std::move(handler.paragraphs);
}

// Runs all the checks on the archive in `fd`. `package` must be the one the archive was written
// from, since names, notes, picture sizes and XML bytes are all compared with it.
core::Result<void> validate_pptx_package(int fd, const PresentationPackage& package, std::uint64_t output_limit,
                                         const core::IntakeLimits& limits, const PptxValidationContext& context) {
  const std::filesystem::path& path = context.path;
  if (::lseek(fd, 0, SEEK_SET) < 0) {
    return std::unexpected(core::error_from_io("rewind PowerPoint package", path, core::IoError::from_errno(errno), true));
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    return std::unexpected(
        core::error_from_io("inspect PowerPoint package", path, core::IoError::from_errno(errno), true));
  }
  // The file size is tested before the directory is parsed, so an oversized output is turned away
  // early.
  if (static_cast<std::uint64_t>(status.st_size) > output_limit) {
    return std::unexpected(invalid(path, std::string(kPptxOutputLimitText)));
  }
  core::FdDetectionFile file(fd);
  auto directory = core::read_zip_directory(file, path, core::ZipWalk::Members);
  if (!directory) return std::unexpected(invalid(path, directory.error().error.detail));

  const std::size_t slides = package.slide_notes.size();
  std::set<std::string, std::less<>> expected;
  for (const auto& [name, bytes] : package.parts) expected.insert(name);
  for (std::size_t n = 1; n <= slides; ++n) expected.insert("ppt/media/image" + std::to_string(n) + ".jpeg");
  // Keys are views into directory->names, which must stay unchanged while the index is in use. A
  // repeated name keeps its first position here and shows up as a count mismatch below.
  std::map<std::string_view, std::size_t> index;
  for (std::size_t i = 0; i < directory->names.size(); ++i) index.emplace(directory->names[i], i);
  // Both containers are sorted by bytes, so one pairwise pass compares them. Comparing the raw
  // name count as well catches duplicates: names a, a, b against expected a, b give equal sets but
  // 3 against 2.
  const bool same_names = index.size() == expected.size() &&
                          std::ranges::equal(index, expected, {}, [](const auto& e) { return e.first; });
  if (directory->names.size() != expected.size() || !same_names) {
    return std::unexpected(invalid(path, "missing, duplicate or unexpected PowerPoint part"));
  }

  // Shares of the decode allowance: with 256 MiB, all XML together may take 16 MiB, one compressed
  // picture 64 MiB, and the decoded pictures in flight 128 MiB.
  const std::uint64_t allocation = limits.max_decode_alloc_bytes;
  const std::uint64_t xml_budget = allocation / 16;
  const std::uint64_t picture_budget = allocation / 4;
  const std::uint64_t decoded_budget = allocation / 2;
  std::uint64_t total = 0;
  std::uint64_t xml_total = 0;
  std::map<std::string, std::string, std::less<>> texts;
  // Whole-picture decodes run on up to kPictureDecodes threads beside the
  // walk, their decoded sizes within the decode budget together; a failure
  // counts where the walk would have met it, before any later part's.
  struct PictureDecode {
    std::uint64_t need = 0;
    std::future<core::Result<void>> done;
  };
  std::deque<PictureDecode> decodes;
  std::uint64_t decoding = 0;
  bool decode_failed = false;
  // Waits for the decode that was started first and gives its share of the budget back. Taking
  // them in starting order is what makes the first failure seen the earliest one in the walk.
  const auto finish_oldest = [&]() -> core::Result<void> {
    PictureDecode oldest = std::move(decodes.front());
    decodes.pop_front();
    decoding -= oldest.need;
    core::Result<void> decoded = oldest.done.get();
    if (!decoded) decode_failed = true;
    return decoded;
  };
  // Goes through the parts in byte order, in which image10 comes before image2, so a picture's
  // slide number is taken from its name and not from a counter. XML texts are kept for the later
  // stages, while pictures are handed to decode threads.
  const auto walk = [&]() -> core::Result<void> {
    for (const std::string& name : expected) {
      QV_TRY(pptx_validation_checkpoint(context));
      auto entry = core::ZipMemberStream::open(file, *directory, index.at(name), path);
      if (!entry) return std::unexpected(invalid(path, entry.error().detail));
      const std::uint64_t declared = entry->header().unpacked_size;
      // Unpacked sizes are summed from the member headers before any content is read, so a part
      // that breaks the limit costs no buffer.
      total = core::pdf_saturating_add(total, declared);
      if (total > output_limit) return std::unexpected(invalid(path, "PowerPoint part byte limit exceeded"));
      if (name.ends_with(".jpeg")) {
        const auto n = slide_image_number(name);
        if (!n) return std::unexpected(invalid(path, "invalid slide image name"));
        if (declared > picture_budget) return std::unexpected(invalid(path, "slide image allocation limit exceeded"));
        std::string bytes;
        QV_TRY(read_pptx_part(*entry, bytes, context));
        const core::ValidationLimits decode_limits{decoded_budget, limits.max_image_side};
        const core::DecodedDimensions header =
            QV_TRY(decode_slide_jpeg(bytes, core::DecodeScope::Header, decode_limits, context));
        // Slide numbers start at 1 and the vector at 0. This range test must come first in the
        // condition below, as it guards the [*n - 1] access.
        const bool known = *n >= 1 && *n <= package.image_sizes.size();
        // Three bytes per pixel, widened to 64 bits before multiplying: 2,000 by 1,500 pixels
        // needs 9,000,000 bytes.
        const std::uint64_t need = std::uint64_t{header.width} * header.height * 3;
        if (!known || package.image_sizes[*n - 1] != std::make_pair(header.width, header.height) ||
            need > decoded_budget) {
          return std::unexpected(invalid(path, "slide image dimensions changed"));
        }
        // Makes room before starting another decode. With a budget of 100, two decodes of 40
        // running and a need of 30, 110 is too much, so the oldest is awaited and 70 fits. The
        // loop ends because a single need within the budget was established above.
        while (!decodes.empty() && (decodes.size() >= kPictureDecodes || decoding + need > decoded_budget)) {
          QV_TRY(finish_oldest());
        }
        decoding += need;
        // The lambda owns the compressed bytes, since the walk's own string ends with this
        // iteration. The context is held by reference, so the decodes must finish before the
        // caller's context goes away; the drain after the walk sees to that.
        decodes.push_back(
            {need, std::async(std::launch::async, [bytes = std::move(bytes), decode_limits, &context]() -> core::Result<void> {
               QV_TRY(decode_slide_jpeg(bytes, core::DecodeScope::Full, decode_limits, context));
               return {};
             })});
        continue;
      }
      xml_total = core::pdf_saturating_add(xml_total, declared);
      if (xml_total > xml_budget) return std::unexpected(invalid(path, "PowerPoint XML allocation limit exceeded"));
      std::string text;
      QV_TRY(read_pptx_part(*entry, text, context));
      if (auto fault = core::find_utf8_fault(text)) return std::unexpected(invalid(path, core::utf8_fault_text(*fault)));
      // The element callback accepts everything, because this pass checks the package XML itself.
      // Relationship IDs have to wait until all .rels parts are collected.
      QV_TRY(core::validate_ooxml_package(
          text, path, [&] { return pptx_validation_checkpoint(context); },
          [](std::string_view, const core::OoxmlAttributes&) -> core::Result<void> { return {}; }));
      texts.emplace(name, std::move(text));
    }
    return {};
  };
  core::Result<void> walked = walk();
  // A decode that the walk waited for and that failed is the walk's own
  // failure; otherwise a picture still decoding when the walk ended or
  // failed comes first.
  const bool walk_met_decode_failure = !walked && decode_failed;
  core::Result<void> decoded;
  // Every remaining decode is awaited, even when the outcome is already settled, because the
  // threads still use the context. The first failure in starting order is kept.
  while (!decodes.empty()) {
    core::Result<void> next = finish_oldest();
    if (decoded && !next) decoded = std::move(next);
  }
  // Say image1 is still decoding when the walk fails on a later part: if image1 then fails too,
  // its error is returned, as a sequential run would have met it first. If the walk itself stopped
  // on a failed decode, that one was the oldest, and later ones must not replace it.
  if (!walk_met_decode_failure) QV_TRY(std::move(decoded));
  QV_TRY(std::move(walked));

  // Filled completely before any reference is checked, so the next loop does not depend on where a
  // .rels part sorts relative to its owner.
  std::map<std::string, Relationships, std::less<>> by_owner;
  for (const auto& [name, text] : texts) {
    const auto owner = rels_owner_part(name);
    if (!owner) continue;
    if (!owner->empty() && !expected.contains(*owner)) return std::unexpected(invalid(path, "missing relationship owner"));
    by_owner[*owner] = QV_TRY(relationships_pass(text, *owner, expected, context));
  }
  // Static, so the lambda can return a reference for parts that have no relationships. Any r:id in
  // such a part is then undefined and fails.
  static const Relationships kNone;
  const auto relationships_of = [&](std::string_view owner) -> const Relationships& {
    const auto it = by_owner.find(owner);
    return it == by_owner.end() ? kNone : it->second;
  };

  for (const auto& [name, text] : texts) {
    const Relationships& own = relationships_of(name);
    QV_TRY(core::validate_ooxml_package(
        text, path, [&] { return pptx_validation_checkpoint(context); },
        [&](std::string_view, const core::OoxmlAttributes& attributes) -> core::Result<void> {
          for (const std::string_view key : {"r:embed", "r:link", "r:id"}) {
            if (auto it = attributes.find(key); it != attributes.end() && !own.contains(it->second)) {
              return std::unexpected(invalid(path, "undefined PresentationML relationship ID"));
            }
          }
          return {};
        }));
  }

  const std::string slide_type = std::string(kRel) + "/slide";
  const Relationships& presentation_rels = relationships_of("ppt/presentation.xml");
  std::size_t listed = 0;
  const auto presentation = texts.find("ppt/presentation.xml");
  if (presentation == texts.end()) return std::unexpected(invalid(path, "slide count differs from PDF page count"));
  QV_TRY(core::validate_ooxml_package(
      presentation->second, path, [&] { return pptx_validation_checkpoint(context); },
      [&](std::string_view local, const core::OoxmlAttributes& attributes) -> core::Result<void> {
        if (local != "sldId") return {};
        // Counts the entries in document order, so the second sldId must lead to
        // "ppt/slides/slide2.xml". Swapped slides fail here even though all the parts are present.
        ++listed;
        const auto id = attributes.find("r:id");
        const auto rel = id == attributes.end() ? presentation_rels.end() : presentation_rels.find(id->second);
        if (rel == presentation_rels.end() || rel->second.type != slide_type ||
            rel->second.target != "ppt/slides/slide" + std::to_string(listed) + ".xml") {
          return std::unexpected(invalid(path, "slide list relationship changed"));
        }
        return {};
      }));
  // The callback catches wrong or surplus entries as they come; a list that ends too early shows
  // up only in this count.
  if (listed != slides) return std::unexpected(invalid(path, "slide count differs from PDF page count"));

  for (std::size_t n = 1; n <= slides; ++n) {
    QV_TRY(pptx_validation_checkpoint(context));
    const std::string number = std::to_string(n);
    const auto notes = texts.find("ppt/notesSlides/notesSlide" + number + ".xml");
    if (notes == texts.end()) return std::unexpected(invalid(path, "slide notes changed after encoding"));
    const std::vector<std::string> paragraphs = QV_TRY(extract_notes_paragraphs(notes->second, path));
    if (paragraphs != package.slide_notes[n - 1]) {
      return std::unexpected(invalid(path, "slide notes changed after encoding"));
    }
    const Relationships& slide_rels = relationships_of("ppt/slides/slide" + number + ".xml");
    // The IDs "image" and "notes" are fixed names in each slide's relationships. Type and target
    // are both compared, so slide 3 must show image3 and link to notesSlide3, not to another
    // slide's valid parts.
    const auto image = slide_rels.find("image");
    const auto link = slide_rels.find("notes");
    if (image == slide_rels.end() || image->second.type != std::string(kRel) + "/image" ||
        image->second.target != "ppt/media/image" + number + ".jpeg" || link == slide_rels.end() ||
        link->second.type != std::string(kRel) + "/notesSlide" ||
        link->second.target != "ppt/notesSlides/notesSlide" + number + ".xml") {
      return std::unexpected(invalid(path, "slide image or notes link changed"));
    }
  }

  // The closing comparison covers whatever the targeted checks above did not, such as the theme or
  // master. They run first so that a changed slide list, note or link gets its own message.
  // Pictures are not in `texts`; they were checked by size and full decode.
  const bool identical = texts.size() == package.parts.size() &&
                         std::ranges::equal(texts, package.parts, [](const auto& a, const auto& b) {
                           return a.first == b.first && a.second == b.second;
                         });
  if (!identical) return std::unexpected(invalid(path, "PresentationML structure changed after encoding"));
  return pptx_validation_checkpoint(context);
}

// The intake limits and progress arguments are left unused: the limits, deadline, cancel flag and
// clock held by the validator apply. The context lives on this stack frame, which outlasts the
// decode threads because the call below waits for them.
core::Result<void> PptxOutputValidator::validate(int fd, const std::filesystem::path& path, const core::IntakeLimits&,
                                                 const core::ValidationProgress&) const {
  const PptxValidationContext context{cancel_, path, deadline_, clock_};
  return validate_pptx_package(fd, package_, output_limit_, limits_, context);
}

}  // namespace quorvanta::engines::documents
