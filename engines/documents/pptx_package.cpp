/*
 * Builds a presentation of picture slides with notes and stores it as a ZIP. write_pptx_package
 * creates the XML parts in memory under a byte budget; store_pptx_package then writes them and
 * streams the JPEG files from disk after them. The two meet through naming: the first slide refers
 * to ppt/media/image1.jpeg, which the second call creates from the first entry, so both calls need
 * the same slides in the same order. Text passes through a UTF-8 and XML filter before escaping,
 * and separate functions work out the slide size and the picture's place on it.
 */
#include "engines/documents/pptx_package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "core/detect/zip_writer.h"
#include "core/document/document_model.h"
#include "core/document/package_output.h"
#include "core/document/xml_text.h"
#include "core/format/byte_reader.h"
#include "core/pdf/pdf_budget.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::documents {
namespace {

using core::ErrorKind;

constexpr std::string_view kPml = "http://schemas.openxmlformats.org/presentationml/2006/main";
constexpr std::string_view kDml = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::string_view kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kPkgRel = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kCt = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr std::string_view kCp = "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
constexpr std::string_view kDc = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kEp = "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";

constexpr std::string_view kDecl = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
// First children of the shape trees built below. The group takes shape id 1, so pictures and
// placeholders in the same tree start at 2.
constexpr std::string_view kGroup =
    R"(<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm>)"
    R"(<a:off x="0" y="0"/><a:ext cx="0" cy="0"/><a:chOff x="0" y="0"/><a:chExt cx="0" cy="0"/></a:xfrm></p:grpSpPr>)";
constexpr std::string_view kColourMap =
    R"(<p:clrMap accent1="accent1" accent2="accent2" accent3="accent3" accent4="accent4" accent5="accent5" )"
    R"(accent6="accent6" bg1="lt1" bg2="lt2" folHlink="folHlink" hlink="hlink" tx1="dk1" tx2="dk2"/>)";
constexpr std::string_view kColourOverride = R"(<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>)";
constexpr std::string_view kFill = R"(<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>)";

constexpr double kLandscapeWidth = 12192000.0;
constexpr double kPortraitHeight = 6858000.0;
// The range the presentation schema allows for a slide side; clamp_side applies it after scaling.
constexpr double kMinSide = 914400.0;
constexpr double kMaxSide = 51206400.0;
constexpr std::size_t kChunk = 65536;

std::string num(std::uint64_t value) { return std::to_string(value); }

std::uint64_t clamp_side(double value) {
  // std::clamp passes NaN through, and converting NaN to an integer is undefined. A 0 x 0 page
  // divides 0 by 0 in pptx_slide_size, so its height becomes 0.
  if (std::isnan(value)) return 0;
  return static_cast<std::uint64_t>(std::clamp(value, kMinSide, kMaxSide));
}

// Wraps content in a root that declares the prefixes p, a and r, so fragments may use them without
// declaring them. content is copied as it is and must already be escaped.
std::string presentation_part(std::string_view root, std::string_view content) {
  std::string out(kDecl);
  out += "<p:";
  out += root;
  out += " xmlns:p=\"";
  out += kPml;
  out += "\" xmlns:a=\"";
  out += kDml;
  out += "\" xmlns:r=\"";
  out += kRel;
  out += "\">";
  out += content;
  out += "</p:";
  out += root;
  out += ">";
  return out;
}

// The .rels test comes first because relationship parts share the folder prefixes below:
// ppt/slideMasters/_rels/slideMaster1.xml.rels would otherwise be typed as a slide master. A name
// that matches nothing is typed as a slide, so a new kind of part needs its own line above the
// last one.
std::string content_type_of(std::string_view name) {
  const auto pt = [](std::string_view kind) {
    return "application/vnd.openxmlformats-officedocument.presentationml." + std::string(kind) + "+xml";
  };
  if (name.ends_with(".rels")) return "application/vnd.openxmlformats-package.relationships+xml";
  if (name == "docProps/core.xml") return "application/vnd.openxmlformats-package.core-properties+xml";
  if (name == "docProps/app.xml") return "application/vnd.openxmlformats-officedocument.extended-properties+xml";
  if (name.starts_with("ppt/theme/")) return "application/vnd.openxmlformats-officedocument.theme+xml";
  if (name == "ppt/presentation.xml") return pt("presentation.main");
  if (name.starts_with("ppt/slideMasters/")) return pt("slideMaster");
  if (name.starts_with("ppt/slideLayouts/")) return pt("slideLayout");
  if (name.starts_with("ppt/notesMasters/")) return pt("notesMaster");
  if (name.starts_with("ppt/notesSlides/")) return pt("notesSlide");
  return pt("slide");
}

std::uint64_t parts_size(const std::map<std::string, std::string>& parts) {
  std::uint64_t total = 0;
  for (const auto& [name, bytes] : parts) total += bytes.size();
  return total;
}

// Reads a slide picture for the archive, checking the deadline before every read.
class SlideImageReader final : public core::ByteReader {
 public:
  // Keeps references to path and context and borrows fd, so all three must outlive the reader.
  SlideImageReader(int fd, const std::filesystem::path& path, const core::JobContext& context)
      : fd_(fd), path_(path), context_(context) {}
  std::expected<std::size_t, core::IoError> read(std::span<char> buffer) override {
    if (auto checked = core::check_job_deadline(context_); !checked) {
      return std::unexpected(core::error_into_io_error(core::IoErrorKind::Other, std::move(checked).error()));
    }
    for (;;) {
      // The piece is capped so that a large buffer can't stretch the time between two deadline
      // checks. Zero at the end of the file is passed on as the end of the data.
      const ssize_t got = ::read(fd_, buffer.data(), std::min(buffer.size(), kChunk));
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno == EINTR) continue;
      return std::unexpected(core::error_into_io_error(
          core::IoErrorKind::Other,
          core::error_from_io("read slide image", path_, core::IoError::from_errno(errno), false)));
    }
  }

