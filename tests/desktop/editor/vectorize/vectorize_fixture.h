// The vectorize editor's pipeline with fake tasks on a test clock: the
// debounce waits become timers that fire when the clock passes them (with
// the real debounce's answer, "Preview canceled" when their flag was set),
// and the source, trace and render tasks are recorded for the test to
// answer. A host whose seams run these fakes, and a window whose picture
// and preview source are loaded.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "desktop/editor/editor_update.h"
#include "desktop/editor/vectorize/vectorize.h"
#include "desktop/editor/vectorize/vectorize_host.h"
#include "engines/vector/preview/vector_preview.h"
#include "tests/desktop/editor/host_fixture.h"

namespace quorvanta::desktop::editor::vectorize::testing {

using namespace std::chrono_literals;

struct FakePipeline {
  struct Timer {
    std::chrono::milliseconds due;
    std::uint64_t source_generation, trace_generation;
    core::CancelFlag cancel;
  };
  std::chrono::milliseconds now{0};
  std::vector<Timer> timers;
  std::vector<SourceJob> sources;
  std::vector<TraceJob> traces;
  std::vector<std::pair<RenderRequest, core::CancelFlag>> renders;

  VectorizeTasks tasks() {
    VectorizeTasks t;
    t.debounce = [this](std::uint64_t g, std::uint64_t trace, core::CancelFlag cancel) {
      timers.push_back({now + 250ms, g, trace, std::move(cancel)});
      return EditorTask::none();
    };
    t.source = [this](SourceJob job) {
      sources.push_back(std::move(job));
      return EditorTask::none();
    };
    t.trace = [this](TraceJob job) {
      traces.push_back(std::move(job));
      return EditorTask::none();
    };
    t.render = [this](RenderRequest r, core::CancelFlag c) {
      renders.emplace_back(std::move(r), std::move(c));
      return EditorTask::none();
    };
    return t;
  }

  // Moves the clock on; the answers of the waits that ended, in order.
  std::vector<Message> advance(std::chrono::milliseconds by) {
    now += by;
    std::vector<Message> due;
    std::vector<Timer> left;
    for (Timer& t : timers) {
      if (t.due > now) {
        left.push_back(std::move(t));
        continue;
      }
      std::optional<std::string> failure;
      if (t.cancel->load() != core::CancelState::Running) failure = "Preview canceled";
      due.push_back(msg::Vectorize{TraceDue{t.source_generation, t.trace_generation, failure}});
    }
    timers = std::move(left);
    return due;
  }
};

inline SourceHandle fake_source(std::string auto_preset) {
  auto prepared = std::make_shared<engines::vector::PreparedVectorPreview>();
  prepared->width = 4;
  prepared->height = 3;
  prepared->rgba.assign(4 * 3 * 4, 200);
  prepared->auto_preset = std::move(auto_preset);
  return prepared;
}

inline TraceHandle fake_trace(std::uint64_t paths, std::uint64_t colours, std::string svg = "<svg/>") {
  auto trace = std::make_shared<engines::vector::VectorPreviewTrace>();
  trace->paths = paths;
  trace->fill_colours = colours;
  trace->svg = std::move(svg);
  trace->elapsed = std::chrono::milliseconds(12);
  return trace;
}

inline jobs::ImageHandle fake_image(std::uint32_t w, std::uint32_t h, std::uint8_t grey = 0) {
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, grey);
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return *jobs::make_image_handle(std::move(rgba), w, h);
}

class VectorizeHost : public editor::testing::HostTest {
 protected:
  FakePipeline pipeline;
  ui::WindowId window = ui::WindowId::unique();

  void SetUp() override { vectorize_plug_seams(seams, pipeline.tasks()); }

  EditorState& state() { return editors.at(window); }
  VectorizeState& vec() { return *editors.at(window).vectorize; }

  EditorTask send(Message m) { return editor_update(host, window, std::move(m)); }
  EditorTask act(VectorizeMessage m) { return send(Message(msg::Vectorize{std::move(m)})); }

  // A window of `count` inputs with a 400 × 300 picture and a canvas of
  // 800 × 600; with `source`, its preview source loaded (suggesting poster)
  // and the first trace scheduled.
  void open(bool source = true, std::size_t count = 1) {
    std::vector<EditorInput> inputs;
    for (std::size_t i = 0; i < count; ++i) inputs.emplace_back(std::filesystem::path("/photos/logo.png"));
    EditorState s = editor::testing::loaded_state(400, 300, "png", "/photos/logo.png");
    s.inputs = std::move(inputs);
    s.source_name = "logo.png";
    auto picture = std::make_shared<core::PreviewImage>();
    picture->width = 40;
    picture->height = 30;
    picture->rgba.assign(40 * 30 * 4, 255);
    s.preview->picture = picture;
    s.viewport_size = {800, 600};
    s.vectorize = vectorize_state_new();
    s.vectorize->picture_id = jobs::next_image_handle_id();
    editors.insert_or_assign(window, std::move(s));
    if (source) act(SourceLoaded{state().source_generation, fake_source("poster")});
  }

  // Fires the first trace and answers it, so a render is running.
  void trace_once(std::uint64_t paths = 12, std::uint64_t colours = 5) {
    for (Message& m : pipeline.advance(250ms)) send(std::move(m));
    ASSERT_FALSE(pipeline.traces.empty());
    const TraceJob& job = pipeline.traces.back();
    act(TraceDone{job.source_generation, job.trace_generation, fake_trace(paths, colours)});
  }
};

}  // namespace quorvanta::desktop::editor::vectorize::testing
