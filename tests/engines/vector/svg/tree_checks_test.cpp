/*
 * Builds small SVG trees by hand or from markup and checks two walks over them: nesting depth
 * against a budget, and an estimate of the bytes a tree holds. The builders hand out geometry,
 * clips and patterns as shared_ptr, because several tests depend on whether two users point at the
 * same object or only at equal ones. Helpers unwrap each result and fall back to a value that the
 * comparing test does not expect. Expected sizes are spelled out as sums, so a changed per-node
 * cost shows up as one wrong term.
 */
#include "engines/vector/svg/tree_checks.h"

#include <gtest/gtest.h>

#include <limits>

#include "model_support.h"

namespace quorvanta::vector::svg {
namespace {

using testing::build_ok;
using testing::svg_text;

Path path_with(std::shared_ptr<const PathGeometry> geometry, std::string id = "") {
  Path p;
  p.id = std::move(id);
  p.geometry = std::move(geometry);
  p.fill = Fill{Color{}, 1, FillRule::NonZero};
  return p;
}

std::shared_ptr<const PathGeometry> triangle() {
  return std::make_shared<const PathGeometry>(
      PathGeometry{{PathVerb::Move, PathVerb::Line, PathVerb::Line, PathVerb::Close}, {{0, 0}, {1, 0}, {1, 1}}});
}

// The clip's content is a root group holding one path and no nested group, so a single clip adds
// no group level of its own. Passing inner chains a second clip onto this one.
std::shared_ptr<const ClipPath> clip_of(std::shared_ptr<const ClipPath> inner = nullptr) {
  auto clip = std::make_shared<ClipPath>();
  auto root = std::make_shared<Group>();
  root->children.push_back(Node{path_with(triangle())});
  clip->root = std::move(root);
  clip->clip_path = std::move(inner);
  return clip;
}

// On failure the error text is recorded and 9999 comes back, a depth that no test here expects, so
// the caller's comparison fails as well instead of reading an empty result.
std::uint32_t depth(const Tree& tree, std::uint32_t budget = 64) {
  const auto d = check_tree_depth(tree, budget, "in.svg", {});
  EXPECT_TRUE(d) << d.error().detail;
  return d.value_or(9999);
}

// The detail names 64 although callers pass budgets of 0 and 1, so the text does not follow the
// budget argument. ASSERT_FALSE returns from this helper alone; the calling test carries on.
void expect_too_deep(const Tree& tree, std::uint32_t budget) {
  const auto d = check_tree_depth(tree, budget, "in.svg", {});
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().kind, core::ErrorKind::LimitsExceeded);
  EXPECT_EQ(d.error().detail, "This SVG exceeds the nesting depth limit of 64");
  EXPECT_EQ(d.error().operation, kVectorOperation);
  EXPECT_EQ(d.error().path, "in.svg");
}

std::uint64_t estimate(const Tree& tree) {
  const auto e = estimate_tree_bytes(tree, {});
  EXPECT_TRUE(e);
  return e.value_or(0);
}

TEST(SvgTreeChecks, RootOfPathsHasDepthZero) {
  Tree tree;
  for (int i = 0; i < 3; ++i) tree.root.children.push_back(Node{path_with(triangle())});
  // The budget is inclusive: depth 0 passes a budget of 0. Paths are leaves and add no level.
  EXPECT_EQ(depth(tree, 0), 0u);
}

TEST(SvgTreeChecks, BudgetZeroRefusesAGroupBelowTheRootAndAClipOfAClip) {
  Tree group_below;
  group_below.root.children.push_back(Node{Group{}});
  expect_too_deep(group_below, 0);
  EXPECT_EQ(depth(group_below, 1), 1u);

  Tree clipped_root;
  clipped_root.root.clip_path = clip_of();
  // The clip's root group counts at the level of the group it clips, so this tree still has depth
  // 0.
  EXPECT_EQ(depth(clipped_root, 0), 0u);

  Tree clip_of_clip;
  // The clip of a clip is what adds a level: the outer clip sits at 0 and the inner one at 1.
  clip_of_clip.root.clip_path = clip_of(clip_of());
  expect_too_deep(clip_of_clip, 0);
  EXPECT_EQ(depth(clip_of_clip, 1), 1u);
}

TEST(SvgTreeChecks, DepthFollowsMasksFiltersPatternsTextsAndEmbeddedTrees) {
  // The mask decides the result. Its content starts at the group's level 1 and its two groups
  // reach 2 and 3, while the pattern's single group ends at 2.
  const Tree tree = build_ok(svg_text(
      "<mask id='m'><g><g><rect width='1' height='1'/></g></g></mask>"
      "<pattern id='p' width='1' height='1'><g><rect width='1' height='1'/></g></pattern>"
      "<g mask='url(#m)'><rect width='1' height='1' fill='url(#p)'/></g>"));
  // The group is level 1; its mask content nests two groups deeper.
  EXPECT_EQ(depth(tree), 3u);

  auto embedded = std::make_shared<Tree>();
  embedded->root.children.push_back(Node{Group{}});
  Group with_image;
  with_image.children.push_back(Node{Image{"", {0, 0, 1, 1}, std::shared_ptr<const Tree>(embedded)}});
  Tree outer;
  outer.root.children.push_back(Node{std::move(with_image)});
  // The embedded root sits at the image's level (1); its group one deeper.
  EXPECT_EQ(depth(outer), 2u);
  // One below the depth just measured, so the embedded tree has to count towards the outer budget.
  expect_too_deep(outer, 1);
}

TEST(SvgTreeChecks, ASharedPatternIsWalkedOncePerLevel) {
  auto pattern = std::make_shared<Pattern>();
  auto root = std::make_shared<Group>();
  root->children.push_back(Node{Group{}});
  pattern->root = root;
  Tree tree;
  for (int i = 0; i < 1000; ++i) {
    Path p = path_with(triangle());
    // Every path points at the same Pattern object; a copy per path would defeat the
    // once-per-level check.
    p.fill->paint = std::shared_ptr<const Pattern>(pattern);
    tree.root.children.push_back(Node{std::move(p)});
  }
  int calls = 0;
  // The walk calls the job check once for each group it takes up, which makes the number of calls
  // a measure of the work done.
  const SvgJobCheck count = [&]() -> core::Result<void> {
    ++calls;
    return {};
  };
  const auto d = check_tree_depth(tree, 64, "in.svg", count);
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, 1u);
  // The root, 1000 visits of the pattern's root (walked once), its group once.
  EXPECT_EQ(calls, 1 + 1000 + 1);
}

