/*
 * Turns one request into a PDF by passing the document's bytes through a chain of steps, each of
 * which can end the request with a Failure. The snapshot is read into memory, remote references
 * are dropped from it, and an older format is first turned into an Office Open XML package by the
 * same converter that later renders. The package is then checked, fonts are resolved, and the
 * result is rendered in a private folder and written to a newly created output file. Warnings
 * gather in one caller-owned list along the way. Steps hand on views rather than copies, so the
 * owning strings must outlive the calls that use them.
 */
#include "engines/documents/office_pdf/office_to_pdf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <set>
#include <utility>

#include "core/error/result.h"
#include "engines/documents/office_pdf/fonts/resolve/office_font_resolution.h"
#include "engines/documents/office_pdf/remote_references.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::documents::office_pdf {

namespace {

namespace xml = core::xml;
using core::dochelper::doc_helper_errno_failure;
using core::dochelper::doc_helper_failure;
using office_fonts::OfficePackage;

constexpr std::string_view kExpandedLimit = "Office expanded byte limit exceeded";
constexpr std::string_view kXmlLimit = "Office XML byte limit exceeded";

// Writes the whole of `bytes` or returns the errno value that stopped it. One write may take just
// a part, so the view is shortened by what was taken and the loop goes on. Empty input succeeds
// without a write.
std::expected<void, int> write_all_bytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      // Interrupted by a signal before anything was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    // A zero count for a non-empty buffer sets no errno and would make the loop spin forever, so
    // it is reported as an I/O error.
    if (put == 0) return std::unexpected(EIO);
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

bool ends_with(std::string_view text, std::string_view tail) { return text.ends_with(tail); }

// The prefix alone is 16 characters long, and whatever stands between it and ".xml" is accepted,
// as in "ppt/slides/slide12.xml". A slide's relationships part lies under "ppt/slides/_rels/" and
// so does not match; the ".rels" test picks it up instead.
bool is_slide_part(std::string_view name) {
  return name.size() >= 16 && name.starts_with("ppt/slides/slide") && name.ends_with(".xml");
}

// Cuts the name after its first colon: "p:sld" gives "sld", and a name without a prefix comes back
// whole. The scan needs this because it reads with namespace handling switched off, so any prefix
// is accepted.
std::string_view local_name(std::string_view qualified) {
  const std::size_t colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// The events of one presentation part: hidden slides and relationships.
class PresentationScan final : public xml::XmlHandler {
 public:
  // Made anew for each part. It keeps views and references, so the part name, the name set and the
  // request must outlive the scan.
  PresentationScan(std::string_view part, bool relationships, const std::set<std::string, std::less<>>& names,
                   const DocHelperRequest& request)
      : part_(part), relationships_(relationships), names_(names), request_(request) {}

  // Carries the full Failure past the XML reader, whose handler result has room for a core::Error
  // only. The caller must look here before it looks at the reader's own result.
  std::optional<Failure> failure;
  // Set by the first hidden slide element and not cleared again during the scan.
  bool hidden_slide = false;

  core::Result<void> start_element(const xml::XmlStartElement& e) override {
    const std::string_view name = local_name(e.name.local_name);
    if (name == "sld") {
      // A slide without the attribute counts as shown; the two spellings of false are compared
      // exactly.
      const auto show = xml_attribute_value(e, "show");
      if (show && (*show == "0" || *show == "false")) hidden_slide = true;
    }
    if (relationships_ && name == "Relationship") {
      auto checked = check_relationship(e);
      if (!checked) {
        failure = std::move(checked.error());
        // Ends the reading at the first bad relationship. The empty error is just the signal to
        // stop; what went wrong is already in `failure`.
        return std::unexpected(core::Error{});
      }
    }
    return {};
  }

 private:
  // Accepts a relationship that is external or whose resolved target is an entry of the package. A
  // missing target, one that climbs above the root and one that names no entry each fail as
  // "decode".
  OfficeResult<void> check_relationship(const xml::XmlStartElement& e) {
    const auto mode = xml_attribute_value(e, "TargetMode");
    // An external target lies outside the package, so there is no entry name to compare it with.
    if (mode && *mode == "External") return {};
    const auto target = xml_attribute_value(e, "Target");
    if (!target) return std::unexpected(doc_helper_failure(request_, "decode", "Office relationship lacks target"));
    auto resolved = resolve_relationship_target(part_, *target, request_);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    // The set holds the raw entry names, and the comparison is byte for byte, so upper and lower
    // case matter.
    if (!names_.contains(*resolved)) {
      return std::unexpected(doc_helper_failure(request_, "decode", "Dangling Office relationship"));
    }
    return {};
  }

  std::string_view part_;
  bool relationships_;
  const std::set<std::string, std::less<>>& names_;
  const DocHelperRequest& request_;
};

// Inflates one entry into a string of at most kMaxOfficeXmlBytes. The size is tested twice: as
// declared, before memory is reserved, and as really read, because the declared figure may be too
// small.
OfficeResult<std::string> read_presentation_part(const OfficePackage& package, std::size_t index,
                                                 const DocHelperRequest& request) {
  auto stream = package.reader().open_data(index);
  if (!stream) return std::unexpected(doc_helper_failure(request, "decode", stream.error()));
  if (package.entry(index).unpacked_size > kMaxOfficeXmlBytes) {
    return std::unexpected(doc_helper_failure(request, "resourceLimit", kXmlLimit));
  }
  std::string out;
  // Reserving comes after the declared size was tested, so the directory cannot ask for more than
  // 64 MiB here.
  out.reserve(static_cast<std::size_t>(package.entry(index).unpacked_size));
  char buffer[65536];
  while (out.size() <= kMaxOfficeXmlBytes) {
    // Allows one byte past the limit so that a part of exactly the limit can be told from a longer
    // one. With 67108864 bytes held, `want` is 1: a read of 0 ends the loop and the part is
    // accepted, while one more byte ends it with the part refused below.
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, kMaxOfficeXmlBytes + 1 - out.size()));
    auto got = stream->read(std::span<char>(buffer, want));
    if (!got) return std::unexpected(doc_helper_failure(request, "decode", got.error()));
    if (*got == 0) break;
    out.append(buffer, *got);
  }
  if (out.size() > kMaxOfficeXmlBytes) return std::unexpected(doc_helper_failure(request, "resourceLimit", kXmlLimit));
  return out;
}

}  // namespace

