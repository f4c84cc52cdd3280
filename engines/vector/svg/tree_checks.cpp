/*
 * Measures a parsed tree in two ways: how deeply its groups nest, and roughly how many bytes it
 * takes. Both walks keep their own list of pending groups instead of recursing, so deep nesting
 * does not use up the call stack, and both run the job check for each group they take off it. They
 * also follow groups held by clip paths, masks, filters, patterns, nested images and laid-out
 * text. They treat shared groups differently: the depth walk expands one again when it is reached
 * at a deeper level, while the byte estimate counts it once.
 */
#include "engines/vector/svg/tree_checks.h"

#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quorvanta::vector::svg {

namespace {

core::Result<void> call(const SvgJobCheck& job_check) {
  if (job_check) return job_check();
  return {};
}

// Sums stick at the largest 64-bit value instead of wrapping, so a huge tree cannot end up with a
// small estimate.
void add(std::uint64_t& sum, std::uint64_t amount) { sum = saturating_add(sum, amount); }

std::uint64_t times(std::uint64_t count, std::uint64_t size) { return saturating_multiply(count, size); }

// Pass one of the two and null for the other: without a stroke, fill is dereferenced. Returns null
// for paint that is not a pattern.
const Group* pattern_root(const Stroke* stroke, const Fill* fill) {
  const PaintServer* paint = stroke != nullptr ? &stroke->paint : &fill->paint;
  if (const auto* p = std::get_if<std::shared_ptr<const Pattern>>(paint)) return (*p)->root.get();
  return nullptr;
}

std::uint64_t utf8_characters(std::string_view text) {
  std::uint64_t n = 0;
  for (const char c : text) {
    // Bytes of the form 10xxxxxx continue a character and are skipped, so "aé", three bytes long,
    // counts as 2.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Compares against the room left before adding, since the sum itself could wrap: with a one
  // below the maximum, b = 2 gives the maximum.
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b) {
  // The test for zero also keeps the division from dividing by zero.
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

// Returns the deepest level reached, the root being level 0, or the nesting error as soon as a
// group lies beyond the budget.
core::Result<std::uint32_t> check_tree_depth(const Tree& tree, std::uint32_t depth_budget,
                                             const std::filesystem::path& path,
                                             const SvgJobCheck& job_check) {
  std::vector<std::pair<const Group*, std::uint32_t>> stack{{&tree.root, 0}};
  // The deepest level at which each group has been expanded so far.
  std::unordered_map<const Group*, std::uint32_t> walked;
  std::uint32_t greatest = 0;
  while (!stack.empty()) {
    const auto [group, level] = stack.back();
    stack.pop_back();
    QV_TRY(call(job_check));
    // A level equal to the budget still passes.
    if (level > depth_budget) return std::unexpected(nesting_depth_error(path));
    greatest = std::max(greatest, level);
    const auto [it, fresh] = walked.try_emplace(group, level);
    if (!fresh) {
      // A group seen at level 2 and later at 5 is expanded again, since its child groups now lie
      // at 6 instead of 3. Reached at the same or a shallower level, it can add nothing new.
      if (it->second >= level) continue;
      it->second = level;
    }
    std::uint32_t chain = level;
    // Each further link of a clip chain counts one level deeper: for a group at level 3, its
    // clip's content is at 3 and the content of that clip's own clip at 4.
    for (const ClipPath* c = group->clip_path.get(); c != nullptr; c = c->clip_path.get(), ++chain) {
      if (c->root) stack.emplace_back(c->root.get(), chain);
    }
    // Masks start again from the group's level; the length of the clip chain does not add to
    // theirs.
    chain = level;
    for (const Mask* m = group->mask.get(); m != nullptr; m = m->mask.get(), ++chain) {
      if (m->root) stack.emplace_back(m->root.get(), chain);
    }
    for (const auto& filter : group->filters) {
      for (const FilterPrimitive& p : filter->primitives) {
        if (p.subtree) stack.emplace_back(p.subtree.get(), level);
      }
    }
    for (const Node& child : group->children) {
      if (const auto* g = std::get_if<Group>(&child.item)) {
        stack.emplace_back(g, level + 1);
      } else if (const auto* text = std::get_if<Text>(&child.item)) {
        // Laid-out text counts like a child group; before layout there is nothing to follow.
        if (text->flattened) stack.emplace_back(text->flattened.get(), level + 1);
      } else if (const auto* image = std::get_if<Image>(&child.item)) {
        if (const auto* t = std::get_if<std::shared_ptr<const Tree>>(&image->content); t && *t) {
          // A nested image's root takes the level of the group that holds the image, so only the
          // groups inside it go deeper.
          stack.emplace_back(&(*t)->root, level);
        }
      } else if (const auto* p = std::get_if<Path>(&child.item)) {
        if (p->fill) {
          if (const Group* root = pattern_root(nullptr, &*p->fill)) stack.emplace_back(root, level);
        }
        if (p->stroke) {
          if (const Group* root = pattern_root(&*p->stroke, nullptr)) stack.emplace_back(root, level);
        }
      }
    }
  }
  return greatest;
}

// The amounts are the record sizes of a renderer's tree that this check was
// first calibrated on; our records differ in layout but not in what grows
// with the input, and the estimate stays within the same budget.
core::Result<std::uint64_t> estimate_tree_bytes(const Tree& tree, const SvgJobCheck& job_check) {
  std::uint64_t sum = 400;
  std::vector<const Group*> work{&tree.root};
  // One set of addresses serves every kind of shared object. An object and its first member can
  // have the same address, so keying both would leave one of them uncounted.
  std::unordered_set<const void*> counted;
  const auto join = [&](const Group* g) {
    if (g != nullptr) work.push_back(g);
  };
  // True only the first time a non-null address is seen, which also lets callers dereference the
  // pointer right after it.
  const auto once = [&](const void* item) { return item != nullptr && counted.insert(item).second; };
  const auto paint_cost = [&](const PaintServer& paint) {
    if (const auto* l = std::get_if<std::shared_ptr<const LinearGradient>>(&paint)) {
      if (!once(l->get())) return;
      add(sum, (*l)->id.size() + 96);
      // Stops have a key of their own because gradients can share a list: two gradients using the
      // same 5 stops add 60 bytes for them once, not twice.
      if (once((*l)->stops.get())) add(sum, times((*l)->stops->size(), 12));
    } else if (const auto* r = std::get_if<std::shared_ptr<const RadialGradient>>(&paint)) {
      if (!once(r->get())) return;
      add(sum, (*r)->id.size() + 104);
      if (once((*r)->stops.get())) add(sum, times((*r)->stops->size(), 12));
    } else if (const auto* p = std::get_if<std::shared_ptr<const Pattern>>(&paint)) {
      if (!once(p->get())) return;
      add(sum, (*p)->id.size() + 328);
      join((*p)->root.get());
    }
  };
  const auto fill_and_stroke = [&](const std::optional<Fill>& fill, const std::optional<Stroke>& stroke) {
    if (fill) paint_cost(fill->paint);
    if (stroke) paint_cost(stroke->paint);
  };
  while (!work.empty()) {
    const Group* group = work.back();
    work.pop_back();
    QV_TRY(call(job_check));
    // Groups may be queued several times, since join does not look for duplicates; the repeats are
    // dropped here.
    if (!once(group)) continue;
    add(sum, 240 + group->id.size());
    add(sum, times(group->children.size(), 16));
    for (const auto& filter : group->filters) {
      add(sum, 64);
      add(sum, times(filter->primitives.size(), 288));
      for (const FilterPrimitive& p : filter->primitives) {
        join(p.subtree.get());
        if (p.image && once(p.image.get())) add(sum, p.image->size());
      }
    }
    for (const ClipPath* c = group->clip_path.get(); c != nullptr; c = c->clip_path.get()) join(c->root.get());
    for (const Mask* m = group->mask.get(); m != nullptr; m = m->mask.get()) join(m->root.get());
    for (const Node& child : group->children) {
      if (const auto* g = std::get_if<Group>(&child.item)) {
        join(g);
      } else if (const auto* p = std::get_if<Path>(&child.item)) {
        add(sum, 304 + p->id.size());
        // Paths can share one geometry, so the path record is added per path but the outline once:
        // 5 verbs and 4 points add 5 + 32 + 64 = 101.
        if (p->geometry && once(p->geometry.get())) {
          add(sum, p->geometry->verbs.size());
          add(sum, times(p->geometry->points.size(), 8));
          add(sum, 64);
        }
        fill_and_stroke(p->fill, p->stroke);
        if (p->stroke && p->stroke->dashes && once(p->stroke->dashes.get())) {
          add(sum, times(p->stroke->dashes->size(), 4));
        }
      } else if (const auto* image = std::get_if<Image>(&child.item)) {
        add(sum, 480 + image->id.size());
        // Encoded bytes are counted once however many images show them. Other content has to be a
        // tree, as std::get throws on anything else; a null tree adds nothing.
        if (const auto* bytes = std::get_if<ImageBytes>(&image->content)) {
          if (*bytes && once(bytes->get())) add(sum, (*bytes)->size());
        } else if (const auto& t = std::get<std::shared_ptr<const Tree>>(image->content)) {
          join(&t->root);
        }
      } else if (const auto* text = std::get_if<Text>(&child.item)) {
        add(sum, 248 + text->id.size());
        add(sum, times(text->dx.size() + text->dy.size() + text->rotate.size(), 4));
        add(sum, times(text->chunks.size(), 1144));
        for (const TextChunk& chunk : text->chunks) {
          // Charged per character rather than per byte, unlike the span text below: "aé" adds 16
          // here.
          add(sum, times(utf8_characters(chunk.text), 8));
          if (chunk.path && once(chunk.path.get())) {  // a textPath's path
            add(sum, chunk.path->verbs.size());
            add(sum, times(chunk.path->points.size(), 8));
          }
          add(sum, times(chunk.spans.size(), 120));
          for (const TextSpan& span : chunk.spans) {
            add(sum, span.text.size());
            fill_and_stroke(span.fill, span.stroke);
          }
        }
        // Glyph runs exist once the text is laid out; fonts are charged by the
        // layout that loads them.
        add(sum, times(text->runs.size(), 832));
        for (const GlyphRun& run : text->runs) {
          add(sum, times(run.glyphs.size(), 24));
          add(sum, run.text.size());
        }
        // Queues the glyph outlines as an ordinary group, so their paths are charged like others;
        // join ignores the null of text not yet laid out.
        join(text->flattened.get());
      }
    }
  }
  return sum;
}

}  // namespace quorvanta::vector::svg
