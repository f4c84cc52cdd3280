#include "engines/vector/svg/preflight.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvanta::vector::svg {
namespace {

constexpr std::uint64_t kLargeBudget = 1ull << 40;

std::string svg(std::string_view body, std::string_view root_attributes = "") {
  return fmt::format(
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
      "xmlns:f='urn:f'{}{}>{}</svg>",
      root_attributes.empty() ? "" : " ", root_attributes, body);
}

std::string many(std::string_view piece, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += piece;
  return s;
}

core::Result<PreflightSummary> preflight(std::string_view text, std::uint64_t budget = kLargeBudget,
                                         const SvgJobCheck& check = {},
                                         const EmbeddedCostMap& costs = {}) {
  auto doc = parse_svg_document(text, "in.svg", SvgParseLimits{});
  EXPECT_TRUE(doc) << doc.error().detail;
  if (!doc) return std::unexpected(doc.error());
  return preflight_svg(*doc, "in.svg", budget, kDocumentDepthBudget, check, costs);
}

PreflightSummary passes(std::string_view text, std::uint64_t budget = kLargeBudget) {
  const auto summary = preflight(text, budget);
  EXPECT_TRUE(summary) << summary.error().detail;
  return summary.value_or(PreflightSummary{});
}

void fails(std::string_view text, std::string_view detail, std::uint64_t budget = kLargeBudget) {
  const auto summary = preflight(text, budget);
  ASSERT_FALSE(summary) << text;
  EXPECT_EQ(summary.error().detail, detail) << text;
  EXPECT_EQ(summary.error().operation, kVectorOperation);
  EXPECT_EQ(summary.error().path, "in.svg");
  EXPECT_FALSE(summary.error().io_kind);
  const bool limit = detail == kRepetitionText || detail == kNestingDepthText;
  EXPECT_EQ(summary.error().kind,
            limit ? core::ErrorKind::LimitsExceeded : core::ErrorKind::DecodeFailed);
}

TEST(SvgPreflight, EmptyRootElement) {
  EXPECT_EQ(passes(svg("")), (PreflightSummary{1, 2048, 16, 0, false}));
  EXPECT_EQ(passes(svg("", "viewBox='0 0 10 10' width='20'")).depth, 1u);
  EXPECT_EQ(passes(svg("", "viewBox='0 0 10 10' width='10'")).depth, 0u);
  // Another root name is walked like any element.
  EXPECT_EQ(passes("<div/>").depth, 0u);
}

std::string nested_groups(int depth) {
  return svg(many("<g>", depth) + "<path d='M0 0'/>" + many("</g>", depth));
}

TEST(SvgPreflight, NestingDepth) {
  EXPECT_EQ(passes(nested_groups(64)).depth, 64u);
  fails(nested_groups(65), kNestingDepthText);
}

// `levels` levels of groups, each holding ten uses of the level below.
std::string use_fan_out(int levels) {
  std::string defs = "<defs><g id='l0'><path d='M0 0'/></g>";
  for (int level = 1; level < levels; ++level) {
    defs += fmt::format("<g id='l{}'>{}</g>", level,
                        many(fmt::format("<use href='#l{}'/>", level - 1), 10));
  }
  return svg(defs + "</defs>" + fmt::format("<use href='#l{}'/>", levels - 1));
}

TEST(SvgPreflight, UseFanOutExceedsTheInstanceLimitWithASmallWorkList) {
  std::uint64_t checks = 0;
  const SvgJobCheck count = [&checks]() -> core::Result<void> {
    ++checks;
    return {};
  };
  const auto summary = preflight(use_fan_out(10), kLargeBudget, count);
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().kind, core::ErrorKind::LimitsExceeded);
  EXPECT_EQ(summary.error().detail, kRepetitionText);
  // One check per node, per instance and per accumulation step: a work list
  // that expanded every use would need millions.
  EXPECT_LT(checks, 2000u);
  // Levels of 2, 31, 321 and 3221 instances under defs, and a use of the last.
  EXPECT_EQ(passes(use_fan_out(4)).instances, 1u + (1 + 2 + 31 + 321 + 3221) + (1 + 3221));
}