// Reaching the limit is not an error and looks the same as a file of that length. A caller that
// must notice excess passes its limit plus one. A limit of 0 returns an empty string without
// reading.
std::expected<std::string, int> read_at_most(int fd, std::uint64_t limit) {
  std::string out;
  char buffer[65536];
  while (out.size() < limit) {
    // At least 1 here, because the loop runs only below the limit; a read of 0 therefore means the
    // end of the file.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, limit - out.size()));
    const ssize_t got = ::read(fd, buffer, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (got == 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
}

std::optional<OfficeFormat> office_format_for(std::string_view input_format) {
  if (input_format == "docx") return OfficeFormat::Word;
  if (input_format == "xlsx") return OfficeFormat::Spreadsheet;
  if (input_format == "pptx") return OfficeFormat::Presentation;
  return std::nullopt;
}

std::string_view office_format_extension(OfficeFormat format) {
  switch (format) {
    case OfficeFormat::Word: return "docx";
    case OfficeFormat::Spreadsheet: return "xlsx";
    case OfficeFormat::Presentation: return "pptx";
  }
  // Reached only by a value outside the three enumerators; the switch has no default, so a
  // compiler can warn when a new enumerator is left out.
  return "docx";
}

// Shares no format with office_format_for. A format found here takes an extra conversion before
// the package checks; one found by neither function is refused in read_office_snapshot.
std::optional<OfficeFormat> office_form_of_other_source(std::string_view input_format) {
  if (input_format == "ppt") return OfficeFormat::Presentation;
  if (input_format == "xls" || input_format == "ods") return OfficeFormat::Spreadsheet;
  return std::nullopt;
}

OfficeResult<std::string> read_office_snapshot(const DocHelperRequest& request) {
  if (!office_format_for(request.input_format) && !office_form_of_other_source(request.input_format)) {
    return std::unexpected(doc_helper_failure(request, "unsupported", "Unsupported Office PDF format"));
  }
  // The limits come with the request, so they are tested themselves before they are used: zero is
  // refused, as is anything above the protocol's own maximum.
  if (request.input_bytes < 1 || request.input_bytes > core::dochelper::kMaxInputBytes || request.output_bytes < 1 ||
      request.output_bytes > core::dochelper::kMaxOutputBytes) {
    return std::unexpected(doc_helper_failure(request, "protocol", "Invalid Office byte limits"));
  }
  // Opened without waiting, so that a FIFO is refused below instead of
  // holding the helper until a writer appears.
  platform::UniqueFd input(::open(request.input_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (input.get() < 0) return std::unexpected(doc_helper_errno_failure(request, "io", errno));
  struct stat info {};
  // Asks about the open descriptor, not the path, so the file tested is the one read even if the
  // path is replaced in between.
  if (::fstat(input.get(), &info) != 0) return std::unexpected(doc_helper_errno_failure(request, "io", errno));
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(doc_helper_failure(request, "unsupported", "Expected regular Office snapshot"));
  }
  // Asks for one byte more than allowed. With a limit of 1000, a file of 1000 bytes returns 1000
  // and passes, while any longer one returns 1001 and is refused below. The file's reported size
  // is not relied on.
  auto bytes = read_at_most(input.get(), request.input_bytes + 1);
  if (!bytes) return std::unexpected(doc_helper_errno_failure(request, "io", bytes.error()));
  input.reset();
  if (bytes->size() > request.input_bytes) {
    return std::unexpected(doc_helper_failure(request, "resourceLimit", "Office input byte limit exceeded"));
  }
  return std::move(*bytes);
}

// Goes over the entries twice, first adding up declared sizes and then counting inflated bytes.
// The second pass throws the data away; it also brings out entries that fail to inflate, before
// later steps read them.
OfficeResult<void> check_office_package(const OfficePackage& package, const DocHelperRequest& request) {
  const std::size_t count = package.entry_count();
  if (count < 1 || count > kMaxOfficePackageEntries) {
    return std::unexpected(doc_helper_failure(request, "decode", "Invalid Office package entry count"));
  }
  // Every entry opens (its local header is sound) and what the directory
  // declares stays within the limit, before anything is inflated.
  std::uint64_t declared = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (auto opened = package.reader().open_data(i); !opened) {
      return std::unexpected(doc_helper_failure(request, "decode", opened.error()));
    }
    const std::uint64_t size = package.entry(i).unpacked_size;
    // Written as a subtraction because `declared` never exceeds the limit, so it cannot wrap,
    // whereas adding a huge declared size to the sum could. With 500000000 already declared, the
    // next entry may declare up to 36870912.
    if (size > kMaxOfficeExpandedBytes - declared) {
      return std::unexpected(doc_helper_failure(request, "resourceLimit", kExpandedLimit));
    }
    declared += size;
  }
  // What the entries really give: an entry that under-declares its size is
  // caught here, reading stops one byte past the limit.
  std::uint64_t inflated = 0;
  char buffer[65536];
  for (std::size_t i = 0; i < count; ++i) {
    auto stream = package.reader().open_data(i);
    if (!stream) return std::unexpected(doc_helper_failure(request, "decode", stream.error()));
    for (;;) {
      // Never 0, since `inflated` is at most the limit here. At exactly the limit it is 1, so the
      // next read either finds the end of the entry or the one byte too many; a request for 0
      // bytes could not tell the two apart.
      const std::uint64_t room = kMaxOfficeExpandedBytes - inflated + 1;
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, room));
      auto got = stream->read(std::span<char>(buffer, want));
      if (!got) return std::unexpected(doc_helper_failure(request, "decode", got.error()));
      if (*got == 0) break;
      // The count runs on across entries, so many small ones reach the limit just as one large one
      // does.
      inflated += *got;
      if (inflated > kMaxOfficeExpandedBytes) {
        return std::unexpected(doc_helper_failure(request, "resourceLimit", kExpandedLimit));
      }
    }
  }
  return {};
}

// "ppt/slides/_rels/slide1.xml.rels" gives "ppt/slides". "_rels/.rels" has no slash before "_rels"
// and gives the empty root. The result is a view into `part_name`.
std::string_view relationship_source_folder(std::string_view part_name) {
  const std::size_t at = part_name.rfind("/_rels/");
  return at == std::string_view::npos ? std::string_view{} : part_name.substr(0, at);
}

// Walks the target's pieces over a stack that starts as the source folder. For
// "ppt/slides/_rels/slide1.xml.rels" and "../media/image1.png", the stack is ppt, slides; ".."
// removes slides, and the result is "ppt/media/image1.png".
OfficeResult<std::string> resolve_relationship_target(std::string_view part_name, std::string_view target,
                                                      const DocHelperRequest& request) {
  std::vector<std::string_view> components;
  // Hands over every piece between slashes, empty ones included; even an empty text yields one
  // empty piece. Both callers therefore drop empty pieces.
  const auto split = [](std::string_view text, auto&& each) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t slash = text.find('/', start);
      each(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
  };
  // A target with a leading slash starts from an empty stack, the package root; its empty first
  // piece is dropped below.
  if (!target.starts_with('/')) {
    split(relationship_source_folder(part_name), [&](std::string_view piece) {
      if (!piece.empty()) components.push_back(piece);
    });
  }
  const std::string_view path = target.substr(0, target.find('#'));
  // The callback cannot end the splitting loop, so this flag makes it ignore the remaining pieces.
  bool escapes = false;
  split(path, [&](std::string_view piece) {
    if (escapes || piece.empty() || piece == ".") return;
    if (piece == "..") {
      // Tested at each step, not on the final path: from the root, "../ppt/a.xml" fails although
      // later pieces lead back into a folder.
      if (components.empty()) {
        escapes = true;
      } else {
        components.pop_back();
      }
      return;
    }
    components.push_back(piece);
  });
  if (escapes) return std::unexpected(doc_helper_failure(request, "decode", "Office relationship escapes package"));
  std::string joined;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) joined.push_back('/');
    joined.append(components[i]);
  }
  return joined;
}