 private:
  int fd_;
  const std::filesystem::path& path_;
  const core::JobContext& context_;
};

// A failed archive write: the capped writer's refusal as a limit, every
// other error as it came.
core::Error pptx_write_error(core::Error error, const std::filesystem::path& path) {
  // The refusal is recognised by its text anywhere in the detail, so it has to keep containing
  // kPackageLimitText to be reported as a limit.
  if (error.detail.find(core::kPackageLimitText) != std::string::npos) {
    return core::document_error(ErrorKind::LimitsExceeded, path, std::string(core::kPackageLimitText));
  }
  return error;
}

}  // namespace

// The longer side is fixed and the other follows the page's ratio. A 1600 x 900 page becomes
// 12192000 x 6858000, since 900 * 12192000 / 1600 = 6858000; a square page takes the landscape
// branch. A very flat page loses its ratio to the clamp: 100 x 1 gives a height of 121920, raised
// to 914400, and pptx_place_picture then leaves bars.
std::pair<std::uint64_t, std::uint64_t> pptx_slide_size(double page_width, double page_height) {
  double width = 0;
  double height = 0;
  if (page_width >= page_height) {
    width = kLandscapeWidth;
    height = std::round(page_height * kLandscapeWidth / page_width);
  } else {
    height = kPortraitHeight;
    width = std::round(page_width * kPortraitHeight / page_height);
  }
  return {clamp_side(width), clamp_side(height)};
}

