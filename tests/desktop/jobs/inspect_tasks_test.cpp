/*
 * Runs the desktop's file tasks against real files in temporary folders: inspecting dropped files,
 * rereading a selection, loading a crop source, reading metadata, preparing recipes and collecting
 * path facts. Many of these tasks share an input registry that turns paths into ids, so ids
 * returned by one call are fed to the next. Expected refusals are compared by their exact message,
 * since each task words its own. Poisoning a registry makes later tasks on it fail, so a test does
 * that after its other checks.
 */
#include "desktop/jobs/inspect_tasks.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "core/catalog/operation_catalog.h"
#include "core/engine/engine_registry.h"
#include "engines/imagetools/lib.h"
#include "tests/core/engine/test_engine.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::desktop::jobs {
namespace {

namespace fs = std::filesystem;
using quorvanta::testing::TempDir;

void write_png(const fs::path& path, std::uint32_t w = 16, std::uint32_t h = 12) {
  quorvanta::testing::write_image(path, quorvanta::testing::pattern_image(core::PixelLayout::Rgba8, w, h), "png");
}

// The built-in engines plus the image tools engine. The ranked offers are worked out from this
// registry.
core::EngineRegistry image_engines() {
  core::EngineRegistry engines = core::builtin_engine_registry();
  core::register_engine(engines, engines::imagetools::make_image_tools_engine());
  return engines;
}

bool offers_tool(const core::RankedActions& offers, std::string_view id) {
  for (const auto& offer : offers.tools) {
    // An offer may have no representative, so the pointer is tested before its id is read.
    if (offer.representative && offer.representative->id == id) return true;
  }
  return false;
}

TEST(InspectFilesTask, TakesInWhatItCanAndRanksWithTheRegistryFree) {
  TempDir dir;
  write_png(dir / "a.png");
  write_png(dir / "b.png", 20, 10);
  // c.png vanished between the drop and the intake.
  inputs::InputRegistry registry;
  const auto engines = image_engines();
  int probes = 0;
  bool registry_free = true;
  // Wraps the real probe to count its calls and to look at the registry from inside one, the only
  // moment when a held registry would show.
  const ImageProbe probe = [&](const core::IntakeRecord& record) {
    ++probes;
    // Another holder gets the registry at once while files are probed.
    auto other = std::async(std::launch::async, [&] { return registry.records_by_key({}, "x").has_value(); });
    registry_free = registry_free && other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    return inputs::probe_input_transparency(record);
  };
  // An id this registry never gave out, standing first in the existing selection.
  const std::vector<InputId> gone_selection{987654321};
  const auto inspected =
      inspect_files_task({dir / "a.png", dir / "c.png", dir / "b.png"}, gone_selection, registry, engines, probe);
  ASSERT_TRUE(inspected.has_value()) << inspected.error();
  // The three ids are the gone one, then a.png and b.png in drop order. The missing c.png adds no
  // id, only a refusal that names it, and it does not fail the call. The probe runs for the two
  // images alone.
  ASSERT_EQ(inspected->ids.size(), 3u);  // the gone id stays in the selection, unranked
  EXPECT_EQ(inspected->ids.front(), 987654321u);
  ASSERT_EQ(inspected->refusals.size(), 1u);
  EXPECT_NE(inspected->refusals.front().find("c.png"), std::string::npos) << inspected->refusals.front();
  EXPECT_EQ(probes, 2);
  EXPECT_TRUE(registry_free);
  EXPECT_TRUE(offers_tool(inspected->offers, "tool.image.fit"));
  EXPECT_FALSE(inspected->offers.conversions.empty());
  ASSERT_EQ(inspected->image_facts.size(), 2u);
  // Index 2 is b.png, since the gone id takes index 0. Its 20 by 10 size differs from the default
  // of write_png, so facts swapped between files would be noticed.
  const auto& b = inspected->image_facts.at(inspected->ids[2]);
  EXPECT_EQ(b.width, 20u);
  EXPECT_EQ(b.height, 10u);

  // The unknown id 42 does not fail the read; offers are still made for the two registered images.
  const auto selection = read_selection_task({inspected->ids[1], inspected->ids[2], 42}, registry, engines);
  ASSERT_TRUE(selection.has_value());
  EXPECT_FALSE(selection->conversions.empty());
  registry.poison();
  EXPECT_EQ(inspect_files_task({dir / "a.png"}, {}, registry, engines).error(), "Inspect files: registry unavailable");
  EXPECT_EQ(read_selection_task({}, registry, engines).error(), "Read selection: registry unavailable");
  EXPECT_EQ(load_crop_source_task(dir / "a.png", registry, core::new_cancel_flag()).error(),
            "Input registry unavailable");
}

// The selection holds a file once however often it is dropped; a drop of
// a file that changed since refreshes its row with the file as it is now.
TEST(InspectFilesTask, AFileDroppedAgainKeepsItsOneRow) {
  TempDir dir;
  write_png(dir / "a.png");
  write_png(dir / "b.png");
  inputs::InputRegistry registry;
  const auto engines = image_engines();
  // Feeds the previous rows back in as the selection, as repeated drops would. A failed inspection
  // is reported and yields an empty list, so the size checks that follow stop the test.
  auto drop = [&](std::vector<fs::path> paths, const std::vector<InputId>& selection) {
    auto inspected = inspect_files_task(paths, selection, registry, engines);
    EXPECT_TRUE(inspected.has_value()) << inspected.error();
    return inspected.value_or(InspectedFiles{}).ids;
  };
  std::vector<InputId> rows = drop({dir / "a.png"}, {});
  ASSERT_EQ(rows.size(), 1u);
  const InputId a = rows[0];
  for (int i = 0; i < 2; ++i) rows = drop({dir / "a.png"}, rows);
  EXPECT_EQ(rows, std::vector<InputId>{a});
  // One drop holds b.png twice and a.png, which is already selected. Only one row is added, after
  // a, whose place is unchanged.
  rows = drop({dir / "b.png", dir / "a.png", dir / "b.png"}, rows);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], a);
  const InputId b = rows[1];

  // The file is replaced under the same path with another size. The pinned record no longer fits,
  // so the row gets a new id but keeps position 0, and b is untouched.
  fs::remove(dir / "a.png");
  write_png(dir / "a.png", 30, 20);
  rows = drop({dir / "a.png"}, rows);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[0], a);
  EXPECT_EQ(rows[1], b);
  const auto records = registry.records_by_key({rows[0]}, "missing");
  ASSERT_TRUE(records.has_value());
  // The recheck compares the record with the file on disk, so it passes only if the new id pins
  // the replaced file.
  EXPECT_TRUE(core::recheck_pinned_source(records->front()).has_value());
}