// An attribute that is present but empty gives an empty view, not nullopt. The view points into
// the element, so it must not be kept beyond it.
std::optional<std::string_view> xml_attribute_value(const xml::XmlStartElement& element, std::string_view name) {
  const xml::XmlAttribute* found = xml::find_xml_attribute(element, name);
  if (found == nullptr) return std::nullopt;
  return found->value;
}

// Collects all entry names first, because a relationship may point to an entry that comes later in
// the package. Then it scans the relationships parts and slides, one PresentationScan each, and
// stops at the first failure.
OfficeResult<void> scan_presentation_parts(const OfficePackage& package, const DocHelperRequest& request,
                                           std::vector<std::string>& warnings) {
  std::set<std::string, std::less<>> names;
  std::vector<std::pair<std::string_view, std::size_t>> taken;  // name, first index
  for (std::size_t i = 0; i < package.entry_count(); ++i) names.insert(package.entry(i).raw_name);
  for (std::size_t i = 0; i < package.entry_count(); ++i) {
    const std::string& name = package.entry(i).raw_name;
    // Five characters is the length of ".rels" itself, the shortest name that can match.
    if (name.size() < 5 || (!ends_with(name, ".rels") && !is_slide_part(name))) continue;
    taken.emplace_back(name, i);
  }
  // Pairs sort by name and then by index, so of several entries with one name the lowest index
  // survives: (x.rels, 3) and (x.rels, 7) leave 3. It also fixes the order of scanning, and with
  // it which failure is reported first.
  std::sort(taken.begin(), taken.end());
  taken.erase(std::unique(taken.begin(), taken.end(),
                          [](const auto& a, const auto& b) { return a.first == b.first; }),
              taken.end());

  xml::XmlReaderOptions options;
  // Without namespace handling, names arrive with their prefixes, which local_name removes. Text
  // is left out because the scan looks at start tags only.
  options.namespaces = false;
  options.text = false;
  options.limits.input_bytes = kMaxOfficeXmlBytes;
  bool hidden = false;
  for (const auto& [name, index] : taken) {
    auto part = read_presentation_part(package, index, request);
    if (!part) return std::unexpected(std::move(part.error()));
    PresentationScan scan(name, ends_with(name, ".rels"), names, request);
    const xml::XmlResult read = xml::read_xml(*part, options, scan);
    // Must come before the test of `read`: a stop asked for by the handler makes the reading fail
    // too, and its empty error would hide the real cause.
    if (scan.failure) return std::unexpected(std::move(*scan.failure));
    if (!read) return std::unexpected(doc_helper_failure(request, "decode", xml::xml_failure_text(read.error())));
    // Gathered over all slides, so the warning appears once however many are hidden.
    hidden = hidden || scan.hidden_slide;
  }
  if (hidden) warnings.emplace_back(kHiddenSlidesWarning);
  return {};
}