// Fits the picture inside the slide with its ratio kept and centres it. A 1000 x 1000 picture on
// 12192000 x 6858000 gets the scale min(12192, 6858) = 6858, so cx = cy = 6858000 with x = 2667000
// and y = 0.
PicturePlacement pptx_place_picture(std::uint64_t slide_width, std::uint64_t slide_height, std::uint32_t width,
                                    std::uint32_t height) {
  const double w_slide = static_cast<double>(slide_width);
  const double h_slide = static_cast<double>(slide_height);
  const double w = width;
  const double h = height;
  const double scale = std::min(w_slide / w, h_slide / h);
  // Absorbs the rounding of pixel sizes: when the slide, measured in picture pixels, differs by
  // less than one pixel on both sides, the picture fills it. For 1601 x 900 on 12192000 x 6858000
  // the slide measures 1601 x 900.5625 pixels, so no hairline bar is left.
  if (std::fabs(w_slide / scale - w) < 1 && std::fabs(h_slide / scale - h) < 1) {
    return {0, 0, slide_width, slide_height};
  }
  // Written as !(rounded >= 0) so that NaN also becomes 0. The cast is reached only below limit,
  // so the value fits. The result never exceeds limit, which keeps the subtractions in the return
  // from wrapping.
  const auto side = [](double value, std::uint64_t limit) {
    const double rounded = std::round(value);
    if (!(rounded >= 0)) return std::uint64_t{0};
    return std::min(rounded >= static_cast<double>(limit) ? limit : static_cast<std::uint64_t>(rounded), limit);
  };
  const std::uint64_t cx = side(w * scale, slide_width);
  const std::uint64_t cy = side(h * scale, slide_height);
  return {(slide_width - cx) / 2, (slide_height - cy) / 2, cx, cy};
}

// Keeps the code points XML 1.0 allows and drops the rest without an error, including most control
// characters, surrogates and bytes that are not UTF-8. The output consists of whole valid
// sequences, so filtering it again changes nothing.
std::string pptx_filter_slide_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the length; a stray continuation byte or a lead of 0xF8 and
    // above gives 0. A sequence cut off by the end of the text is dropped byte by byte.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
      ++i;  // not UTF-8: dropped
      continue;
    }
    // The mask removes the length bits. For E2 82 AC it is 0xFF >> 4 = 0x0F, so code goes from 0x2
    // to 0x82 to 0x20AC.
    std::uint32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
    bool valid = true;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      code = (code << 6) | (next & 0x3F);
    }
    // The smallest code point that needs each length, used to reject overlong forms: C0 80 decodes
    // to 0, which is below 0x80.
    static constexpr std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!valid || code < kShortest[length] || code > 0x10FFFF) {
      // Only the lead byte is skipped, so text after a broken sequence survives: E2 41 42 yields
      // "AB".
      ++i;
      continue;
    }
    const bool keep = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                      (code >= 0xE000 && code <= 0xFFFD) || code >= 0x10000;
    if (keep) out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

// An XML parser reads a bare carriage return back as a line feed, so it is written as a character
// reference. This has to follow xml_escape_text, which would otherwise escape the reference's
// ampersand.
std::string pptx_escape_slide_text(std::string_view text) {
  const std::string escaped = core::xml_escape_text(pptx_filter_slide_text(text));
  std::string out;
  out.reserve(escaped.size());
  for (const char c : escaped) {
    if (c == '\r') {
      out += "&#13;";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Writes one a:p per entry, with a:br between runs where the entry has a line feed. Two line feeds
// between a and b give three runs, the middle one empty, and two breaks; an empty entry gives a
// paragraph with one empty run.
std::string pptx_notes_paragraphs(const std::vector<std::string>& paragraphs) {
  std::string out;
  for (const std::string& paragraph : paragraphs) {
    out += "<a:p>";
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = paragraph.find('\n', start);
      if (start > 0) out += "<a:br/>";
      out += R"(<a:r><a:rPr lang="en-US"/><a:t>)";
      out += pptx_escape_slide_text(
          std::string_view(paragraph).substr(start, end == std::string::npos ? std::string::npos : end - start));
      out += "</a:t></a:r>";
      if (end == std::string::npos) break;
      start = end + 1;
    }
    out += "</a:p>";
  }
  return out;
}

// id serves as shape id and placeholder index alike, so it must be unique within one tree. Without
// paragraphs the shape gets no text body, as for the slide image. type is written unescaped.
std::string pptx_placeholder_shape(unsigned id, std::string_view type, std::uint64_t y, std::uint64_t cy,
                                   const std::optional<std::vector<std::string>>& paragraphs) {
  std::string out = R"(<p:sp><p:nvSpPr><p:cNvPr id=")" + num(id) + R"(" name=")" + std::string(type) +
                    R"("/><p:cNvSpPr><a:spLocks noGrp="1"/></p:cNvSpPr><p:nvPr><p:ph type=")" + std::string(type) +
                    R"(" idx=")" + num(id) + R"("/></p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x="685800" y=")" +
                    num(y) + R"("/><a:ext cx="5486400" cy=")" + num(cy) +
                    R"("/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr>)";
  if (paragraphs) {
    out += "<p:txBody><a:bodyPr/><a:lstStyle/>";
    out += pptx_notes_paragraphs(*paragraphs);
    out += "</p:txBody>";
  }
  out += "</p:sp>";
  return out;
}