// 98 paths in a group (99 instances), 98 uses of it in a second group
// (9900 + 99), 99 uses of that in the root, and `extra` paths beside them.
std::string many_instances(int extra) {
  const std::string a = "<g id='a'>" + many("<path/>", 98) + "</g>";
  const std::string b = "<g id='b'>" + a + many("<use href='#a'/>", 98) + "</g>";
  return svg(b + many("<use href='#b'/>", 99) + many("<path/>", extra));
}

TEST(SvgPreflight, InstanceAndByteLimits) {
  // Every instance is checked, the document node's too: with 999,999 under
  // the root element it holds exactly 1,000,000 and passes.
  EXPECT_EQ(passes(many_instances(9899)).instances, 999'999u);
  fails(many_instances(9900), kRepetitionText);

  const std::string text = svg("<path d='" + many("1", 1000) + "'/>");
  const std::uint64_t bytes = passes(text).bytes;
  EXPECT_EQ(bytes, 2048u + 2048u + 16'000u);
  // The document node's frame adds its own 2048 bytes to the root element's.
  passes(text, bytes + 2048);
  fails(text, kRepetitionText, bytes + 2047);

  // With 1 MiB, 512 instances of 2048 bytes fit and the 513th does not: the
  // document root, the root element and its children.
  EXPECT_EQ(passes(svg(many("<g/>", 510)), 1 << 20).instances, 511u);
  fails(svg(many("<g/>", 511)), kRepetitionText, 1 << 20);
}

TEST(SvgPreflight, ReferencedResourcesWithContentAreNoLoops) {
  // The referencing element's own reference does not travel into the target.
  for (std::string_view body : {
           "<pattern id='p'><rect/></pattern><rect fill='url(#p)' stroke='url(#p)'/>",
           "<clipPath id='c'><rect/></clipPath><rect clip-path='url(#c)'/>",
           "<mask id='m'><rect/></mask><g mask='url(#m)'><rect/></g>",
           "<filter id='f'><feGaussianBlur/></filter><rect filter='url(#f)'/>",
           "<mask id='m'><rect/></mask><filter id='f'/><clipPath id='c'/>"
           "<rect mask='url(#m)' filter='url(#f)' clip-path='url(#c)'/>",
       }) {
    SCOPED_TRACE(body);
    passes(svg(body));
  }
  // A mask referenced from a group costs its copy: the root element, the
  // mask, its rect, the group, its rect, and the copy of the mask with its rect.
  EXPECT_EQ(passes(svg("<mask id='m'><rect/></mask><g mask='url(#m)'><rect/></g>")).instances, 7u);
  // Pattern content that inherits a fill of its own pattern still loops.
  fails(svg("<g fill='url(#p)'><pattern id='p'><rect/></pattern></g>"), kReferenceLoopText);
}

TEST(SvgPreflight, ReferenceLoops) {
  fails(svg("<defs><pattern id='p' href='#p'/></defs>"), kReferenceLoopText);
  fails(svg("<defs><mask id='m' mask='url(#m)'/></defs>"), kReferenceLoopText);
  fails(svg("<defs><g id='a'><use href='#b'/></g><g id='b'><use href='#a'/></g></defs>"),
        kReferenceLoopText);
  fails(svg("<g id='g'><use href='#g'/></g>"), kReferenceLoopText);
  fails(svg("<g id='g' filter='url(#f)'/><filter id='f'><feImage href='#g'/></filter>"
            "<rect filter='url(#f)'/>"),
        "This SVG has a reference loop");
}

TEST(SvgPreflight, StylesheetEdgesBackIntoAnOpenInstanceArePassedOver) {
  // The rule's mask is overridden in the rect's map, so only its stylesheet
  // edge leads back to the mask around it: pass 2 skips it.
  const std::string text = svg(
      "<style>rect{mask:url(#m)}</style><mask id='m'><rect style='mask:none !important'/></mask>");
  const PreflightSummary summary = passes(text);
  EXPECT_EQ(summary.instances, 1u + 1u + 2u);
  // The same edge as a property is a loop.
  fails(svg("<style>rect{mask:url(#m)}</style><mask id='m'><rect/></mask>"), kReferenceLoopText);
}

TEST(SvgPreflight, ReferenceAttributes) {
  for (std::string_view href : {"photo.png", "http://example.com/a.png", "", "file:///etc/passwd",
                                " data:image/png;base64,AA", "DATA:image/png;base64,AA"}) {
    SCOPED_TRACE(href);
    fails(svg(fmt::format("<image href='{}'/>", href)), kExternalImageText);
  }
  for (std::string_view href :
       {"data:image/png;base64,AA", "#", "# a b", " \t#missing", "#missing"}) {
    SCOPED_TRACE(href);
    passes(svg(fmt::format("<image xlink:href='{}'/>", href)));
  }
  // Not rendered: a foreign element refuses nothing.
  passes(svg("<f:image href='photo.png' style='fill:url(a.svg)' fill='url(b.svg)'/>"));
  // The external reference wins over a refused inline style of the same element.
  fails(svg("<image href='photo.png' style='fill:url(a.svg)'/>"), kExternalImageText);
  fails(svg("<rect style='fill:url(a.svg#b)'/>"), kExternalStyleText);
  fails(svg("<rect style='opacity:u\\rl(x)'/>"), kExternalStyleText);
  fails(svg("<rect stroke='url(a.svg)'/>"), kExternalStyleText);
}

TEST(SvgPreflight, FirstIdAndDanglingReferences) {
  const std::uint64_t dangling = passes(svg("<use href='#nothing'/>")).instances;
  EXPECT_EQ(dangling, 2u);
  // The use reaches the empty first group, not the later one with paths.
  EXPECT_EQ(passes(svg("<g id='a'/><g id='a'><path/><path/></g><use href='#a'/>")).instances,
            1u + 1u + 3u + 2u);
}

TEST(SvgPreflight, StyleElements) {
  const std::string rule = "path{fill:url(a.svg)}";
  fails(svg("<style>" + rule + "</style><path/>"), kExternalStyleText);
  fails(svg("<style type='text/css'>" + rule + "</style><path/>"), kExternalStyleText);
  passes(svg("<style type='text/CSS'>" + rule + "</style><path/>"));
  passes(svg("<style type='text/css '>" + rule + "</style><path/>"));
  passes(svg("<style><!--c-->" + rule + "</style><path/>"));
  fails(svg("<style><![CDATA[" + rule + "]]></style><path/>"), kExternalStyleText);
}

TEST(SvgPreflight, MarkerMultipliers) {
  const auto with_marker = [](std::string_view d, std::string_view property) {
    return svg(fmt::format("<marker id='m'/><path d='{}' {}='url(#m)'/>", d, property));
  };
  // The root element, the marker, the path and its copies of the marker.
  EXPECT_EQ(passes(with_marker("M0 0 L10 1", "marker-mid")).instances, 3u + 7u);
  EXPECT_EQ(passes(with_marker("M", "marker-mid")).instances, 3u + 2u);
  EXPECT_EQ(passes(with_marker("M0 0m1 1", "marker-start")).instances, 3u + 2u);
  EXPECT_EQ(passes(with_marker("M0 0", "marker-end")).instances, 3u + 1u);
  EXPECT_EQ(passes(svg("<marker id='m'/><path d='M0 0' marker-start='url(#m)' "
                       "marker-end='url(#m)'/>"))
                .instances,
            3u + 2u);
  // A marker on a group is no edge; a mask on a group is.
  EXPECT_EQ(passes(svg("<marker id='m'/><g marker-start='url(#m)'/>")).instances, 3u);
  EXPECT_EQ(passes(svg("<mask id='m'/><g mask='url(#m)'/>")).instances, 4u);
  // A rule giving every path the marker shorthand adds a stylesheet edge that
  // counts the marker once per vertex on top of the three property edges.
  EXPECT_EQ(passes(svg("<style>path{marker:url(#m)}</style><marker id='m'/>"
                       "<path d='M0 0 L10 1'/>"))
                .instances,
            1u + 1u + 1u + (1u + 1u + 7u + 1u) + 7u);
}

TEST(SvgPreflight, GradientsAddInstancesAndBytesButNoGeometry) {
  const PreflightSummary plain = passes(svg("<linearGradient id='g'/><path d='M0 0' fill='red'/>"));
  const PreflightSummary painted =
      passes(svg("<linearGradient id='g'/><path d='M0 0' fill='url(#g)'/>"));
  EXPECT_EQ(painted.instances, plain.instances + 1);
  EXPECT_GT(painted.bytes, plain.bytes);
  EXPECT_EQ(painted.geometry, plain.geometry);
}

TEST(SvgPreflight, TextFacts) {
  EXPECT_FALSE(passes(svg("<text> \n\t </text>")).has_text);
  EXPECT_TRUE(passes(svg("<text>a</text>")).has_text);
  EXPECT_TRUE(passes(svg("<text><tspan>a</tspan></text>")).has_text);
  EXPECT_TRUE(passes(svg("<defs><text id='t'>a</text></defs>")).has_text);
  EXPECT_TRUE(passes(svg("<f:text>a</f:text>")).has_text);  // any namespace
  EXPECT_FALSE(passes(svg("<f:p>a</f:p><g>a</g>")).has_text);
  // tref adds no edge but costs the characters it shows.
  const PreflightSummary tref =
      passes(svg("<defs><text id='t'>ab</text></defs><text><tref href='#t'/></text>"));
  const PreflightSummary none =
      passes(svg("<defs><text id='t'>ab</text></defs><text><tref href='#u'/></text>"));
  EXPECT_TRUE(tref.has_text);
  EXPECT_EQ(tref.instances, none.instances);
  EXPECT_EQ(tref.bytes, none.bytes + 2 * 4096);
  // Characters from U+10000 on cost 65536 bytes.
  EXPECT_EQ(passes(svg("<text>\xF0\x9F\x98\x80</text>")).bytes,
            passes(svg("<text>abcd</text>")).bytes - 4 * 4096 + 65536);
}

TEST(SvgPreflight, GlyphChunksAndDashes) {
  // Three numbers in x position the three glyphs one by one: each costs the
  // text property bytes (16 × T + 2048) again. T = 5 bytes of attribute values
  // + 16 × (1 + two ancestors).
  const std::uint64_t positioned = passes(svg("<text x='1 2 3'>abc</text>")).bytes;
  const std::uint64_t single = passes(svg("<text x='1.234'>abc</text>")).bytes;
  EXPECT_EQ(positioned - single, 2 * (16 * (5 + 48) + 2048));
  // A stroked dash array of three numbers counts six: 8 × 6 bytes, times 8 for text.
  const std::uint64_t dashed_path =
      passes(svg("<path stroke='nonE' stroke-dasharray='1 2 3'/>")).bytes;
  const std::uint64_t plain_path = passes(svg("<path stroke='none' stroke-dasharray='1 2 3'/>")).bytes;
  EXPECT_EQ(dashed_path - plain_path, 8u * 6u);
  const std::uint64_t dashed_text =
      passes(svg("<text stroke='nonE' stroke-dasharray='1 2 3'>a</text>")).bytes;
  const std::uint64_t plain_text =
      passes(svg("<text stroke='none' stroke-dasharray='1 2 3'>a</text>")).bytes;
  EXPECT_EQ(dashed_text - plain_text, 8u * 6u * 8u);
}

TEST(SvgPreflight, EmbeddedCostsAndJobCheck) {
  const std::string text = svg("<image href='data:image/png;base64,AA'/>");
  auto doc = parse_svg_document(text, "in.svg", SvgParseLimits{});
  ASSERT_TRUE(doc);
  const PreflightSummary first = *preflight_svg(*doc, "in.svg", kLargeBudget, 64, {}, {});
  const EmbeddedCostMap costs = {{doc->root_element() + 1, EmbeddedCost{10, 5000, 7, 9, true}}};
  const PreflightSummary second = *preflight_svg(*doc, "in.svg", kLargeBudget, 64, {}, costs);
  EXPECT_EQ(second.instances, first.instances + 10);
  EXPECT_EQ(second.bytes, first.bytes + 5000);
  EXPECT_EQ(second.geometry, first.geometry + 7);
  EXPECT_EQ(second.depth, 9u);
  EXPECT_FALSE(second.has_text);  // only text elements count

  int calls = 0;
  const SvgJobCheck stop = [&calls]() -> core::Result<void> {
    if (++calls == 3) {
      return std::unexpected(core::error_new(core::ErrorKind::Cancelled, "check job deadline", {},
                                             "cancellation requested"));
    }
    return {};
  };
  const auto cancelled = preflight_svg(*doc, "in.svg", kLargeBudget, 64, stop, {});
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, core::ErrorKind::Cancelled);
  EXPECT_EQ(cancelled.error().detail, "cancellation requested");
}

TEST(SvgPreflight, GroupCounts) {
  struct Case {
    std::string body;
    std::uint32_t depth;
  };
  const std::vector<Case> cases = {
      {"<g/>", 1},
      {"<path opacity='0.5'/>", 1},
      {"<path opacity='1'/>", 0},
      {"<text>a</text>", 1},
      {"<text opacity='0.5'>a</text>", 2},
      {"<image href='data:,' preserveAspectRatio='xMidYMid slice'/>", 2},
      {"<svg/>", 0},
      {"<svg width='1' height='1'/>", 1},
      {"<svg width='1' height='1' overflow='visible'/>", 0},
      {"<svg x='1'/>", 1},
      {"<svg x='0'/>", 0},
      {"<svg x='0px'/>", 1},
      {"<svg width='1' height='1' x='2'/>", 2},
      {"<mask maskContentUnits='objectBoundingBox'/>", 1},
      {"<mask maskContentUnits='userSpaceOnUse'/>", 0},
      {"<pattern viewBox='0 0 1 1'/>", 1},
      {"<pattern id='a' viewBox='0 0 1 1'/><pattern href='#a'/>", 1},
      {"<pattern patternContentUnits='objectBoundingBox'/>", 1},
      {"<pattern/>", 0},
      {"<symbol/>", 1},
      {"<f:g/>", 1},
      {"<use href='#x'/>", 1},
      // A use of a symbol that covers the root canvas needs no group of its own.
      {"<symbol id='s' overflow='visible'/><use href='#s'/>", 1},
      {"<symbol id='s' overflow='visible'><path/></symbol><use href='#s'/>", 1},
      // The symbol's own group and its g below the use's groups.
      {"<symbol id='s'><g/></symbol><use href='#s'/>", 3},
      {"<symbol id='s' overflow='visible'><g/></symbol><use href='#s'/>", 2},
      {"<symbol id='s' overflow='visible'><g/></symbol><use href='#s' x='1'/>", 3},
      {"<symbol id='s' overflow='visible'><g/></symbol><use href='#s' transform='scale(2)'/>", 3},
      {"<symbol id='s' overflow='visible' opacity='0.5'><g/></symbol><use href='#s'/>", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(passes(svg(c.body)).depth, c.depth);
  }
}

// Many instances whose maps are equal derive the same instances of what they
// reference; the totals are those of walking every reference on its own
// (figures from a walk that derived each one again).
TEST(SvgPreflight, ReusedReferencesKeepTheirTotals) {
  const auto doc = [](const std::string& body) {
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'>" +
           body + "</svg>";
  };
  const std::string cell_of_ten =
      "<defs><g id='c'>" + many("<path d='M0 0h4v4z'/>", 10) + "</g></defs>";
  struct Case {
    const char* label;
    std::string text;
    std::uint64_t budget;
    PreflightSummary summary;  // when it passes
    std::string_view detail;   // when it fails
  };
  const std::vector<Case> cases = {
      {"uses with equal and with other maps",
       doc("<defs><g id='c'><path d='M0 0h4v4z'/><rect width='1' height='1'/></g></defs>" +
           many("<use href='#c'/>", 5) + "<use href='#c' x='1'/><use href='#c' fill='red'/>"),
       kLargeBudget,
       {33, 68904, 448, 2, false},
       {}},
      {"a use of uses from groups with other fills",
       doc("<defs><g id='a'><path d='M0 0'/></g><g id='b'>" + many("<use href='#a'/>", 3) +
           "</g></defs><g>" + many("<use xlink:href='#b'/>", 4) + "</g><g fill='blue'>" +
           many("<use href='#b'/>", 2) + "</g>"),
       kLargeBudget,
       {82, 169692, 1048, 5, false},
       {}},
      {"shared gradient and markers",
       doc("<defs><linearGradient id='g'/><marker id='m'><path d='M0 0'/></marker></defs>" +
           many("<path d='M0 0L1 1M2 2' fill='url(#g)' marker-start='url(#m)' "
                "marker-mid='url(#m)'/>",
                4)),
       kLargeBudget,
       {93, 194376, 64, 2, false},
       {}},
      {"patterns through a pattern reference",
       doc("<defs><pattern id='p' width='1' height='1'><rect width='1' height='1'/></pattern>"
           "<pattern id='q' href='#p'/></defs>" +
           many("<rect width='1' height='1' fill='url(#q)'/>", 3) +
           many("<circle r='1' fill='url(#p)' stroke='url(#q)'/>", 2)),
       kLargeBudget,
       {41, 84552, 112, 1, false},
       {}},
      {"symbols with and without their own group",
       doc("<defs><symbol id='s' viewBox='0 0 2 2'><path d='M0 0'/></symbol></defs>" +
           many("<use href='#s' width='5' height='5'/>", 3) +
           many("<use href='#s' style='opacity:0.5'/>", 2)),
       kLargeBudget,
       {19, 39640, 232, 3, false},
       {}},
      {"stylesheet references from reused content",
       doc("<style>use { fill: url(#g) } path { marker: url(#m) }</style><defs><radialGradient "
           "id='g'/>"
           "<marker id='m'><circle r='1'/></marker><g id='c'><path d='M0 0L1 1'/></g></defs>" +
           many("<use href='#c'/>", 3)),
       kLargeBudget,
       {132, 271728, 184, 4, false},
       {}},
      {"a loop through equal uses",
       doc("<g id='loop'>" + many("<use href='#x'/>", 2) + "</g><g id='x'><use href='#loop'/></g>"),
       kLargeBudget,
       {},
       kReferenceLoopText},
      {"the budget crossed inside the reused cell",
       doc(cell_of_ten + many("<use href='#c'/>", 20)),
       200'000,
       {},
       kRepetitionText},
      {"the same cell within the budget",
       doc(cell_of_ten + many("<use href='#c'/>", 20)),
       2'000'000,
       {253, 548628, 1948, 2, false},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.detail.empty()) {
      EXPECT_EQ(passes(c.text, c.budget), c.summary);
    } else {
      fails(c.text, c.detail, c.budget);
    }
  }
}

}  // namespace
}  // namespace quorvanta::vector::svg