namespace {

// A private folder beside the request's output.
OfficeResult<core::PrivateTempFolder> folder_beside_output(const DocHelperRequest& request, std::string_view prefix) {
  const std::filesystem::path output(request.output_path);
  const std::filesystem::path parent = output.parent_path();
  // An output path that is a bare file name has an empty parent, which is passed as null instead
  // of as an empty path.
  auto created = core::create_private_temp_folder(parent.empty() ? nullptr : &parent, prefix);
  if (!created) {
    const int error_number = created.error().raw_os_error();
    // An operating system error number is reported as such; 0 means there is none, and the error's
    // message is used.
    return std::unexpected(error_number != 0 ? doc_helper_errno_failure(request, "io", error_number)
                                             : doc_helper_failure(request, "io", created.error().message()));
  }
  return std::move(*created);
}

}  // namespace

OfficeResult<OfficeFontsFolder> create_office_fonts_folder(const DocHelperRequest& request) {
  auto created = folder_beside_output(request, kFontsFolderPrefix);
  if (!created) return std::unexpected(std::move(created.error()));
  // Braced initialisers run from left to right, so the path is read for the reaper before the
  // folder is moved from. Members are destroyed in reverse, so the folder goes before its reaper
  // does. Reordering the struct's fields would change both.
  OfficeFontsFolder fonts{FolderReaper(created->path()), std::move(*created), {}};
  const auto builtin = office_fonts::builtin_fallback_fonts();
  for (std::size_t i = 0; i < builtin.size(); ++i) {
    const std::filesystem::path file = fonts.folder.path() / ("inter-" + std::to_string(i) + ".ttf");
    // O_EXCL makes each font a new file; an existing name is an error and is not overwritten.
    platform::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) return std::unexpected(doc_helper_errno_failure(request, "io", errno));
    const std::string_view bytes(reinterpret_cast<const char*>(builtin[i].data()), builtin[i].size());
    if (auto written = write_all_bytes(fd.get(), bytes); !written) {
      return std::unexpected(doc_helper_errno_failure(request, "io", written.error()));
    }
    // Closed by hand because a close can report a write that failed late, which a destructor could
    // not pass on. release() comes first so that the descriptor is not closed twice, and for the
    // same reason an interrupted close is not repeated.
    if (::close(fd.release()) != 0 && errno != EINTR) {
      return std::unexpected(doc_helper_errno_failure(request, "io", errno));
    }
    // Keeps a span over the built-in data, not a copy; the same faces are offered as files through
    // the folder added below.
    fonts.settings.fonts.push_back(builtin[i]);
  }
  fonts.settings.font_folders.push_back(fonts.folder.path());
  return fonts;
}