// id, kind and target go in unescaped, so callers must pass text without markup characters.
// core-properties is the one kind whose type lies under the package namespace instead of the
// office document one.
std::string pptx_relationships_part(const std::vector<PptxRelationship>& relationships) {
  std::string out(kDecl);
  out += "<Relationships xmlns=\"";
  out += kPkgRel;
  out += "\">";
  for (const PptxRelationship& relationship : relationships) {
    const std::string type = relationship.kind == "core-properties" ? std::string(kPkgRel) + "/metadata/core-properties"
                                                                    : std::string(kRel) + "/" + relationship.kind;
    out += "<Relationship Id=\"" + relationship.id + "\" Type=\"" + type + "\" Target=\"" + relationship.target + "\"/>";
  }
  out += "</Relationships>";
  return out;
}

// The format scheme repeats its fill, line and effect styles three times because the schema
// demands at least three entries in each of those lists.
std::string pptx_theme_part() {
  static constexpr std::pair<std::string_view, std::string_view> kColours[] = {
      {"dk1", "000000"},     {"lt1", "FFFFFF"},     {"dk2", "1F497D"},     {"lt2", "EEECE1"},
      {"accent1", "4F81BD"}, {"accent2", "C0504D"}, {"accent3", "9BBB59"}, {"accent4", "8064A2"},
      {"accent5", "4BACC6"}, {"accent6", "F79646"}, {"hlink", "0000FF"},   {"folHlink", "800080"}};
  std::string colours;
  for (const auto& [name, value] : kColours) {
    colours += "<a:" + std::string(name) + "><a:srgbClr val=\"" + std::string(value) + "\"/></a:" + std::string(name) + ">";
  }
  const std::string fill(kFill);
  const std::string line = R"(<a:ln w="9525" cap="flat" cmpd="sng" algn="ctr">)" + fill +
                           R"(<a:prstDash val="solid"/><a:miter lim="800000"/></a:ln>)";
  const std::string effect = "<a:effectStyle><a:effectLst/></a:effectStyle>";
  std::string out(kDecl);
  out += "<a:theme xmlns:a=\"" + std::string(kDml) + R"(" name="Quorvanta"><a:themeElements><a:clrScheme name="Quorvanta">)";
  out += colours;
  out += R"(</a:clrScheme><a:fontScheme name="Quorvanta"><a:majorFont><a:latin typeface="Arial"/><a:ea typeface=""/>)"
         R"(<a:cs typeface=""/></a:majorFont><a:minorFont><a:latin typeface="Arial"/><a:ea typeface=""/>)"
         R"(<a:cs typeface=""/></a:minorFont></a:fontScheme><a:fmtScheme name="Quorvanta"><a:fillStyleLst>)";
  out += fill + fill + fill + "</a:fillStyleLst><a:lnStyleLst>" + line + line + line +
         "</a:lnStyleLst><a:effectStyleLst>" + effect + effect + effect + "</a:effectStyleLst><a:bgFillStyleLst>" +
         fill + fill + fill + "</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>";
  return out;
}