TEST(InspectFilesTask, CropSourceIsTakenInOrRefused) {
  TempDir dir;
  write_png(dir / "a.png");
  inputs::InputRegistry registry;
  const auto id = load_crop_source_task(dir / "a.png", registry, core::new_cancel_flag());
  ASSERT_TRUE(id.has_value()) << id.error();
  EXPECT_EQ(registry.records_by_key({*id}, "x")->front().path, dir / "a.png");
  auto cancel = core::new_cancel_flag();
  // Cancel is requested before the call, which makes the outcome certain: the task has to notice
  // the flag although the file is valid.
  core::request_cancel(cancel);
  EXPECT_EQ(load_crop_source_task(dir / "a.png", registry, cancel).error(), "Load crop source canceled");
  EXPECT_FALSE(load_crop_source_task(dir / "gone.png", registry, core::new_cancel_flag()).has_value());
}

// A metadata engine that answers an empty read for the image metadata editor.
class MetadataEngine final : public quorvanta::testing::TestEngine {
 public:
  // Declares just the one metadata operation, so a request for another tool id finds no engine.
  MetadataEngine() : TestEngine("test-metadata", core::EngineDomain::Metadata, {"tool.image.edit_metadata"}) {}
  core::Result<core::MetadataValue> engine_read_metadata(const core::OperationRecord&, const core::IntakeRecord&,
                                                         const core::MetadataBudget&,
                                                         const core::CancelFlag&) const override {
    ++reads;
    // An empty result but not a null pointer; the test checks that the pointer reaches the caller.
    return std::make_shared<const core::MetadataResult>();
  }
  // Mutable because the overridden read is const. It lets the test tell a refusal made before the
  // engine from one made after it.
  mutable int reads = 0;
};

