/*
 * Turns SVG bytes into a render tree, working out the cost of the document before anything is
 * built. check_svg_document does the main work; check_embedded_images calls it again for an SVG
 * held in a data URL, one level deep at most. The resource account links the stages: the preflight
 * totals are charged to it, and the build callbacks leave their first error in it, which is read
 * once the build has returned. Font choice rests on per-thread state, so shared_font_database has
 * to run before thread_uses_builtin_font is asked.
 */
#include "engines/vector/svg/driver.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "core/error/utf8.h"
#include "core/fonts/system.h"
#include "engines/vector/svg/document.h"
#include "engines/vector/svg/font_select.h"
#include "engines/vector/svg/preflight.h"
#include "engines/vector/svg/renderer_agreement.h"
#include "engines/vector/svg/scan.h"
#include "engines/vector/svg/tree_checks.h"

namespace quorvanta::vector::svg {

namespace {

using core::ErrorKind;
using core::fonts::FontDatabase;

// Per thread: a thread that was given no font data keeps the system database even when that has no
// faces.
thread_local std::span<const std::uint8_t> t_builtin_font_data;
thread_local bool t_builtin_font_in_use = false;

// One database serves the whole process. The first thread that needs it supplies the font bytes,
// and later threads get the same object.
std::once_flag g_builtin_once;
std::unique_ptr<FontDatabase> g_builtin_database;

bool is_xml_space(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// SVG when it is not a raster image and says so or looks like markup.
bool looks_like_svg(const DataUrl& url) {
  // The signature outranks the label: PNG bytes labelled image/svg+xml go to the raster check.
  if (match_raster_signature(url.bytes)) return false;
  if (url.media_type == "image/svg+xml") return true;
  const std::string_view text(reinterpret_cast<const char*>(url.bytes.data()), url.bytes.size());
  // Without the SVG label, the bytes must be valid UTF-8 and their first non-blank character must
  // be "<". Empty or blank data is not SVG.
  if (!core::is_valid_utf8(text)) return false;
  std::size_t i = 0;
  while (i < url.bytes.size() && is_xml_space(url.bytes[i])) ++i;
  return i < url.bytes.size() && url.bytes[i] == '<';
}

core::Result<void> run_check(const SvgJobCheck& check) {
  // An empty check counts as success, so callers here need no test of their own.
  if (check) return check();
  return {};
}

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  // The subtraction cannot wrap, so the test is exact: UINT64_MAX - 1 plus 2 gives UINT64_MAX
  // instead of 0.
  return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// The embedded images of a document, checked in document order: the costs
// the second preflight adds per element and the map the builder answers from.
core::Result<void> check_embedded_images(const SvgCheckContext& context, const SvgDocument& document,
                                         std::uint32_t embedded_depth_budget, bool nested,
                                         EmbeddedCostMap& costs, CheckedImageMap& images) {
  std::uint64_t total = 0;
  for (std::uint32_t node = 0; node < document.size(); ++node) {
    if (!document.is_element(node)) continue;
    const std::string_view name = document.node(node).name;
    if (name != "image" && name != "feImage") continue;
    for (const SvgAttribute& attribute : document.attributes_of(node)) {
      // Only the local name is compared, so href and xlink:href both count.
      if (attribute.local_name != "href" || !attribute.value.starts_with("data:")) continue;
      QV_TRY(run_check(context.job_check));
      DataUrl url = QV_TRY(decode_data_url(attribute.value, context.source));
      // A new account for each image: one image is measured against the whole budget by itself,
      // and the sum over all images is tested below.
      ResourceAccount image_account;
      CheckedImage checked;
      if (looks_like_svg(url)) {
        // nested is true only while an embedded SVG is being checked, so the recursion ends here
        // after one level.
        if (nested) {
          return std::unexpected(vector_error(ErrorKind::DecodeFailed, context.source, kNestedSvgImageText));
        }
        // The copy keeps the budget, the job check and the renderer agreement setting. Only stats
        // is cleared, so that builds counts the outer document alone.
        SvgCheckContext inner = context;
        inner.stats = nullptr;
        Tree tree = QV_TRY(check_svg_document(inner, url.bytes, embedded_depth_budget, true, image_account));
        checked.kind = CheckedImageKind::Svg;
        checked.tree = std::make_shared<const Tree>(std::move(tree));
      } else {
        checked = QV_TRY(check_embedded_raster(url.bytes, image_account, context.budget, context.source,
                                               context.job_check));
      }
      ResourceAccount::Totals totals;
      const bool usable = image_account.with_lock([&](ResourceAccount::State& state) { totals = state.totals; });
      if (!usable) return std::unexpected(accounting_failed_error(context.source));
      // Every occurrence adds its cost, even when the same bytes come again: with a budget of 50
      // MB, two uses of a 30 MB image fail at the second.
      total = add_saturating(total, totals.bytes);
      if (total > context.budget) return std::unexpected(repetition_error(context.source));
      costs[node] = EmbeddedCost{totals.instances, totals.bytes, 0, 0, false};
      // Keyed by the decoded bytes, so URLs that spell the same data differently share one entry.
      // The move comes last because the checks above still read url.bytes.
      images.insert_or_assign(std::move(url.bytes), std::move(checked));
    }
  }
  return {};
}

}  // namespace

std::uint64_t svg_xml_node_limit(std::uint64_t budget) {
  // One node per 2048 bytes of budget, up to a million; both branches meet at 2,048,000,000. A
  // budget of 536,870,912 gives 262,144 nodes.
  return budget < 2'048'000'000 ? budget / 2048 : 1'000'000;
}

void give_thread_builtin_font(std::span<const std::uint8_t> font_data) { t_builtin_font_data = font_data; }

bool thread_uses_builtin_font() { return t_builtin_font_in_use; }

const FontDatabase& font_database_over(const FontDatabase& system) {
  if (!system.faces().empty() || t_builtin_font_data.empty()) return system;
  std::call_once(g_builtin_once, [] {
    auto database = std::make_unique<FontDatabase>();
    database->add_static_font_bytes(t_builtin_font_data);
    for (const auto generic : {core::fonts::GenericFamily::Serif, core::fonts::GenericFamily::SansSerif,
                               core::fonts::GenericFamily::Monospace}) {
      database->set_generic_family(generic, "Inter");
    }
    g_builtin_database = std::move(database);
  });
  // Outside call_once because the flag belongs to the thread: a second thread skips the lambda but
  // must still be marked.
  t_builtin_font_in_use = true;
  return *g_builtin_database;
}

const FontDatabase& shared_font_database() { return font_database_over(core::fonts::system_font_database()); }

core::Result<Tree> check_svg_document(const SvgCheckContext& context, std::span<const std::uint8_t> bytes,
                                      std::uint32_t depth_budget, bool nested, ResourceAccount& account) {
  const std::filesystem::path& path = context.source;
  QV_TRY(run_check(context.job_check));
  if (bytes.size() > kSvgInputByteLimit) return std::unexpected(repetition_error(path));
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (const auto fault = core::find_utf8_fault(text)) {
    return std::unexpected(vector_error(ErrorKind::DecodeFailed, path,
                                        std::string(kSvgReadPrefix) + core::utf8_fault_text(*fault)));
  }
  QV_TRY(scan_svg_markup(text, path));
  SvgParseLimits limits;
  limits.node_limit = svg_xml_node_limit(context.budget);
  limits.byte_budget = context.budget;
  const SvgDocument document = QV_TRY(parse_svg_document(text, path, limits));
  if (context.renderer_agreement) QV_TRY(check_renderer_agreement(document, path));

  // The first preflight knows no image costs yet. It is needed early for the depth, which decides
  // how deep embedded images may go.
  const EmbeddedCostMap no_costs;
  const PreflightSummary first =
      QV_TRY(preflight_svg(document, path, context.budget, depth_budget, context.job_check, no_costs));
  // A depth budget of 100 with a first depth of 30 leaves 70 for embedded SVGs. The comparison
  // keeps the unsigned subtraction from wrapping when nothing is left.
  const std::uint32_t embedded_depth_budget = depth_budget > first.depth ? depth_budget - first.depth : 0;
  EmbeddedCostMap costs;
  CheckedImageMap images;
  QV_TRY(check_embedded_images(context, document, embedded_depth_budget, nested, costs, images));
  const PreflightSummary second =
      QV_TRY(preflight_svg(document, path, context.budget, depth_budget, context.job_check, costs));
  QV_TRY(account_resources(account, second.bytes, second.instances, context.budget, path));

  const FontDatabase empty_database;
  // Unless fonts are wanted up front and the document has text, the first build runs on an empty
  // database and the system fonts are not touched.
  bool shared = context.fonts_up_front && first.has_text;
  const FontDatabase* database = shared ? &shared_font_database() : &empty_database;
  bool font_requested = false;
  const auto build = [&]() -> core::Result<Tree> {
    TreeBuildOptions options;
    // Asked inside the build because shared_font_database, called before any shared build, is what
    // sets the thread's flag.
    if (shared && thread_uses_builtin_font()) options.default_font_family = "Inter";
    options.font_database = database;
    options.external_image = refuse_external_image_callback(account, path);
    options.data_image = resolve_embedded_image_callback(account, images, context.job_check, path);
    options.font = [&font_requested, database](const FontRequest& request) -> std::optional<std::uint32_t> {
      font_requested = true;
      return select_svg_font(request, *database);
    };
    options.job_check = context.job_check;
    if (context.stats != nullptr) {
      ++context.stats->builds;
      context.stats->shared_fonts = shared;
    }
    return build_render_tree(document, path, options);
  };
  Tree tree = QV_TRY(build());
  // A font request or text in the tree means the empty database may have shaped the result, so the
  // tree is built again. shared is then true, which rules out a third build.
  if (!shared && (font_requested || tree_contains_text(tree))) {
    // Drops the first tree before the second is built, so the two are not held together.
    tree = Tree{};
    QV_TRY(run_check(context.job_check));
    database = &shared_font_database();
    shared = true;
    tree = QV_TRY(build());
  }

  // The image callbacks can only answer "no image", so a tree may come back although one of them
  // failed. An error from the first build also still counts after a rebuild.
  std::optional<core::Error> recorded;
  const bool usable = account.with_lock([&](ResourceAccount::State& state) { recorded = state.first_error; });
  if (!usable) return std::unexpected(accounting_failed_error(path));
  if (recorded) return std::unexpected(std::move(*recorded));

  QV_TRY(run_check(context.job_check));
  QV_TRY(check_tree_depth(tree, depth_budget, path, context.job_check));
  return tree;
}

namespace {

core::Result<Tree> open_checked(std::span<const std::uint8_t> bytes, const SvgCheckContext& context) {
  ResourceAccount account;
  Tree tree = QV_TRY(check_svg_document(context, bytes, kDocumentDepthBudget, false, account));
  QV_TRY(run_check(context.job_check));
  // Only the outermost tree is measured here; embedded trees were charged while their images were
  // checked.
  const std::uint64_t estimate = QV_TRY(estimate_tree_bytes(tree, context.job_check));
  if (estimate > context.budget) return std::unexpected(repetition_error(context.source));
  return tree;
}

}  // namespace

core::Result<Tree> open_svg_safely(std::span<const std::uint8_t> bytes, const std::filesystem::path& source,
                                   std::uint64_t byte_budget, bool fonts_up_front, const SvgJobCheck& job_check,
                                   SvgOpenStats* stats) {
  return open_checked(bytes, SvgCheckContext{source, job_check, byte_budget >> 1, fonts_up_front, stats});
}

core::Result<Tree> open_svg_for_renderer(std::span<const std::uint8_t> bytes, const std::filesystem::path& source,
                                         std::uint64_t byte_budget, const SvgJobCheck& job_check) {
  SvgCheckContext context{source, job_check, byte_budget >> 1, true, nullptr};
  context.renderer_agreement = true;
  return open_checked(bytes, context);
}

}  // namespace quorvanta::vector::svg
