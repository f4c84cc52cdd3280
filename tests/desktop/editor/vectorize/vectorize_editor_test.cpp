// The vectorize editor's state and preview pipeline, through the host's
// update with fake tasks on a test clock: debounced traces, stale answers,
// parameter edits, presets, one render at a time, the render size limits,
// stage errors, the save parameters and the checks before a window opens.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "core/catalog/operation_catalog.h"
#include "core/params/validate_params.h"
#include "engines/vector/lib/vector_engine.h"
#include "tests/desktop/editor/vectorize/vectorize_fixture.h"

namespace quorvanta::desktop::editor::vectorize::testing {
namespace {

// Sends messages through the host's update and checks the window's state after each one. The fake
// tasks only record their work, so nothing finishes by itself: a test advances the clock, sends on
// the answers it gets back, then answers the recorded trace or render with that job's own
// generation numbers. Several tests call the state functions directly on a fresh VectorizeState,
// and the last fixture opens windows with a real vector engine registered. Numbers are read here
// as double from an Int or a Float parameter; a missing key gives NaN, which equals nothing and so
// fails the comparison.
double number(const core::ParamMap& params, std::string_view key) {
  const core::ParamValue* v = core::params_lookup(params, key);
  if (!v) return NAN;
  if (auto n = v->as_int()) return static_cast<double>(*n);
  if (auto f = v->as_float()) return *f;
  return NAN;
}

using VectorizeEditor = VectorizeHost;

TEST_F(VectorizeEditor, StartsAsAutoStandingForPhoto) {
  const VectorizeState fresh = vectorize_state_new();
  EXPECT_EQ(fresh.preset, "auto");
  EXPECT_EQ(fresh.auto_preset, "photo");
  EXPECT_EQ(fresh.params, vectorize_preset_params("photo"));
  // A new state already counts as tracing, although no source has arrived and no task has been
  // started.
  EXPECT_TRUE(fresh.tracing);
  EXPECT_EQ(fresh.compare_mode, CompareMode::Split);
  EXPECT_FLOAT_EQ(fresh.divider, 0.5f);
}

TEST_F(VectorizeEditor, ALoadedSourceSelectsItsSuggestedPresetAndSchedulesATrace) {
  open();
  // The fake source suggests poster, which replaces the photo a fresh state stands for; the shown
  // preset stays auto.
  EXPECT_EQ(vec().auto_preset, "poster");
  EXPECT_EQ(vec().preset, "auto");
  EXPECT_EQ(vec().params, vectorize_preset_params("poster"));
  EXPECT_EQ(vec().preset_status, "Auto preset");
  // Only the wait exists at this point. The clock has not moved, so no trace may have been
  // requested yet.
  ASSERT_EQ(pipeline.timers.size(), 1u);
  EXPECT_TRUE(pipeline.traces.empty());
}

TEST_F(VectorizeEditor, ABurstOfSliderMovesTracesOnce250msAfterTheLast) {
  open();
  for (int i = 0; i < 5; ++i) {
    // The clock moves before each edit, so the last edit lands at 500 ms and its wait ends at 750
    // ms. The wait from opening, due at 250 ms, ends inside this loop at 300 ms and must not start
    // a trace.
    for (Message& m : pipeline.advance(100ms)) send(std::move(m));
    act(SetParam{"color_precision", 2.0 + i});
  }
  // This brings the clock to 749 ms, one short of the last wait's end; the waits of superseded
  // edits that end on the way must start nothing.
  for (Message& m : pipeline.advance(249ms)) send(std::move(m));
  EXPECT_TRUE(pipeline.traces.empty());
  for (Message& m : pipeline.advance(1ms)) send(std::move(m));
  ASSERT_EQ(pipeline.traces.size(), 1u);
  const TraceJob job = pipeline.traces.front();
  EXPECT_EQ(job.trace_generation, vec().trace_generation);
  // The job carries the parameters of the last edit, 2.0 + 4 = 6, not those of the edit that began
  // the burst.
  EXPECT_EQ(number(job.params, "color_precision"), 6);

  // An earlier generation's answer is dropped; the current one is kept.
  act(TraceDone{job.source_generation, job.trace_generation - 1, fake_trace(99, 9)});
  EXPECT_TRUE(vec().tracing);
  EXPECT_FALSE(vec().trace);
  act(TraceDone{job.source_generation, job.trace_generation, fake_trace(12, 5)});
  EXPECT_FALSE(vec().tracing);
  ASSERT_TRUE(vec().trace);
  EXPECT_EQ(vec().trace->paths, 12u);
  EXPECT_EQ(vec().preset_status, "Trace complete: 12 paths, 5 colors");
  // An accepted trace asks for its render at once, with no second wait.
  EXPECT_EQ(pipeline.renders.size(), 1u);
}

TEST_F(VectorizeEditor, AnAnswerOfTheWindowsPreviousInputIsDropped) {
  open(true, 2);
  for (Message& m : pipeline.advance(250ms)) send(std::move(m));
  ASSERT_EQ(pipeline.traces.size(), 1u);
  const TraceJob old = pipeline.traces.front();
  // Raised by hand, this makes answers for the earlier input stale. The trace generation still
  // matches, so only the source generation can reject the trace answer below.
  ++state().source_generation;
  act(TraceDone{old.source_generation, old.trace_generation, fake_trace(3, 1)});
  EXPECT_FALSE(vec().trace);
  act(SourceLoaded{old.source_generation, fake_source("line_art")});
  // The late source suggested line_art; keeping poster shows that its answer was dropped whole.
  EXPECT_EQ(vec().auto_preset, "poster");
}

struct ParamCase {
  std::string key;
  double value;
  std::optional<double> stored;  // none: nothing changes
};

TEST_F(VectorizeEditor, EditsAreRoundedToTheirStepAndClamped) {
  // Halfway values go up: 4.25 is stored as 4.3 and 44.5 as 45. Values outside the range stop at
  // its end, so 9 becomes 8 and -3 becomes 0. The keys divider and max_iterations are refused even
  // with finite values, and NaN and infinity are refused for keys that do exist.
  const ParamCase cases[] = {
      {"length_threshold", 4.26, 4.3}, {"length_threshold", 4.25, 4.3}, {"color_precision", 9, 8},
      {"layer_difference", -3, 0},     {"corner_threshold", 44.5, 45},  {"divider", 40, std::nullopt},
      {"max_iterations", 5, std::nullopt}, {"filter_speckle", NAN, std::nullopt},
      {"splice_threshold", INFINITY, std::nullopt},
  };
  for (const ParamCase& c : cases) {
    SCOPED_TRACE(c.key + " " + std::to_string(c.value));
    // Each case needs its own state: after one accepted edit the preset would already be custom,
    // and the checks on it would prove nothing.
    VectorizeState s = vectorize_state_new();
    const core::ParamMap before = s.params;
    vectorize_set_param(s, c.key, c.value);
    if (!c.stored) {
      EXPECT_EQ(s.params, before);
      // A refused edit must leave the preset alone too, or the window would claim custom settings
      // with unchanged parameters.
      EXPECT_EQ(s.preset, "auto");
      continue;
    }
    EXPECT_NEAR(number(s.params, c.key), *c.stored, 1e-9);
    const core::ParamValue* v = core::params_lookup(s.params, c.key);
    // Edits arrive as double, but the stored kind must stay the parameter's own: of the keys
    // accepted here, only length_threshold is a Float.
    EXPECT_EQ(v->kind(), c.key == "length_threshold" ? core::ParamKind::Float : core::ParamKind::Int);
    EXPECT_EQ(s.preset, "custom");
  }
}

TEST_F(VectorizeEditor, AnyEditShowsCustomSettingsAndAutoRestoresTheSuggestion) {
  open();
  act(SetParam{"filter_speckle", 30});
  EXPECT_EQ(vec().preset, "custom");
  EXPECT_EQ(vec().preset_status, "Custom settings");
  // Editing a parameter also moves the keyboard focus to its control.
  EXPECT_EQ(state().focused_id, "filter_speckle");

  act(SelectPreset{"photo"});
  EXPECT_EQ(vec().preset_status, "Photo preset");
  act(SetOption{"mode", "polygon"});
  EXPECT_EQ(vec().preset, "custom");
  EXPECT_EQ(vec().preset_status, "Custom settings");
  EXPECT_EQ(*core::params_lookup(vec().params, "mode")->as_any_text(), "polygon");

  act(SelectPreset{"auto"});
  EXPECT_EQ(vec().preset, "auto");
  // Auto goes back to the source's suggestion, poster, and not to photo, which was the last preset
  // picked by name.
  EXPECT_EQ(vec().params, vectorize_preset_params("poster"));
  EXPECT_EQ(vec().preset_status, "Auto preset");

  // Reset is Auto again.
  act(SetParam{"filter_speckle", 30});
  send(msg::Reset{});
  EXPECT_EQ(vec().params, vectorize_preset_params("poster"));
}

TEST_F(VectorizeEditor, EditsWaitForTheSourceAndForTheSave) {
  // Without a source the edits below are ignored, so the preset and the divider keep their
  // starting values.
  open(false);
  act(SetParam{"filter_speckle", 30});
  act(SetDivider{0.2f});
  EXPECT_EQ(vec().preset, "auto");
  EXPECT_FLOAT_EQ(vec().divider, 0.5f);
  // The 0 has to match the window's source generation. Otherwise the answer would be dropped, and
  // the checks below would pass for want of a source instead of because of the save.
  act(SourceLoaded{0, fake_source("photo")});
  state().saving = true;
  act(SelectPreset{"poster"});
  act(ToggleAdvanced{});
  EXPECT_EQ(vec().preset, "auto");
  EXPECT_FALSE(vec().advanced_open);
}

TEST_F(VectorizeEditor, CompareModeDividerAndAdvancedNeverTrace) {
  open();
  // Taken after opening, which has already scheduled a trace; from here on the number must not
  // move.
  const std::uint64_t generation = vec().trace_generation;
  act(SetCompareMode{CompareMode::After});
  // The position is clamped, so 1.7 becomes 1.0. The NaN sent next is ignored and leaves that 1.0
  // in place.
  act(SetDivider{1.7f});
  act(SetDivider{NAN});
  act(ToggleAdvanced{});
  EXPECT_EQ(vec().compare_mode, CompareMode::After);
  EXPECT_FLOAT_EQ(vec().divider, 1.0f);
  EXPECT_TRUE(vec().advanced_open);
  EXPECT_EQ(state().focused_id, "divider");
  EXPECT_EQ(vec().trace_generation, generation);
  // The single timer is the one from opening; the clock has not moved, so another scheduled trace
  // would show up here as a second.
  EXPECT_EQ(pipeline.timers.size(), 1u);
}

TEST_F(VectorizeEditor, ZoomingDuringARenderCancelsItAndTheNewestRequestStartsAfterIt) {
  open();
  trace_once();
  ASSERT_EQ(pipeline.renders.size(), 1u);
  // The pair is copied because the list grows later and may move its elements. The copied flag
  // still refers to the same cancel state, so the cancellation shows through it.
  const auto [first, first_cancel] = pipeline.renders.front();
  EXPECT_TRUE(vec().rendering);

  send(msg::ZoomBy{1.25});
  send(msg::ZoomBy{1.25});
  EXPECT_NE(first_cancel->load(), core::CancelState::Running);
  EXPECT_EQ(pipeline.renders.size(), 1u);  // one render at a time
  ASSERT_TRUE(vec().pending_render);
  // Each zoom takes a new render number, but only one request can wait: number + 1 is overwritten
  // by number + 2 and never starts.
  EXPECT_EQ(vec().pending_render->render_number, first.render_number + 2);

  // A canceled render still has to be answered. Its image is dropped, but the answer frees the
  // single render slot and lets the waiting request start.
  act(RenderDone{first.source_generation, first.trace_generation, first.render_number, fake_image(8, 6)});
  EXPECT_FALSE(vec().rendered_preview);
  ASSERT_EQ(pipeline.renders.size(), 2u);
  const RenderRequest newest = pipeline.renders.back().first;
  EXPECT_EQ(newest.render_number, first.render_number + 2);
  EXPECT_GT(newest.picture_width, first.picture_width);

  const jobs::ImageHandle image = fake_image(800, 600);
  act(RenderDone{newest.source_generation, newest.trace_generation, newest.render_number, image});
  ASSERT_TRUE(vec().rendered_preview);
  EXPECT_EQ(vec().rendered_preview->id, image.id);
  EXPECT_FALSE(vec().rendering);
  EXPECT_FALSE(vec().render_in_flight);
}

TEST_F(VectorizeEditor, ANewTraceCancelsTheRunningRenderAndDropsItsAnswer) {
  open();
  trace_once();
  const auto [render, cancel] = pipeline.renders.front();
  // The edit makes the current trace outdated at once, before its own wait has ended, so the
  // render of that trace is canceled here.
  act(SetParam{"corner_threshold", 90});
  EXPECT_NE(cancel->load(), core::CancelState::Running);
  EXPECT_TRUE(vec().tracing);
  act(RenderDone{render.source_generation, render.trace_generation, render.render_number, fake_image(8, 6)});
  EXPECT_FALSE(vec().rendered_preview);
  // The outdated answer must still end the running render, or the next trace could never be drawn.
  EXPECT_FALSE(vec().render_in_flight);
  EXPECT_EQ(pipeline.renders.size(), 1u);  // the old trace is not drawn again
}

TEST_F(VectorizeEditor, TheRenderIsSizedInPhysicalPixelsAroundThePicture) {
  open();
  trace_once();
  // The render begun by trace_once is never answered in this test, so the new request stays in
  // pending_render, where it can be inspected.
  act(ScaleFactorChanged{2});
  act(ScaleFactorChanged{NAN});
  act(ScaleFactorChanged{-1});
  // NaN and negative factors are ignored, so the 2 set first remains.
  EXPECT_FLOAT_EQ(vec().scale_factor, 2);
  const RenderRequest& r = *vec().pending_render;
  EXPECT_EQ(r.width, 1600u);
  EXPECT_EQ(r.height, 1200u);
  // The fit of 400 × 300 into 800 × 600 with a 48 px margin: zoom 1.84.
  EXPECT_NEAR(r.picture_width, 400 * 1.84 * 2, 0.01);
  // The fitted picture is 736 wide and leaves 64 of the 800, so 32 on each side; at scale factor 2
  // that makes x 64.
  EXPECT_NEAR(r.x, (800 - 400 * 1.84) / 2 * 2, 0.01);
}

TEST_F(VectorizeEditor, ACanvasBeyondTheRenderLimitsRendersAtTheLargestSizeWithinThem) {
  open();
  trace_once();
  send(msg::ViewportResized{{9000, 5000}});
  ASSERT_TRUE(vec().pending_render);
  const RenderRequest& r = *vec().pending_render;
  EXPECT_LE(r.width, kRenderMaxSide);
  EXPECT_LE(r.height, kRenderMaxSide);
  // Widened to 64 bits before multiplying, so that the product of two 32-bit sides cannot wrap
  // round and pass by accident.
  EXPECT_LE(std::uint64_t{r.width} * r.height, kRenderMaxPixels);
  // The lower bound rules out a needlessly small render: at this canvas size the pixel count is
  // the limit that decides, and at least 99% of it is used.
  EXPECT_GT(std::uint64_t{r.width} * r.height, kRenderMaxPixels * 99 / 100);
  EXPECT_NEAR(static_cast<double>(r.width) / r.height, 9000.0 / 5000.0, 0.01);
  // The picture keeps its place relative to the target.
  const ViewTransform fit = canvas_fit_zoom(400, 300, 9000, 5000);
  // Shares of the target are compared rather than pixels, since the target is smaller than the
  // canvas; the tolerance leaves room for whole-pixel sides.
  EXPECT_NEAR(r.x / r.width, fit.offset_x / 9000, 1e-3);
  EXPECT_NEAR(r.picture_height / r.height, 300 * fit.scale / 5000, 1e-3);
  // Reaching the limit is not a failure, so no panel text may appear.
  EXPECT_FALSE(state().status_text);
}

TEST_F(VectorizeEditor, StageErrorsShowTheFailurePanelUntilTheStageSucceeds) {
  open();
  trace_once();
  const RenderRequest r = pipeline.renders.front().first;
  act(RenderDone{r.source_generation, r.trace_generation, r.render_number,
                 std::unexpected(std::string("The preview could not be drawn."))});
  EXPECT_EQ(state().status_text, "The preview could not be drawn.");
  ASSERT_TRUE(vec().stage_error);
  EXPECT_EQ(vec().stage_error->first, 1);

  // The failed answer has freed the render slot, so this zoom starts a render at once and the last
  // recorded request is the new one.
  send(msg::ZoomBy{1.25});
  const RenderRequest next = pipeline.renders.back().first;
  act(RenderDone{next.source_generation, next.trace_generation, next.render_number, fake_image(4, 4)});
  // A successful render clears both the panel's text and the recorded stage error.
  EXPECT_FALSE(state().status_text);
  EXPECT_FALSE(vec().stage_error);

  // A trace failure says so in the inspector too.
  act(SetParam{"path_precision", 3});
  for (Message& m : pipeline.advance(250ms)) send(std::move(m));
  const TraceJob job = pipeline.traces.back();
  act(TraceDone{job.source_generation, job.trace_generation, std::unexpected(std::string("Tracing stopped."))});
  EXPECT_EQ(vec().preset_status, "Preview failed");
  EXPECT_EQ(state().status_text, "Tracing stopped.");
}

TEST_F(VectorizeEditor, ThePreviewLoadStartsTheSourceAndItsFailureIsAStageError) {
  open(false);
  // Removes the preview that the fixture put in place, so the window is still waiting when the
  // failure arrives.
  state().preview.reset();
  auto loaded = std::make_shared<PreviewLoadResult>(std::unexpected(jobs::PreviewLoadFailure{
      core::error_new(core::ErrorKind::UnsupportedInput, "load preview", "/photos/logo.png", "bad"), std::nullopt}));
  send(msg::PreviewLoaded{Shared<PreviewLoadResult>{loaded}, 0});
  ASSERT_TRUE(state().status_text);
  ASSERT_TRUE(vec().stage_error);
  EXPECT_EQ(vec().stage_error->second, *state().status_text);
  // With no loaded picture there is nothing to prepare, so no source task may start.
  EXPECT_TRUE(pipeline.sources.empty());
}

TEST_F(VectorizeEditor, TheSaveParametersPassTheOperationsCheck) {
  const core::OperationRecord* row = core::find_operation("tool.image.vectorize");
  ASSERT_NE(row, nullptr);
  for (std::string_view preset : {"photo", "poster", "line_art", "pixel_art"}) {
    VectorizeState s = vectorize_state_new();
    s.auto_preset = std::string(preset);
    // Selecting auto copies in the parameters of auto_preset, so the loop covers the four named
    // presets by way of the suggestion.
    vectorize_select_preset(s, "auto");
    EXPECT_TRUE(core::validate_tool_params(row->id, row->params, vectorize_save_params(s))) << preset;
  }
  VectorizeState s = vectorize_state_new();
  // 9.94 lies between two steps of 0.1 and is saved as 9.9; left unrounded it would miss the
  // tolerance below.
  vectorize_set_param(s, "length_threshold", 9.94);
  vectorize_set_param(s, "color_precision", 0);
  vectorize_set_option(s, "hierarchical", "cutout");
  const auto checked = core::validate_tool_params(row->id, row->params, vectorize_save_params(s));
  ASSERT_TRUE(checked) << core::error_text(checked.error());
  EXPECT_NEAR(number(*checked, "length_threshold"), 9.9, 1e-9);
}

TEST(VectorizeTasks, TheRealWaitAnswersTraceDueOrItsCancellation) {
  const VectorizeTasks tasks = vectorize_engine_tasks();
  for (const bool cancel : {false, true}) {
    const core::CancelFlag flag = core::new_cancel_flag();
    // The flag is set before the work runs, so the wait finds the cancellation already there.
    if (cancel) core::request_cancel(flag);
    const EditorTask task = tasks.debounce(3, 7, flag);
    const auto* perform = task.find<ui::Action<Message>::Perform>();
    ASSERT_NE(perform, nullptr);
    // The work is called directly on the test's thread, so this line returns only when the real
    // wait has answered.
    const Message answer = perform->work();
    const auto& due = std::get<TraceDue>(std::get<msg::Vectorize>(answer.value).message);
    EXPECT_EQ(due.source_generation, 3u);
    EXPECT_EQ(due.trace_generation, 7u);
    // A canceled wait still answers, with both generations and a failure text. The fake clock
    // gives the same text.
    EXPECT_EQ(due.failure, cancel ? std::optional<std::string>("Preview canceled") : std::nullopt);
  }
}

// Builds on the plain host fixture, without the fake pipeline, because these tests end at the
// decision whether a window opens.
class VectorizeOpen : public editor::testing::HostTest {
 protected:
  void SetUp() override {
    core::EngineRegistry registry = core::empty_engine_registry();
    registry.entries.push_back(std::make_shared<const core::EngineEntry>(
        core::EngineEntry{engines::vector::describe_vector_engine(), engines::vector::make_vector_engine()}));
    // The registry is filled first and then shared as const, so entries have to be added before
    // this line.
    engines = std::make_shared<const core::EngineRegistry>(std::move(registry));
    host.engines = engines;
  }
  std::filesystem::path png() {
    // A 1 × 1 PNG.
    static const unsigned char bytes[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
        0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF,
        0xA5, 0x9A, 0xF5, 0x34, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    // The length is passed explicitly because the data contains zero bytes; a string made from the
    // pointer alone would end at the first of them.
    return write_file("logo.png", std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
  }
};

TEST_F(VectorizeOpen, ASupportedPictureOpensTheWindow) {
  auto opened = vectorize_open(host, {png()}, {}, std::nullopt);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(only_state().vectorize);
}

TEST_F(VectorizeOpen, AnUnsupportedInputAloneOrAmongOthersOpensNothing) {
  const std::filesystem::path text = write_file("notes.txt", "plain words\n");
  const std::filesystem::path svg = write_file("shape.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  // The unsupported input stands alone, last and first, so neither a supported neighbour nor its
  // position may let a window open.
  const std::vector<std::vector<EditorInput>> cases = {{text}, {png(), text}, {svg, png()}};
  for (const auto& inputs : cases) {
    auto opened = vectorize_open(host, inputs, {}, std::nullopt);
    ASSERT_FALSE(opened);
    EXPECT_FALSE(opened.error().empty());
    EXPECT_TRUE(editors.empty());
  }
  // A number in place of a path names a registered input; 999 was never registered here, which has
  // its own error.
  EXPECT_EQ(vectorize_open(host, {std::uint64_t{999}}, {}, std::nullopt).error(), kInputNotRegistered);
  // The picture itself is acceptable, so with an empty registry only the missing engine can be the
  // reason for refusal.
  host.engines = std::make_shared<const core::EngineRegistry>(core::empty_engine_registry());
  EXPECT_EQ(vectorize_open(host, {png()}, {}, std::nullopt).error(), kVectorEngineUnavailable);
  EXPECT_TRUE(editors.empty());
}

}  // namespace
}  // namespace quorvanta::desktop::editor::vectorize::testing