// Returns the XML parts with the filtered notes and picture sizes in slide order. The picture
// files are not read; only their pixel sizes enter the layout. A slide needs at least one notes
// paragraph, since the schema does not allow a text body without one. Parts that outgrow
// xml_budget fail with LimitsExceeded, while a total equal to the budget passes.
core::Result<PresentationPackage> write_pptx_package(std::string_view title, std::uint64_t slide_width,
                                                     std::uint64_t slide_height,
                                                     const std::vector<SlideSource>& slides,
                                                     std::uint64_t xml_budget, const std::filesystem::path& path) {
  const auto over_budget = [&] {
    return core::document_error(ErrorKind::LimitsExceeded, path, std::string(kPptxXmlLimitText));
  };
  PresentationPackage package;
  auto& parts = package.parts;
  const std::size_t count = slides.size();
  parts["_rels/.rels"] = pptx_relationships_part({{"office", "officeDocument", "ppt/presentation.xml"},
                                                  {"core", "core-properties", "docProps/core.xml"},
                                                  {"app", "extended-properties", "docProps/app.xml"}});
  parts["docProps/core.xml"] = std::string(kDecl) + "<cp:coreProperties xmlns:cp=\"" + std::string(kCp) +
                               "\" xmlns:dc=\"" + std::string(kDc) + "\"><dc:title>" + pptx_escape_slide_text(title) +
                               "</dc:title></cp:coreProperties>";
  parts["docProps/app.xml"] = std::string(kDecl) + "<Properties xmlns=\"" + std::string(kEp) +
                              "\"><Application>Quorvanta</Application><PresentationFormat>Custom</PresentationFormat>"
                              "<Slides>" + num(count) + "</Slides><Notes>" + num(count) + "</Notes></Properties>";
  std::vector<PptxRelationship> presentation_rels = {
      {"master", "slideMaster", "slideMasters/slideMaster1.xml"},
      {"notesMaster", "notesMaster", "notesMasters/notesMaster1.xml"}};
  std::string slide_ids;
  // Starts with the three parts stored directly. Later parts must go through add, under a new name
  // each time, or total drifts from the real size.
  std::uint64_t total = parts_size(parts);
  const auto add = [&](std::string name, std::string bytes) {
    total += bytes.size();
    parts[std::move(name)] = std::move(bytes);
  };
  for (std::size_t i = 0; i < count; ++i) {
    const SlideSource& slide = slides[i];
    const std::string n = num(i + 1);
    // Slide ids start at 256, the smallest the schema accepts, and rise with the index.
    slide_ids += "<p:sldId id=\"" + num(255 + i + 1) + "\" r:id=\"slide" + n + "\"/>";
    presentation_rels.push_back({"slide" + n, "slide", "slides/slide" + n + ".xml"});
    const PicturePlacement at = pptx_place_picture(slide_width, slide_height, slide.image_width, slide.image_height);
    const std::string picture =
        R"(<p:pic><p:nvPicPr><p:cNvPr id="2" name="Page )" + n +
        R"("/><p:cNvPicPr><a:picLocks noChangeAspect="1"/></p:cNvPicPr><p:nvPr/></p:nvPicPr><p:blipFill>)"
        R"(<a:blip r:embed="image"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr><a:xfrm><a:off x=")" +
        num(at.x) + "\" y=\"" + num(at.y) + R"("/><a:ext cx=")" + num(at.cx) + "\" cy=\"" + num(at.cy) +
        R"("/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr></p:pic>)";
    add("ppt/slides/slide" + n + ".xml",
        presentation_part("sld", R"(<p:cSld><p:bg><p:bgPr><a:solidFill><a:srgbClr val="FFFFFF"/></a:solidFill>)"
                                 R"(<a:effectLst/></p:bgPr></p:bg><p:spTree>)" +
                                     std::string(kGroup) + picture + "</p:spTree></p:cSld>" +
                                     std::string(kColourOverride)));
    add("ppt/slides/_rels/slide" + n + ".xml.rels",
        pptx_relationships_part({{"layout", "slideLayout", "../slideLayouts/slideLayout1.xml"},
                                 {"image", "image", "../media/image" + n + ".jpeg"},
                                 {"notes", "notesSlide", "../notesSlides/notesSlide" + n + ".xml"}}));
    // The filtered text is kept in slide_notes, so what the package reports matches what the XML
    // carries. The placeholder shape filters it again while escaping, without effect.
    std::vector<std::string> notes;
    notes.reserve(slide.notes.size());
    for (const std::string& paragraph : slide.notes) notes.push_back(pptx_filter_slide_text(paragraph));
    add("ppt/notesSlides/notesSlide" + n + ".xml",
        presentation_part("notes", "<p:cSld><p:spTree>" + std::string(kGroup) +
                                       pptx_placeholder_shape(2, "sldImg", 685800, 3086100, std::nullopt) +
                                       pptx_placeholder_shape(3, "body", 4114800, 4343400, notes) +
                                       "</p:spTree></p:cSld>" + std::string(kColourOverride)));
    add("ppt/notesSlides/_rels/notesSlide" + n + ".xml.rels",
        pptx_relationships_part({{"master", "notesMaster", "../notesMasters/notesMaster1.xml"},
                                 {"slide", "slide", "../slides/slide" + n + ".xml"}}));
    package.slide_notes.push_back(std::move(notes));
    package.image_sizes.emplace_back(slide.image_width, slide.image_height);
    // Tested after each slide so that a long document stops early; total can overshoot the budget
    // by one slide's parts before that.
    if (total > xml_budget) return std::unexpected(over_budget());
  }
  add("ppt/presentation.xml",
      presentation_part("presentation",
                        R"(<p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="master"/></p:sldMasterIdLst>)"
                        R"(<p:notesMasterIdLst><p:notesMasterId r:id="notesMaster"/></p:notesMasterIdLst><p:sldIdLst>)" +
                            slide_ids + "</p:sldIdLst><p:sldSz cx=\"" + num(slide_width) + "\" cy=\"" +
                            num(slide_height) + R"(" type="custom"/><p:notesSz cx="6858000" cy="9144000"/>)"));
  add("ppt/_rels/presentation.xml.rels", pptx_relationships_part(presentation_rels));
  // The layout id is one above the master id 2147483648, because master and layout ids must be
  // unique in one common range.
  add("ppt/slideMasters/slideMaster1.xml",
      presentation_part("sldMaster", "<p:cSld><p:spTree>" + std::string(kGroup) + "</p:spTree></p:cSld>" +
                                         std::string(kColourMap) +
                                         R"(<p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="layout"/>)"
                                         R"(</p:sldLayoutIdLst><p:txStyles><p:titleStyle/><p:bodyStyle/>)"
                                         R"(<p:otherStyle/></p:txStyles>)"));
  add("ppt/slideMasters/_rels/slideMaster1.xml.rels",
      pptx_relationships_part({{"layout", "slideLayout", "../slideLayouts/slideLayout1.xml"},
                               {"theme", "theme", "../theme/theme1.xml"}}));
  std::string layout = presentation_part("sldLayout", R"(<p:cSld name="Blank"><p:spTree>)" + std::string(kGroup) +
                                                          "</p:spTree></p:cSld>" + std::string(kColourOverride));
  // presentation_part takes no root attributes, so they are spliced in after the tag name. The
  // search relies on a space following that name; if that changed, root would be npos and replace
  // would throw.
  const std::size_t root = layout.find("<p:sldLayout ");
  layout.replace(root, std::string_view("<p:sldLayout ").size(), R"(<p:sldLayout type="blank" preserve="1" )");
  add("ppt/slideLayouts/slideLayout1.xml", std::move(layout));
  add("ppt/slideLayouts/_rels/slideLayout1.xml.rels",
      pptx_relationships_part({{"master", "slideMaster", "../slideMasters/slideMaster1.xml"}}));
  add("ppt/notesMasters/notesMaster1.xml",
      presentation_part("notesMaster", "<p:cSld><p:spTree>" + std::string(kGroup) +
                                           pptx_placeholder_shape(2, "sldImg", 685800, 3086100, std::nullopt) +
                                           pptx_placeholder_shape(3, "body", 4114800, 4343400,
                                                                  std::vector<std::string>{""}) +
                                           "</p:spTree></p:cSld>" + std::string(kColourMap) + "<p:notesStyle/>"));
  add("ppt/notesMasters/_rels/notesMaster1.xml.rels",
      pptx_relationships_part({{"theme", "theme", "../theme/theme2.xml"}}));
  add("ppt/theme/theme1.xml", pptx_theme_part());
  add("ppt/theme/theme2.xml", pptx_theme_part());

  std::string types = std::string(kDecl) + "<Types xmlns=\"" + std::string(kCt) +
                      R"("><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                      R"(<Default Extension="jpeg" ContentType="image/jpeg"/>)";
  // Runs before [Content_Types].xml joins the map, so the list does not name itself.
  for (const auto& [name, bytes] : parts) {
    types += "<Override PartName=\"/" + name + "\" ContentType=\"" + content_type_of(name) + "\"/>";
  }
  // The pictures are not in parts, so their entries come from the slide count. The names must
  // equal those store_pptx_package gives the media members.
  for (std::size_t i = 0; i < count; ++i) {
    types += "<Override PartName=\"/ppt/media/image" + num(i + 1) + R"(.jpeg" ContentType="image/jpeg"/>)";
  }
  types += "</Types>";
  add("[Content_Types].xml", std::move(types));
  // Covers the parts added after the loop; among them the content types and the presentation's
  // relationships grow with the slide count.
  if (total > xml_budget) return std::unexpected(over_budget());
  return package;
}

