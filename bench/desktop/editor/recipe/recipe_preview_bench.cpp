// The recipe editor's framed preview after a photo is dropped, as the editor
// runs it: the photo decoded to the 1,600 px proxy by the load job, made
// into the editor's photo (image handle), and the fill geometry of "Square
// photo" computed for its size. One preview per run; the comparison script
// times whole runs beside vipsthumbnail and the same crop in vips.
//
//   desktop_recipe_preview_bench <image>
#include <cstdio>

#include "bench/desktop/editor/bench_source.h"
#include "core/error/error.h"
#include "core/recipes/recipe.h"
#include "desktop/editor/recipe/recipe_params.h"

int main(int argc, char** argv) {
  using namespace quorvanta;
  namespace recipe = desktop::editor::recipe;
  if (argc != 2) {
    std::fprintf(stderr, "usage: desktop_recipe_preview_bench <image>\n");
    return 2;
  }
  const auto picked = bench::editor_bench_source(argv[1]);
  if (!picked) return 1;
  const core::IntakeRecord& source = *picked;
  const auto photo = desktop::jobs::load_recipe_source_task<std::shared_ptr<const recipe::DecodedPhoto>>(
      source, {}, core::new_cancel_flag(), {}, recipe::recipe_load_preview);
  if (!photo) {
    std::fprintf(stderr, "%s\n", photo.error().c_str());
    return 1;
  }
  desktop::editor::RecipeState editor;
  editor.recipe = (*core::recipe_catalog())->find("square-photo");
  recipe::recipe_fit_params(editor);
  recipe::RecipePhoto entry;
  entry.photo = *photo;
  entry.full_size = (*photo)->full_size;
  editor.photos.push_back(std::move(entry));
  const auto geometry = recipe::recipe_step_output_size(editor, 0);
  if (!geometry) {
    std::fprintf(stderr, "%s\n", geometry.error().c_str());
    return 1;
  }
  std::printf("%u %u crop %.0f %.0f %.0f %.0f\n", (*photo)->image.width, (*photo)->image.height, geometry->crop_x,
              geometry->crop_y, geometry->crop_width, geometry->crop_height);
  return 0;
}
