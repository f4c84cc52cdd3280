/*
 * Runs scan_svg_markup over a table of SVG texts and checks that each one either passes or fails
 * with the expected error. Two helpers build the texts that are too long to write out: deeply
 * nested groups and chains of entities that refer to one another. The loop at the end reads the
 * outcome from the row: an empty failure text means the scan must pass, and otherwise the text
 * decides which error kind is expected as well.
 */
#include "engines/vector/svg/scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/vector/svg/errors.h"

namespace quorvanta::vector::svg {
namespace {

// Opens and closes `depth` groups, so the text is balanced by itself. `innermost` stands one level
// below the last group: nested(66, "<path/>") puts the path at depth 67, one deeper than
// nested(66) reaches.
std::string nested(int depth, std::string_view innermost = "") {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "<g>";
  s += innermost;
  for (int i = 0; i < depth; ++i) s += "</g>";
  return s;
}

// Entities e0 .. e<levels-1>: e0 is `base`, each next one `fan` references
// to the one before; the document uses the last.
std::string laughs(int levels, int fan, std::string_view base) {
  // The last entity expands to fan^(levels-1) copies of `base`. laughs(8, 2, "<g/>") gives 2^7 =
  // 128 copies of 4 bytes, 512 bytes in all, and passes. laughs(7, 10, "<rect width='1'/>") gives
  // 10^6 copies of 17 bytes, about 17 MB, from fewer levels.
  std::string s = "<!DOCTYPE svg [<!ENTITY e0 \"" + std::string(base) + "\">";
  // Starts at 1 because e0 is written above. `levels` must be at least 1, or the closing reference
  // would name an entity that does not exist.
  for (int i = 1; i < levels; ++i) {
    s += "<!ENTITY e" + std::to_string(i) + " \"";
    for (int j = 0; j < fan; ++j) s += "&e" + std::to_string(i - 1) + ";";
    s += "\">";
  }
  return s + "]><svg>&e" + std::to_string(levels - 1) + ";</svg>";
}

// `text` owns its characters because many rows build it from temporaries, which a view would
// outlive.
struct ScanCase {
  const char* label;
  std::string text;
  std::string_view failure;  // empty: passes
};

TEST(SvgMarkupScan, EdgeCases) {
  // Limits are tested from both sides. With a fan of 1 the text does not grow, so the chains of
  // eight and nine entities test the length of the chain apart from its expanded size. The two
  // loop rows never use their entities in the document, so the declarations alone must be enough
  // for a refusal. The rows with 40 repeated letters put the deciding character before, after or
  // beyond a long stretch.
  const std::vector<ScanCase> cases = {
      {"empty text", "", ""},
      {"one empty-element tag", "<svg/>", ""},
      {"start tag left open", "<svg>", kMarkupUnsafeText},
      {"end tag of another name", "<svg></g>", kMarkupUnsafeText},
      {"end tag without start", "</svg>", kMarkupUnsafeText},
      {"comment inside", "<svg><!-- <g> --></svg>", ""},
      {"comment never ends", "<svg><!-- x</svg>", kMarkupUnsafeText},
      {"CDATA with markup", "<svg><style><![CDATA[a>b{}]]></style></svg>", ""},
      {"CDATA never ends", "<svg><![CDATA[x</svg>", kMarkupUnsafeText},
      {"XML declaration", "<?xml version=\"1.0\"?><svg/>", ""},
      {"instruction never ends", "<?xml version=\"1.0\"<svg/>", kMarkupUnsafeText},
      {"DOCTYPE with a plain entity", "<!DOCTYPE svg [<!ENTITY a \"text\">]><svg>&a;</svg>", ""},
      {"DOCTYPE with an external id",
       "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"x.dtd\"><svg/>", ""},
      // Markup in an entity is the XML reader's to expand; only expansion
      // past the bounds is refused.
      {"entity holding markup", "<!DOCTYPE svg [<!ENTITY a \"<g/>\">]><svg>&a;</svg>", ""},
      {"markup in an apostrophe literal", "<!DOCTYPE svg [<!ENTITY a '<rect/>'>]><svg/>", ""},
      {"entities doubling eight times", laughs(8, 2, "<g/>"), ""},
      {"entities growing past a mebibyte", laughs(7, 10, "<rect width='1'/>"), kRepetitionText},
      {"a chain of eight entities", laughs(8, 1, "x"), ""},
      {"a chain of nine entities", laughs(9, 1, "x"), kRepetitionText},
      {"an entity that refers to itself", "<!DOCTYPE svg [<!ENTITY a \"x&a;\">]><svg/>", kRepetitionText},
      {"a loop of two entities",
       "<!DOCTYPE svg [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><svg/>", kRepetitionText},
      {"a reference to an undeclared name", "<!DOCTYPE svg [<!ENTITY a \"&zz;&#60;\">]><svg/>", ""},
      {"parameter entity", "<!DOCTYPE svg [<!ENTITY % p \"x\">]><svg/>", kMarkupUnsafeText},
      {"percent inside a literal", "<!DOCTYPE svg [<!ENTITY a \"50%\">]><svg/>", ""},
      {"] closes the subset", "<!DOCTYPE svg [<!ENTITY a \"]\">]><svg/>", ""},
      {"> inside the subset", "<!DOCTYPE svg [<!ELEMENT svg ANY>]><svg/>", ""},
      {"comments in the subset", "<!DOCTYPE svg [<!-- a --><!-- % --><!ENTITY a \"b\">]><svg/>",
       ""},
      {"DOCTYPE never ends", "<!DOCTYPE svg [<!ENTITY a \"b\">", kMarkupUnsafeText},
      {"quoted > in an attribute", "<svg a=\"x>y\" b='>'></svg>", ""},
      {"quoted < in an attribute", "<svg a=\"x<y\"></svg>", kMarkupUnsafeText},
      {"/ ending an unquoted value", "<svg><g a=b/></svg>", ""},
      {"declaration outside DOCTYPE", "<!ELEMENT svg ANY><svg/>", kMarkupUnsafeText},
      {"< followed by a space", "<svg>< g/></svg>", kMarkupUnsafeText},
      {"quote in a name", "<svg\"/>", kMarkupUnsafeText},
      {"tag never closed", "<svg a='1'", kMarkupUnsafeText},
      {"text with character references", "<svg>&lt; &#60; a > b</svg>", ""},
      // Tags and values longer than the stretches read at once.
      {"long names and values",
       "<svg><g " + std::string(40, 'a') + "='" + std::string(40, 'v') + "' b='1'/></svg>", ""},
      {"< after long names", "<svg " + std::string(40, 'a') + " <g/></svg>", kMarkupUnsafeText},
      {"< late in a long value", "<svg a='" + std::string(40, 'v') + "<'/>", kMarkupUnsafeText},
      {"< early in a long value", "<svg a='v<" + std::string(40, 'v') + "'/>", kMarkupUnsafeText},
      {"long value never closed", "<svg a='" + std::string(40, 'v'), kMarkupUnsafeText},
      {"long tag never closed", "<svg " + std::string(40, 'a'), kMarkupUnsafeText},
      {"long start tag left open", "<svg><g " + std::string(40, 'a') + "='1'>", kMarkupUnsafeText},
      {"66 nested start tags", nested(66), ""},
      {"67 nested start tags", nested(67), kNestingDepthText},
      {"67th as an empty-element tag", nested(66, "<path/>"), kNestingDepthText},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.label);
    const auto result = scan_svg_markup(c.text, "in.svg");
    // Passing rows stop here, since there is no error to look at.
    if (c.failure.empty()) {
      EXPECT_TRUE(result) << (result ? "" : result.error().detail);
      continue;
    }
    // Fatal, because the lines below read error(), which a successful result does not have. It
    // ends the whole test, so later rows are not run.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().detail, c.failure);
    EXPECT_EQ(result.error().operation, kVectorOperation);
    EXPECT_EQ(result.error().path, "in.svg");
    // The kind is derived from the text and not stored in the row: nesting and repetition count as
    // exceeded limits, and each other failure in the table is a decoding error. A new limit text
    // has to be added to this condition too.
    EXPECT_EQ(result.error().kind, c.failure == kNestingDepthText || c.failure == kRepetitionText
                                       ? core::ErrorKind::LimitsExceeded
                                       : core::ErrorKind::DecodeFailed);
    EXPECT_FALSE(result.error().io_kind);
  }
}

}  // namespace
}  // namespace quorvanta::vector::svg
