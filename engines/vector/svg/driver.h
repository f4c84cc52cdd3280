// The SVG safety driver: no SVG is drawn or accepted until open_svg_safely
// has turned its bytes into a render model. It runs the checks in a fixed
// order (size, UTF-8, markup scan, XML with a node limit, a first preflight,
// the embedded images, a second preflight, resource accounting), then builds
// the model with image and font requests routed through its own callbacks
// (rebuilt at most once with the system's fonts), and finally checks what
// the callbacks recorded, the model's nesting depth and its size.
//
// Runs on the calling thread (the SVG worker); every account it uses has its
// own lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/error/result.h"
#include "core/fonts/database.h"
#include "engines/vector/svg/build.h"
#include "engines/vector/svg/embedded.h"
#include "engines/vector/svg/errors.h"
#include "engines/vector/svg/model.h"

namespace quorvanta::vector::svg {

inline constexpr std::uint64_t kSvgInputByteLimit = 67'108'864;
inline constexpr std::string_view kNestedSvgImageText = "An SVG image inside this SVG embeds another SVG image";
inline constexpr std::string_view kSvgReadPrefix = "Cannot read SVG XML: ";

// What the driver did, for callers that watch it (tests, diagnostics).
struct SvgOpenStats {
  unsigned builds = 0;           // tree builds of the outer document
  bool shared_fonts = false;     // the last build used the shared database
};

struct SvgCheckContext {
  std::filesystem::path source;
  SvgJobCheck job_check;
  std::uint64_t budget = 0;  // half of the caller's budget
  bool fonts_up_front = false;
  SvgOpenStats* stats = nullptr;
  // Refuse documents librsvg would read differently (check_renderer_agreement).
  bool renderer_agreement = false;
};

// The XML node limit for a context budget.
std::uint64_t svg_xml_node_limit(std::uint64_t budget);

core::Result<Tree> open_svg_safely(std::span<const std::uint8_t> bytes, const std::filesystem::path& source,
                                   std::uint64_t byte_budget, bool fonts_up_front, const SvgJobCheck& job_check,
                                   SvgOpenStats* stats = nullptr);

// open_svg_safely for documents that librsvg then draws: also refuses what
// librsvg would read differently from the model (check_renderer_agreement).
core::Result<Tree> open_svg_for_renderer(std::span<const std::uint8_t> bytes, const std::filesystem::path& source,
                                         std::uint64_t byte_budget, const SvgJobCheck& job_check);

core::Result<Tree> check_svg_document(const SvgCheckContext& context, std::span<const std::uint8_t> bytes,
                                      std::uint32_t depth_budget, bool nested, ResourceAccount& account);

// The system's fonts, built once per process. A thread that was given the
// built-in font data gets a database of that font alone when the system has
// no fonts, with the serif, sans-serif and monospace families set to "Inter",
// and its built-in-font flag is set (never cleared here).
const core::fonts::FontDatabase& shared_font_database();
// The same rule over a given system database (the shared one above uses the
// process's).
const core::fonts::FontDatabase& font_database_over(const core::fonts::FontDatabase& system);

// Gives the calling thread the built-in font data (the SVG helper's threads).
void give_thread_builtin_font(std::span<const std::uint8_t> font_data);
// Whether the calling thread's texts are set in the built-in font.
bool thread_uses_builtin_font();

}  // namespace quorvanta::vector::svg
