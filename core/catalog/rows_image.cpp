// Catalog rows of the image engines: built-in raster, background removal,
// image tools, image metadata, HEIC/AVIF, vector and OCR.
#include "core/catalog/catalog_rows.h"

namespace quorvanta::core::catalog_rows {
namespace {

// The unnamed namespace gives this file its own copies, so the media rows can use the same short
// names for their constants and helpers without a clash.
constexpr Fidelity kLossless = Fidelity::Lossless;
constexpr Fidelity kLossy = Fidelity::Lossy;
// Marks rows that claim neither label. Here these are the PDF targets and the tools, for which
// image_tool writes it itself.
constexpr Fidelity kNeither = Fidelity::Neither;

using Sv = std::string_view;

// Image inputs and outputs the image tools share.
constexpr FormatId kToolInputs[] = {known_format_id("jpg"),  known_format_id("png"),
                                    known_format_id("webp"), known_format_id("jxl"),
                                    known_format_id("heic"), known_format_id("tiff")};
// For tools that also read BMP: background removal, QR reading and fit. BMP is an input only; none
// of the output lists below offers it.
constexpr FormatId kToolInputsWithBmp[] = {known_format_id("jpg"),  known_format_id("png"),
                                           known_format_id("webp"), known_format_id("jxl"),
                                           known_format_id("heic"), known_format_id("tiff"),
                                           known_format_id("bmp")};
// For the collage, the one tool here that takes SVG next to raster images.
constexpr FormatId kToolInputsWithSvg[] = {known_format_id("jpg"),  known_format_id("png"),
                                           known_format_id("webp"), known_format_id("jxl"),
                                           known_format_id("heic"), known_format_id("tiff"),
                                           known_format_id("svg")};
// The same four formats as kNoHeicOutputs, so whatever goes into compression also has its own
// format among the outputs.
constexpr FormatId kCompressInputs[] = {known_format_id("jpg"), known_format_id("png"),
                                        known_format_id("webp"), known_format_id("tiff")};
// The same nine sources as the conversions to SVG in vector_rows. A source added to one should be
// weighed for the other, since nothing ties the two lists together.
constexpr FormatId kVectorizeInputs[] = {
    known_format_id("png"), known_format_id("jpg"),  known_format_id("webp"),
    known_format_id("jxl"), known_format_id("bmp"),  known_format_id("tiff"),
    known_format_id("gif"), known_format_id("heic"), known_format_id("avif")};
// The metadata editor writes JPEG, PNG, WebP and single-page TIFF.
constexpr FormatId kMetadataInputs[] = {known_format_id("jpg"), known_format_id("png"),
                                        known_format_id("webp"), known_format_id("tiff")};

// These are the choices of the tools' "format" param without "source". The two are written
// separately, so a new output has to be added here and in each param list that should offer it.
// JPEG XL is accepted as an input but is not in this list.
constexpr Sv kToolOutputs[] = {"jpg", "png", "webp", "heic", "tiff"};
// For compression, clean_for_sharing and the metadata editor. The "format" param of
// clean_for_sharing leaves out heic in the same way.
constexpr Sv kNoHeicOutputs[] = {"jpg", "png", "webp", "tiff"};
// Repeats the "format" choices of the fit params; keep the two equal.
constexpr Sv kFitOutputs[] = {"jpg", "png"};
// Repeats the "format" choices of the palette params. The svg entry is why the palette cannot
// share the raster output lists.
constexpr Sv kPaletteOutputs[] = {"png", "svg"};
// Repeats the "format" choices of background removal. JPEG, which has no alpha channel, is absent,
// so a cutout can keep its transparency in each format listed.
constexpr Sv kCutoutOutputs[] = {"png", "webp", "tiff", "heic"};

// A span does not own its elements, so the ids must outlive the row. The namespace-scope tables
// do; an automatic local array would not even compile as part of a static constexpr row.
constexpr Selector formats(std::span<const FormatId> ids) {
  return {SelectorKind::Formats, ids, FormatCategory::Image};
}
// The extension goes into the second slot and the list stays empty; choice_of fills them the other
// way round, and the tag tells which one counts. QR reading passes an empty extension, as it has
// no output file.
constexpr OutputFormat fixed(Sv extension) { return {OutputFormatTag::Fixed, extension, {}}; }
// Like formats, this refers to the caller's array without owning it, so pass one with static
// storage.
constexpr OutputFormat choice_of(std::span<const Sv> extensions) {
  return {OutputFormatTag::List, {}, extensions};
}

// A built-in raster conversion: domain 0, the target's codec decides the
// fidelity.
template <Lit Id>
constexpr OperationRecord raster(Fidelity fidelity, std::span<const ParamSpec> params = {}) {
  // The fidelity is the caller's word: nothing here derives it from the id, so a wrong argument in
  // the table would compile. Params stay empty unless given, which is how the lossless rows below
  // come to declare none.
  return convert<Id>({.domain = domain::kImageConversion, .fidelity = fidelity, .params = params});
}

// A conversion of the HEIC/AVIF engine (libheif).
template <Lit Id>
constexpr OperationRecord heic(Fidelity fidelity) {
  // Takes no params, so unlike the lossy rows of the raster engine, a HEIC or AVIF row declares
  // neither quality nor background through this helper.
  return convert<Id>({.domain = domain::kImageConversion, .fidelity = fidelity});
}

// A conversion of the vector engine: listed with the images whatever the
// source's family.
template <Lit Id>
constexpr OperationRecord vector(Fidelity fidelity, std::span<const ParamSpec> params,
                                 bool platform_decoder = false) {
  // The group is set explicitly because a target may lie outside the images: convert.svg.pdf is
  // still listed with them. The decoder flag is off unless a row passes it.
  return convert<Id>({.domain = domain::kImageTools,
                      .fidelity = fidelity,
                      .params = params,
                      .group = DisplayGroup::Image,
                      .platform_decoder = platform_decoder});
}

// A text-recognition conversion: lossy, listed with the images.
template <Lit Id>
constexpr OperationRecord ocr(bool platform_decoder = false) {
  // Takes the same language params as the conversions out of PDF in the documents rows, so a
  // change to that shared list reaches both engines.
  return convert<Id>({.domain = domain::kImageTools,
                      .fidelity = kLossy,
                      .params = kLanguageParams,
                      .group = DisplayGroup::Image,
                      .platform_decoder = platform_decoder});
}

// An image tool of domain 1 with a file output.
constexpr OperationRecord image_tool(Sv id, Arity arity, std::span<const FormatId> inputs,
                                     OutputFormat output, std::span<const ParamSpec> params,
                                     Sv suffix, std::optional<EditorKind> editor) {
  // Designated initializers must follow the order in which OperationRecord declares its members,
  // so these lines cannot be rearranged freely. Members not named take their defaults. Output
  // kind, domain and group are fixed here; a tool that needs another value changes the returned
  // record, as the QR and metadata rows do.
  return OperationRecord{
      .id = id,
      .op_class = OperationClass::Tool,
      .arity = arity,
      .selector = formats(inputs),
      .output_kind = OutputKind::Files,
      .output_format = output,
      .params = params,
      .default_suffix = suffix,
      .fidelity = kNeither,
      .editor = editor,
      .domain = domain::kImageTools,
      .display_group = DisplayGroup::Image,
  };
}

}  // namespace

// Built-in raster engine (`builtin-raster`): the 31 conversions among the
// common raster formats. jpg and avif targets are lossy and declare quality;
// png, webp (lossless only), tiff and bmp targets are lossless.
std::span<const OperationRecord> builtin_raster_rows() {
  // JPEG has no alpha channel, hence a background color, white by default, beside the quality.
  // Five rows share this list: those from png, webp, tiff, bmp and jxl.
  static constexpr ParamSpec jpg[] = {param_int("quality", 1, 100, 90),
                                      param_color("background", {255, 255, 255})};
  // AVIF can store transparency, so quality is the one setting. Its default is 80 where JPEG has
  // 90; the two numbers belong to different codecs and need not match.
  static constexpr ParamSpec avif[] = {param_int("quality", 1, 100, 80)};
  // Fidelity describes the step of writing the target, not the history of the picture:
  // convert.jpg.png is lossless although its source was already compressed with loss. The count
  // comes from five sources (jpg, png, webp, tiff, bmp) with five targets each, plus jxl with six,
  // so 25 + 6 = 31. AVIF appears here as a target only and JPEG XL as a source only.
  static constexpr OperationRecord rows[] = {
      raster<"convert.jpg.png">(kLossless),      raster<"convert.jpg.webp">(kLossless),
      raster<"convert.jpg.tiff">(kLossless),     raster<"convert.jpg.avif">(kLossy, avif),
      raster<"convert.jpg.bmp">(kLossless),      raster<"convert.png.jpg">(kLossy, jpg),
      raster<"convert.png.webp">(kLossless),     raster<"convert.png.tiff">(kLossless),
      raster<"convert.png.avif">(kLossy, avif),  raster<"convert.png.bmp">(kLossless),
      raster<"convert.webp.jpg">(kLossy, jpg),   raster<"convert.webp.png">(kLossless),
      raster<"convert.webp.tiff">(kLossless),    raster<"convert.webp.avif">(kLossy, avif),
      raster<"convert.webp.bmp">(kLossless),     raster<"convert.tiff.jpg">(kLossy, jpg),
      raster<"convert.tiff.png">(kLossless),     raster<"convert.tiff.webp">(kLossless),
      raster<"convert.tiff.avif">(kLossy, avif), raster<"convert.tiff.bmp">(kLossless),
      raster<"convert.bmp.jpg">(kLossy, jpg),    raster<"convert.bmp.png">(kLossless),
      raster<"convert.bmp.webp">(kLossless),     raster<"convert.bmp.tiff">(kLossless),
      raster<"convert.bmp.avif">(kLossy, avif),  raster<"convert.jxl.webp">(kLossless),
      raster<"convert.jxl.jpg">(kLossy, jpg),    raster<"convert.jxl.png">(kLossless),
      raster<"convert.jxl.tiff">(kLossless),     raster<"convert.jxl.avif">(kLossy, avif),
      raster<"convert.jxl.bmp">(kLossless),
  };
  // The array converts to a span over itself. That is valid after the return because the array is
  // static; a plain local would leave the caller with a dangling view.
  return rows;
}

// Background removal (`birefnet-visioncpp`).
std::span<const OperationRecord> background_removal_rows() {
  // The param arrays are static for the same reason as the rows: each record keeps a view of its
  // params, and a constexpr row may refer only to objects with static storage.
  static constexpr ParamSpec params[] = {
      param_choice("subject", {"auto", "people"}, "auto"),
      param_choice("format", {"png", "webp", "tiff", "heic"}, "png")};
  // One row, without an editor: the subject and format params are the whole choice a user has.
  static constexpr OperationRecord rows[] = {
      image_tool("tool.image.remove_background", arity_each(), kToolInputsWithBmp,
                 choice_of(kCutoutOutputs), params, "no background", std::nullopt),
  };
  return rows;
}

// Image tools engine (`image-tools`): the twelve single-image tools.
std::span<const OperationRecord> image_tools_rows() {
  // With the defaults, metadata is kept and transparent pixels are left alone, so both of these
  // changes must be asked for.
  static constexpr ParamSpec optimize_png[] = {
      param_choice("effort", {"fast", "balanced", "max"}, "balanced"),
      param_choice("metadata", {"keep", "remove"}, "keep"), param_bool("clean_transparent", false)};
  // The index has no default, because 0 is itself a valid index: an absent value can be told from
  // a choice of the first number in the range. The default result, "all", needs no index.
  static constexpr ParamSpec decode_qr[] = {param_choice("result", {"all", "selected"}, "all"),
                                            param_int("selected", 0, 10000, kNoDefault)};
  // Exposure to haze run both ways from 0, while grain and noise start at 0 and can only be
  // raised. Each amount defaults to 0, so a request that names one setting leaves the others at
  // their default.
  static constexpr ParamSpec adjust_colors[] = {
      param_choice("format", {"source", "jpg", "png", "webp", "heic", "tiff"}, "source"),
      param_float("exposure", -100, 100, 0),
      param_float("tonal_balance", -100, 100, 0),
      param_float("color", -100, 100, 0),
      param_float("sharpness", -100, 100, 0),
      param_float("haze", -100, 100, 0),
      param_float("grain", 0, 100, 0),
      param_float("noise", 0, 100, 0),
      param_bool("reset", false)};
  // The regions are what the user marks; the two detection switches are off unless set, so by
  // default the marked regions stand alone. "solid" with black is the default cover, and the blur
  // amount has a value even when another mode is chosen.
  static constexpr ParamSpec redact[] = {
      param_regions("regions"),
      param_choice("mode", {"solid", "pixelate", "blur"}, "solid"),
      param_color("color", {0, 0, 0}),
      param_float("blur", 0, 100, 20),
      param_bool("detect_faces", false),
      param_bool("detect_text", false),
      param_choice("format", {"source", "jpg", "png", "webp", "heic", "tiff"}, "source")};
  // There is no "format" param here, in step with the row's own Collage output tag, which carries
  // neither an extension nor a list. The corner limit, 8192, is half the largest side of 16384.
  static constexpr ParamSpec collage[] = {
      param_choice("layout", {"grid", "rows", "columns"}, "grid"),
      param_order("order"),
      param_int("width", 1, 16384, 1920),
      param_int("height", 1, 16384, 1080),
      param_choice("fit", {"contain", "cover"}, "contain"),
      param_int("gap", 0, 16384, 0),
      param_float("corners", 0, 8192, 0),
      param_color("background", {255, 255, 255})};
  // A focal point of 0.5, 0.5 is the middle of the picture. The target size has no default, so no
  // byte limit applies unless one is given, and INT64_MAX leaves its range open at the top while 1
  // rules out zero. The default of "suffix" repeats the row's default suffix "fitted"; change both
  // together.
  static constexpr ParamSpec fit[] = {param_int("width", 16, 16384, 1080),
                                      param_int("height", 16, 16384, 1080),
                                      param_choice("fit", {"fill", "pad", "inside"}, "fill"),
                                      param_float("focal_x", 0, 1, 0.5),
                                      param_float("focal_y", 0, 1, 0.5),
                                      param_bool("enlarge", false),
                                      param_choice("pad", {"color", "blur"}, "color"),
                                      param_color("color", {255, 255, 255}),
                                      param_choice("format", {"jpg", "png"}, "jpg"),
                                      param_int("quality", 1, 100, 90),
                                      param_int("quality_min", 1, 100, 70),
                                      param_int("target_bytes", 1, INT64_MAX, kNoDefault),
                                      param_bool("strict", true),
                                      param_text("suffix", "fitted")};
  // Annotations travel as one text value, not as a typed param such as the regions of redact, so
  // this table sets no range or structure for them.
  static constexpr ParamSpec annotate[] = {
      param_choice("format", {"source", "jpg", "png", "webp", "heic", "tiff"}, "source"),
      param_text("annotations", "")};
  // The region, mode, color and blur params repeat those of redact, defaults included. The
  // detection switches are left out, and so is heic.
  static constexpr ParamSpec clean_for_sharing[] = {
      param_regions("regions"),
      param_choice("mode", {"solid", "pixelate", "blur"}, "solid"),
      param_color("color", {0, 0, 0}),
      param_float("blur", 0, 100, 20),
      param_choice("format", {"source", "jpg", "png", "webp", "tiff"}, "source")};
  // The ratio bounds mirror each other, 1000 being 1 / 0.001, so any ratio that fits also fits
  // when width and height are swapped. Ratio, width and height have no default, which keeps "not
  // given" apart from a real size.
  static constexpr ParamSpec crop[] = {
      param_rect("rect"),
      param_choice("aspect", {"free", "original", "square", "wide", "tall", "custom"}, "free"),
      param_float("aspect_ratio", 0.001, 1000, kNoDefault),
      param_int("width", 1, 16384, kNoDefault),
      param_int("height", 1, 16384, kNoDefault),
      param_choice("format", {"source", "jpg", "png", "webp", "heic", "tiff"}, "source")};
  // Color and gradient end are both white by default, so a gradient shows nothing until one of
  // them is changed. The file reference belongs to the "image" mode, and the other modes can do
  // without it.
  static constexpr ParamSpec add_background[] = {
      param_choice("format", {"source", "jpg", "png", "webp", "heic", "tiff"}, "source"),
      param_choice("mode", {"plain", "gradient", "image"}, "plain"),
      param_color("color", {255, 255, 255}),
      param_color("gradient_end", {255, 255, 255}),
      param_float("gradient_angle", 0, 360, 0),
      param_file_ref("image"),
      param_int("spacing", 0, 16384, 0),
      param_float("corners", 0, 8192, 0),
      param_float("shadow", 0, 100, 0),
      param_float("blur", 0, 100, 0),
      param_float("aspect_ratio", 0.001, 1000, kNoDefault)};
  // The default of 6 lies inside the 3 to 10 range. The format choices are those of
  // kPaletteOutputs.
  static constexpr ParamSpec palette[] = {
      param_int("count", 3, 10, 6), param_bool("include_photo", true),
      param_choice("format", {"png", "svg"}, "png"), param_text("colors", "")};

  using E = EditorKind;
  // Tools whose params mark places in one picture (redact, annotate, clean_for_sharing, crop) take
  // a single input, since a region or rectangle drawn on one image would not suit another. The
  // collage needs at least two.
  static constexpr OperationRecord rows[] = {
      image_tool("tool.image.compress", arity_each(), kCompressInputs, choice_of(kNoHeicOutputs),
                 kCompressParams, "compressed", std::nullopt),
      image_tool("tool.image.optimize_png", arity_each(), kOnly<"png">, fixed("png"), optimize_png,
                 "optimized", std::nullopt),
      [] {
        // QR reading hands its text to the clipboard; nothing is written.
        OperationRecord row = image_tool("tool.image.decode_qr", arity_one(), kToolInputsWithBmp,
                                         fixed({}), decode_qr, "qr", std::nullopt);
        // image_tool has already written Files, so the row is built first and corrected
        // afterwards. The lambda runs at compile time as part of the constexpr table.
        row.output_kind = OutputKind::ClipboardText;
        return row;
      }(),
      image_tool("tool.image.adjust_colors", arity_each(), kToolInputs, choice_of(kToolOutputs),
                 adjust_colors, "adjusted", E::Adjust),
      image_tool("tool.image.redact", arity_one(), kToolInputs, choice_of(kToolOutputs), redact,
                 "redacted", E::Redaction),
      image_tool("tool.image.collage", arity_at_least(2), kToolInputsWithSvg,
                 {OutputFormatTag::Collage, {}, {}}, collage, "collage", std::nullopt),
      image_tool("tool.image.fit", arity_each(), kToolInputsWithBmp, choice_of(kFitOutputs), fit,
                 "fitted", E::OptionsFamily),
      image_tool("tool.image.annotate", arity_one(), kToolInputs, choice_of(kToolOutputs), annotate,
                 "annotated", E::Annotate),
      image_tool("tool.image.clean_for_sharing", arity_one(), kToolInputs,
                 choice_of(kNoHeicOutputs), clean_for_sharing, "clean", E::Redaction),
      image_tool("tool.image.crop", arity_one(), kToolInputs, choice_of(kToolOutputs), crop,
                 "cropped", E::Crop),
      image_tool("tool.image.add_background", arity_each(), kToolInputs, choice_of(kToolOutputs),
                 add_background, "with background", E::OptionsFamily),
      image_tool("tool.image.palette", arity_each(), kToolInputs, choice_of(kPaletteOutputs),
                 palette, "colors", E::OptionsFamily),
  };
  return rows;
}

// Image metadata engine (`image-metadata`).
std::span<const OperationRecord> image_metadata_rows() {
  // The lambda is called on the spot, which lets a constexpr table hold a record that is adjusted
  // after image_tool has built it.
  static constexpr OperationRecord rows[] = {[] {
    OperationRecord row =
        image_tool("tool.image.edit_metadata", arity_each(), kMetadataInputs,
                   choice_of(kNoHeicOutputs), kMetadataParams, "edited", EditorKind::Metadata);
    // Replaces the image-tools domain set by image_tool. The display group is not touched, so the
    // row is still listed with the images.
    row.domain = domain::kMetadata;
    return row;
  }()};
  return rows;
}

// HEIC/AVIF engine (`heic-imageio`): HEIC sources, HEIC outputs, AVIF
// sources. Their codec is the host system's, so every row carries the
// platform-decoder flag.
std::span<const OperationRecord> heic_rows() {
  // The PDF rows have no image codec to judge and are marked kNeither. AVIF is a target here from
  // HEIC alone; the other raster sources reach it through builtin_raster_rows.
  static constexpr OperationRecord rows[] = {
      heic<"convert.heic.jpg">(kLossy),     heic<"convert.heic.png">(kLossless),
      heic<"convert.heic.webp">(kLossless), heic<"convert.heic.tiff">(kLossless),
      heic<"convert.heic.avif">(kLossy),    heic<"convert.heic.bmp">(kLossless),
      heic<"convert.heic.pdf">(kNeither),   heic<"convert.jpg.heic">(kLossy),
      heic<"convert.png.heic">(kLossy),     heic<"convert.webp.heic">(kLossy),
      heic<"convert.jxl.heic">(kLossy),     heic<"convert.tiff.heic">(kLossy),
      heic<"convert.bmp.heic">(kLossy),     heic<"convert.avif.jpg">(kLossy),
      heic<"convert.avif.png">(kLossless),  heic<"convert.avif.webp">(kLossless),
      heic<"convert.avif.heic">(kLossy),    heic<"convert.avif.tiff">(kLossless),
      heic<"convert.avif.bmp">(kLossless),  heic<"convert.avif.pdf">(kNeither),
  };
  return rows;
}

// Vector engine (`vector`): tracing to SVG (with the tracer's defaults) and
// rendering SVG. HEIC and AVIF sources and the HEIC target need the host
// system's codecs.
std::span<const OperationRecord> vector_rows() {
  // Shared by the rows that render SVG, the PDF one included. Rows that trace to SVG pass no
  // params.
  static constexpr ParamSpec scale[] = {param_float("scale", 0.25, 8.0, 1.0)};
  // Absent tracer settings take the chosen preset's values.
  static constexpr ParamSpec vectorize[] = {
      param_choice("preset", {"auto", "photo", "poster", "line_art", "pixel_art"}, "auto"),
      param_choice("color_mode", {"color", "binary"}, kNoDefault),
      param_choice("hierarchical", {"stacked", "cutout"}, kNoDefault),
      param_choice("mode", {"spline", "polygon", "pixels"}, kNoDefault),
      param_int("filter_speckle", 0, 128, kNoDefault),
      param_int("color_precision", 1, 8, kNoDefault),
      param_int("layer_difference", 0, 255, kNoDefault),
      param_int("corner_threshold", 0, 180, kNoDefault),
      param_float("length_threshold", 3.5, 10.0, kNoDefault),
      param_int("splice_threshold", 0, 180, kNoDefault),
      param_int("max_iterations", 1, 30, kNoDefault),
      param_int("path_precision", 0, 8, kNoDefault),
      param_float("max_pixels", 0.25, 16.0, 4.0)};
  // HEIC and AVIF go through libheif, which the build links.
  constexpr bool kHostCodec = false;
  // The tracing conversions declare no settings; those belong to tool.image.vectorize at the end,
  // over the same nine sources. The constant marks three rows, HEIC and AVIF to SVG and SVG to
  // HEIC. While it is false they carry the same flag as the rest, and setting it to true would
  // change just those three.
  static constexpr OperationRecord rows[] = {
      vector<"convert.png.svg">(kLossy, {}),
      vector<"convert.jpg.svg">(kLossy, {}),
      vector<"convert.webp.svg">(kLossy, {}),
      vector<"convert.bmp.svg">(kLossy, {}),
      vector<"convert.tiff.svg">(kLossy, {}),
      vector<"convert.gif.svg">(kLossy, {}),
      vector<"convert.heic.svg">(kLossy, {}, kHostCodec),
      vector<"convert.avif.svg">(kLossy, {}, kHostCodec),
      vector<"convert.jxl.svg">(kLossy, {}),
      vector<"convert.svg.jpg">(kLossy, scale),
      vector<"convert.svg.png">(kLossless, scale),
      vector<"convert.svg.webp">(kLossless, scale),
      vector<"convert.svg.heic">(kLossy, scale, kHostCodec),
      vector<"convert.svg.tiff">(kLossless, scale),
      vector<"convert.svg.avif">(kLossy, scale),
      vector<"convert.svg.bmp">(kLossless, scale),
      vector<"convert.svg.pdf">(kNeither, scale),
      image_tool("tool.image.vectorize", arity_each(), kVectorizeInputs, fixed("svg"), vectorize,
                 "vector", EditorKind::Vectorize),
  };
  return rows;
}

// OCR engine (`ocr-text`): image to plain text, in the engine's order.
std::span<const OperationRecord> ocr_rows() {
  constexpr bool kHostCodec = false;  // HEIC through libheif
  // Only the HEIC row passes the constant; the others rely on the helper's default, which is also
  // false.
  static constexpr OperationRecord rows[] = {
      ocr<"convert.jpg.txt">(),
      ocr<"convert.png.txt">(),
      ocr<"convert.webp.txt">(),
      ocr<"convert.jxl.txt">(),
      ocr<"convert.heic.txt">(kHostCodec),
      ocr<"convert.tiff.txt">(),
      ocr<"convert.bmp.txt">(),
  };
  return rows;
}

}  // namespace quorvanta::core::catalog_rows