core::Result<void> store_pptx_package(const PresentationPackage& package, const std::vector<SlideSource>& slides,
                                      int fd, std::uint64_t output_limit, const std::filesystem::path& path,
                                      const core::JobContext& context) {
  std::uint64_t total = parts_size(package.parts);
  for (const SlideSource& slide : slides) {
    struct stat status {};
    if (::stat(slide.image_path.c_str(), &status) != 0) {
      return std::unexpected(
          core::error_from_io("inspect slide image", slide.image_path, core::IoError::from_errno(errno), false));
    }
    total = core::pdf_saturating_add(total, static_cast<std::uint64_t>(status.st_size));
  }
  // Refuses an oversized package before anything is written. The sum leaves out the ZIP headers
  // and goes stale if a picture file grows, so the sink below is given the same limit for the
  // bytes really written.
  if (total > output_limit) {
    return std::unexpected(core::document_error(ErrorKind::LimitsExceeded, path, std::string(kPptxOutputLimitText)));
  }

  core::PackageOutputFile sink(fd, output_limit);
  core::ZipWriter zip(sink, path, "write PowerPoint package");
  // Map order puts [Content_Types].xml first in the archive, since '[' sorts before the '_', 'd'
  // and 'p' that start the other names.
  for (const auto& [name, bytes] : package.parts) {
    QV_TRY(core::check_job_deadline(context));
    if (auto added = zip.add_stored(name, bytes); !added) return std::unexpected(pptx_write_error(added.error(), path));
  }
  core::ZipStreamedMember member;
  member.method = 0;
  // The upper 16 bits carry the Unix mode, here a regular file with permissions 0644.
  member.external_attributes = (0100644u << 16);
  for (std::size_t i = 0; i < slides.size(); ++i) {
    QV_TRY(core::check_job_deadline(context));
    const std::filesystem::path& image = slides[i].image_path;
    // Closed at the end of each turn, so a long presentation does not pile up open descriptors.
    platform::UniqueFd file(::open(image.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) {
      return std::unexpected(core::error_from_io("open slide image", image, core::IoError::from_errno(errno), false));
    }
    SlideImageReader reader(file.get(), image, context);
    if (auto added = zip.add_streamed("ppt/media/image" + num(i + 1) + ".jpeg", reader, member); !added) {
      return std::unexpected(pptx_write_error(added.error(), path));
    }
  }
  if (auto finished = zip.finish(); !finished) return std::unexpected(pptx_write_error(finished.error(), path));
  // A job that ran out of time while the archive was being completed still fails, although its
  // bytes are written.
  return core::check_job_deadline(context);
}

}  // namespace quorvanta::engines::documents