TEST(SvgTreeChecks, EmptyTreeEstimate) {
  Tree tree;
  tree.root.id = "root-id";
  // A tree costs 400, a group 240, and an id its length, here 7 characters.
  EXPECT_EQ(estimate(tree), 400u + 240u + 7u);
}

TEST(SvgTreeChecks, APatternUsedByManyPathsIsCountedOnce) {
  auto pattern = std::make_shared<Pattern>();
  pattern->id = "pat";
  auto root = std::make_shared<Group>();
  pattern->root = root;
  // Created once outside the loop: calling triangle() for each path would make 1000 separate
  // geometries, each counted by itself.
  const auto geometry = triangle();
  Tree tree;
  for (int i = 0; i < 1000; ++i) {
    Path p = path_with(geometry);
    p.fill->paint = std::shared_ptr<const Pattern>(pattern);
    tree.root.children.push_back(Node{std::move(p)});
  }
  // Four verbs at 1 byte, three points at 8 bytes and a fixed 64 make 92.
  const std::uint64_t geometry_bytes = 4 + 8 * 3 + 64;
  const std::uint64_t expected = 400 + 240 + 16 * 1000   // root group
                                 + 1000 * 304            // paths
                                 + geometry_bytes        // one shared geometry
                                 + 3 + 328               // the pattern once
                                 + 240;                  // its empty root group
  EXPECT_EQ(estimate(tree), expected);
}

TEST(SvgTreeChecks, ImagesSharingOneBufferCountItOnce) {
  const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>(1000, 7));
  // Same content as the first buffer but a separate allocation, so it shows that sharing is judged
  // by identity and not by comparing bytes.
  const auto other = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>(1000, 7));
  Tree tree;
  tree.root.children.push_back(Node{Image{"a", {0, 0, 1, 1}, ImageBytes(bytes)}});
  tree.root.children.push_back(Node{Image{"bb", {0, 0, 1, 1}, ImageBytes(bytes)}});
  // Each image costs 16 as a child and 480 plus its id length; the 1000 bytes of the shared buffer
  // are added once, for 2635 in total.
  EXPECT_EQ(estimate(tree), 400u + 240 + 2 * 16 + (480 + 1) + (480 + 2) + 1000);
  tree.root.children.push_back(Node{Image{"", {0, 0, 1, 1}, ImageBytes(other)}});
  // The second buffer brings its own 1000 bytes, so the total becomes 4131.
  EXPECT_EQ(estimate(tree), 400u + 240 + 3 * 16 + (480 + 1) + (480 + 2) + 480 + 2000);
}