// True when at least one fallback warning concerns something other than the listed substitutes.
// Those describe a changed layout construct, not a font, and alone must not bring up the message
// about missing fonts. The match is on the exact text.
bool converter_used_font_fallback(std::span<const ConverterWarning> warnings) {
  static constexpr std::string_view kStructural[] = {"text list", "data table", "page-level section split",
                                                     "the section's default header/footer"};
  return std::any_of(warnings.begin(), warnings.end(), [](const ConverterWarning& w) {
    return w.kind == ConverterWarning::Kind::FontFallback &&
           std::find(std::begin(kStructural), std::end(kStructural), w.substitute) == std::end(kStructural);
  });
}

void append_converter_warnings(std::vector<std::string>& warnings, std::span<const ConverterWarning> converter) {
  for (const ConverterWarning& warning : converter) {
    // The limit counts what the list already holds: with 18 warnings present and five from the
    // converter, two are added and the rest dropped.
    if (warnings.size() >= kMaxHelperWarnings) break;
    warnings.push_back(warning.text);
  }
}

namespace {

// The Office Open XML form LibreOffice gives a source of another format,
// made in a private folder beside the output.
OfficeResult<std::string> office_open_xml_form(std::string_view bytes, OfficeFormat format,
                                               const DocHelperRequest& request, const OfficeConverter& converter) {
  auto created = folder_beside_output(request, kFormFolderPrefix);
  if (!created) return std::unexpected(std::move(created.error()));
  const FolderReaper reaper(created->path());
  OfficeConversionInput input;
  input.package = bytes;
  input.format = format;
  input.work_folder = created->path();
  // The result is a package and not the final PDF, so the limit for expanded packages applies
  // here, not the request's output limit.
  input.max_pdf_bytes = kMaxOfficeExpandedBytes;
  // Names the source's own format, such as "xls". Left empty, the package would be written with
  // the extension of `format`, here "xlsx", which its bytes do not match.
  input.input_extension = request.input_format;
  input.target = office_format_extension(format);
  auto converted = converter(input);
  if (!converted) {
    return std::unexpected(doc_helper_failure(request, "decode", converted.error()));
  }
  // max_pdf_bytes only tells the converter what need not be read back, so the size is tested again
  // here.
  if (converted->pdf.size() > kMaxOfficeExpandedBytes) {
    return std::unexpected(doc_helper_failure(request, "resourceLimit", "Converted Office package byte limit exceeded"));
  }
  return std::move(converted->pdf);
}

// Declared ahead because the function below calls it before its definition.
OfficeResult<Omissions> render_office_pdf(OfficeConversionInput input, const DocHelperRequest& request,
                                          std::vector<std::string>& warnings, const OfficeConverter& converter);

// The checks, the font resolution and the rendering of an Office Open XML
// package of the request's input_format.
OfficeResult<Omissions> convert_office_package_to_pdf(std::string_view bytes, const DocHelperRequest& request,
                                                      std::vector<std::string>& warnings,
                                                      const OfficeConverter& converter) {
  // Dereferenced without a test, so the request must name docx, xlsx or pptx.
  // convert_office_to_pdf sees to that: it puts in the new format after converting an older one,
  // and read_office_snapshot has refused unknown ones.
  const OfficeFormat format = *office_format_for(request.input_format);
  auto package = OfficePackage::open(bytes, request);
  if (!package) return std::unexpected(std::move(package.error()));
  // Comes before the scan and the font resolution, so that both work on a package whose entry
  // count and inflated size are already known to be within limits.
  if (auto checked = check_office_package(*package, request); !checked) return std::unexpected(checked.error());
  if (format == OfficeFormat::Presentation) {
    if (auto scanned = scan_presentation_parts(*package, request, warnings); !scanned) {
      return std::unexpected(scanned.error());
    }
  }
  auto resolution = office_fonts::resolve_office_fonts(bytes, request);
  if (!resolution) return std::unexpected(std::move(resolution.error()));
  if (resolution->warning) warnings.push_back(*resolution->warning);
  OfficeConversionInput input;
  // `package` is a view, so `resolution` and `bytes` must stay alive until rendering has returned.
  input.package = resolution->bytes();
  input.format = format;
  return render_office_pdf(input, request, warnings, converter);
}

// Renders `input` with the built-in fonts beside it and writes the PDF as
// the request's new output file.
OfficeResult<Omissions> render_office_pdf(OfficeConversionInput input, const DocHelperRequest& request,
                                          std::vector<std::string>& warnings, const OfficeConverter& converter) {
  // Held in this scope until the end because `input.fonts` points into it and the converter works
  // in its folder.
  auto fonts = create_office_fonts_folder(request);
  if (!fonts) return std::unexpected(std::move(fonts.error()));
  input.fonts = &fonts->settings;
  input.work_folder = fonts->folder.path();
  input.max_pdf_bytes = request.output_bytes;
  auto rendered = converter(input);
  if (!rendered) return std::unexpected(doc_helper_failure(request, "decode", rendered.error()));
  if (rendered->pdf.size() > request.output_bytes) {
    return std::unexpected(doc_helper_failure(request, "resourceLimit", "Office PDF byte limit exceeded"));
  }
  // Added before the converter's own texts, which stop at the cap and could otherwise fill the
  // list first.
  if (converter_used_font_fallback(rendered->warnings)) warnings.emplace_back(kFontFallbackWarning);
  append_converter_warnings(warnings, rendered->warnings);

  // O_EXCL refuses a path that already exists. That return comes before the unlink below, so a
  // file that was there beforehand is left as it is.
  platform::UniqueFd output(::open(request.output_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (output.get() < 0) return std::unexpected(doc_helper_errno_failure(request, "io", errno));
  auto written = write_all_bytes(output.get(), rendered->pdf);
  // Closes even when writing failed, and keeps errno at once, before unlink can change it.
  const int close_error = ::close(output.release()) != 0 && errno != EINTR ? errno : 0;
  // A failed write or close removes the file, so that no shortened PDF is left under the output
  // name. If both failed, the write error is the one reported, being the earlier.
  if (!written || close_error != 0) {
    ::unlink(request.output_path.c_str());
    return std::unexpected(doc_helper_errno_failure(request, "io", written ? close_error : written.error()));
  }
  return Omissions{};
}

}  // namespace

// The order matters: remote references are dropped before any converter sees the bytes, and an
// older format is converted before the package checks, so its new form passes the same checks as a
// package sent directly.
OfficeResult<Omissions> convert_office_to_pdf(const DocHelperRequest& request, std::vector<std::string>& warnings,
                                              const OfficeConverter& converter) {
  auto snapshot = read_office_snapshot(request);
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  // The converters read a copy that links nothing outside itself.
  auto dropped = drop_remote_references(*snapshot, request.input_format, request);
  if (!dropped) return std::unexpected(std::move(dropped.error()));
  // The note is added only when something was dropped, and it carries the count.
  if (*dropped > 0) warnings.push_back(remote_references_note(*dropped));
  if (const auto other = office_form_of_other_source(request.input_format)) {
    auto form = office_open_xml_form(*snapshot, *other, request, converter);
    if (!form) return std::unexpected(std::move(form.error()));
    // A copy of the request with just the format changed, so output path and limits stay the same.
    // A "ppt" continues as "pptx" and so also gets the presentation scan; "xls" and "ods" continue
    // as "xlsx".
    DocHelperRequest ooxml = request;
    ooxml.input_format = office_format_extension(*other);
    return convert_office_package_to_pdf(*form, ooxml, warnings, converter);
  }
  return convert_office_package_to_pdf(*snapshot, request, warnings, converter);
}


}  // namespace quorvanta::documents::office_pdf