TEST(ReadMetadataTask, ReadsAndNamesTheEditedCopy) {
  TempDir dir;
  quorvanta::testing::write_image(dir / "photo.jpg",
                                  quorvanta::testing::pattern_image(core::PixelLayout::Rgb8, 16, 16), "jpg");
  core::EngineRegistry engines;
  // The test keeps its own shared pointer so that it can look at the count after the engine is
  // registered.
  auto engine = std::make_shared<MetadataEngine>();
  core::register_engine(engines, engine);
  inputs::InputRegistry registry;
  // Given a path, the task takes the file into the registry itself. The id in the returned record
  // then serves as the source for the calls below.
  const auto read = read_metadata_task(PreviewSource{dir / "photo.jpg"}, "tool.image.edit_metadata", engines,
                                       registry, {}, core::new_cancel_flag());
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->output_text, "photo edited.jpg beside the original");
  EXPECT_NE(read->metadata, nullptr);
  EXPECT_EQ(engine->reads, 1);

  const auto id = read->record.id;
  EXPECT_EQ(read_metadata_task(PreviewSource{id}, "tool.image.unknown", engines, registry, {}, core::new_cancel_flag())
                .error(),
            "Metadata editor unavailable");
  EXPECT_EQ(read_metadata_task(PreviewSource{id + 999}, "tool.image.edit_metadata", engines, registry, {},
                               core::new_cancel_flag())
                .error(),
            "Read metadata: input no longer registered");
  auto cancel = core::new_cancel_flag();
  core::request_cancel(cancel);
  EXPECT_EQ(read_metadata_task(PreviewSource{id}, "tool.image.edit_metadata", engines, registry, {}, cancel).error(),
            "Reading metadata canceled");
  // Still 1: the unknown tool, the unregistered id and the canceled call were all turned away
  // before reaching the engine.
  EXPECT_EQ(engine->reads, 1);
  registry.poison();
  EXPECT_EQ(read_metadata_task(PreviewSource{id}, "tool.image.edit_metadata", engines, registry, {},
                               core::new_cancel_flag())
                .error(),
            "Read metadata: input registry unavailable");
}

TEST(OpenRecipeTask, NamesEachPhotoOrStopsAtTheFirstRefusal) {
  TempDir dir;
  write_png(dir / "a.png");
  write_png(dir / "b.png");
  fs::create_directory(dir / "folder");
  inputs::InputRegistry registry;
  // The recipe task expects its paths to be registered already. That is why the folder gets as far
  // as "not a photo", while c.png is refused as not registered.
  ASSERT_TRUE(registry.register_paths({dir / "a.png", dir / "b.png", dir / "folder"}).has_value());
  const auto& fit = *core::find_operation("tool.image.fit");
  core::ParamMap params;
  params.emplace("suffix", core::ParamValue::of_text("square"));
  const auto items = open_recipe_task({dir / "b.png", dir / "a.png"}, fit, params, {}, registry,
                                      core::new_cancel_flag());
  ASSERT_TRUE(items.has_value()) << items.error();
  ASSERT_EQ(items->size(), 2u);
  // Items follow the order of the paths given, b before a. The suffix parameter goes into the
  // name, and the PNG input gets a .jpg output name.
  EXPECT_EQ((*items)[0].output_text, "b square.jpg beside the original");
  EXPECT_EQ((*items)[1].input.path, dir / "a.png");
  // The valid a.png comes first, yet the result is an error with no items: one refused path stops
  // the whole list.
  EXPECT_EQ(open_recipe_task({dir / "a.png", dir / "folder"}, fit, {}, {}, registry, core::new_cancel_flag()).error(),
            "Review recipe '" + (dir / "folder").string() + "': not a photo");
  EXPECT_EQ(open_recipe_task({dir / "c.png"}, fit, {}, {}, registry, core::new_cancel_flag()).error(),
            "Backdrop input no longer registered");
}

TEST(WindowTasks, StatPathsLeavesOutWhatCannotBeRead) {
  TempDir dir;
  const auto file = dir.write("a.txt", "hello");
  fs::create_symlink(dir / "a.txt", dir / "link");
  fs::create_symlink(dir / "missing", dir / "dangling");
  const auto facts = stat_paths_task({file, dir / "dangling", dir.path(), dir / "link", dir / "none"});
  // Links are followed, so the link shows the 5 bytes of "hello", while the dangling link and the
  // missing path are left out. A folder's size depends on the file system, so it is copied from
  // the result, and the size check avoids reading past a short one.
  const std::vector<PathFacts> expected{
      {file, true, 5, false}, {dir.path(), false, facts.size() > 1 ? facts[1].size : 0, true}, {dir / "link", true, 5, false}};
  EXPECT_EQ(facts, expected);
  const auto trash = trash_locations_task({file});
  ASSERT_EQ(trash.size(), 1u);
  EXPECT_EQ(trash.front().first, file);
}

}  // namespace
}  // namespace quorvanta::desktop::jobs