TEST(SvgTreeChecks, EstimateCountsGradientsStopsDashesAndTextsOnce) {
  // Both rects inherit the group's stroke and use the same gradient, so the dash list and the
  // gradient are each reached twice but may be counted once. Their geometries are equal yet
  // separate, and both count.
  const Tree tree = build_ok(svg_text(
      "<linearGradient id='g'><stop offset='0'/><stop offset='1' stop-color='red'/></linearGradient>"
      "<g stroke='black' stroke-dasharray='1 2'><rect width='1' height='1' fill='url(#g)'/>"
      "<rect width='1' height='1' fill='url(#g)'/></g>"
      "<text x='1' y='2' dx='1 2 3'>ab<tspan>c</tspan></text>"));
  // The root and the group with two children each, two rects with a geometry
  // each, one gradient and its stop list, one dash list, and a text of one
  // chunk with three characters in two spans.
  const std::uint64_t rect_geometry = 5 + 8 * 4 + 64;
  const std::uint64_t expected = 400 + (240 + 16 * 2) + (240 + 16 * 2) + 2 * 304 + 2 * rect_geometry +
                                 (1 + 96 + 2 * 12) + 2 * 4 + (248 + 3 * 4 + 1144 + 3 * 8 + 2 * 120 + 3);
  EXPECT_EQ(estimate(tree), expected);
}

TEST(SvgTreeChecks, EstimateSaturates) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(saturating_add(kMax - 1, 5), kMax);
  EXPECT_EQ(saturating_add(2, 3), 5u);
  // Half the maximum times 3 would wrap around to a smaller number; the product has to stick at
  // the maximum, or a huge tree could look small.
  EXPECT_EQ(saturating_multiply(kMax / 2, 3), kMax);
  // Zero needs its own case because an overflow test that divides by the first factor would divide
  // by zero.
  EXPECT_EQ(saturating_multiply(0, kMax), 0u);
}

TEST(SvgTreeChecks, JobCheckErrorEndsBothWalksUnchanged) {
  const core::Error stop = vector_error(core::ErrorKind::Cancelled, "x.svg", "deadline");
  const SvgJobCheck failing = [&]() -> core::Result<void> { return std::unexpected(stop); };
  // The tree is a lone empty root, so the error also proves that both walks consult the check
  // before they can finish.
  Tree tree;
  const auto d = check_tree_depth(tree, 64, "in.svg", failing);
  ASSERT_FALSE(d);
  // The whole error is compared: its path stays x.svg although the walk was given in.svg, so
  // nothing is rewrapped.
  EXPECT_EQ(d.error(), stop);
  const auto e = estimate_tree_bytes(tree, failing);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), stop);
}

TEST(SvgTreeChecks, DeepTreesNeedNoStack) {
  // 100,000 nested groups: both walks use work lists, not recursion.
  Tree tree;
  // The pointer stays valid while the chain grows, because each children vector receives exactly
  // one element and is not touched again afterwards.
  Group* g = &tree.root;
  for (int i = 0; i < 100'000; ++i) {
    g->children.push_back(Node{Group{}});
    g = &std::get<Group>(g->children.back().item);
  }
  EXPECT_EQ(depth(tree, 200'000), 100'000u);
  // 100,001 groups including the root, and 100,000 child slots, for 25,600,640 in total.
  EXPECT_EQ(estimate(tree), 400u + 100'001u * 240 + 100'000u * 16);
  // Tear the chain down level by level; the default destructor would recurse.
  std::vector<Node> pending;
  pending.swap(tree.root.children);
  while (!pending.empty()) {
    Node n = std::move(pending.back());
    pending.pop_back();
    // The children are moved to the work list before n goes out of scope, so destroying n frees a
    // single level. Paths and other leaves need no such step.
    if (Group* child = std::get_if<Group>(&n.item)) {
      for (Node& c : child->children) pending.push_back(std::move(c));
      child->children.clear();
    }
  }
}

}  // namespace
}  // namespace quorvanta::vector::svg
