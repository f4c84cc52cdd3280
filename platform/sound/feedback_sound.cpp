#include "platform/sound/feedback_sound.h"

#include <canberra.h>

#include <mutex>

#include "platform/library/runtime_library.h"

// Every libcanberra function the program calls.
#define QV_CANBERRA_FUNCTIONS(X) \
  X(ca_context_create)           \
  X(ca_context_set_driver)       \
  X(ca_context_change_props)     \
  X(ca_context_open)             \
  X(ca_context_play)             \
  X(ca_context_destroy)          \
  X(ca_strerror)

namespace quorvanta::platform {
namespace {

struct CanberraLibrary {
  QV_CANBERRA_FUNCTIONS(QV_RUNTIME_SLOT)
};

const std::expected<CanberraLibrary, std::string>& canberra() {
  // QV_CANBERRA_SONAME: the soname of the libcanberra the build found.
  static const std::expected<CanberraLibrary, std::string> loaded =
      QV_RUNTIME_LOAD(CanberraLibrary, QV_CANBERRA_SONAME, QV_CANBERRA_FUNCTIONS);
  return loaded;
}

// The process's one context, opened on the sound server on first use; it
// lives until the process ends, as the library does.
struct Player {
  std::mutex mutex;
  ca_context* context = nullptr;
  std::string failure;  // why there is no context
};

Player& player() {
  static Player* p = [] {
    auto* made = new Player;
    const auto& lib = canberra();
    if (!lib) {
      made->failure = lib.error();
      return made;
    }
    ca_context* context = nullptr;
    if (const int rc = lib->ca_context_create(&context); rc != CA_SUCCESS) {
      made->failure = lib->ca_strerror(rc);
      return made;
    }
    // The sound server, not the sound card directly: no server, no sound.
    int rc = lib->ca_context_set_driver(context, "pulse");
    if (rc == CA_SUCCESS) {
      rc = lib->ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Quorvanta", CA_PROP_APPLICATION_ID,
                                        "org.quorvanta.Quorvanta", nullptr);
    }
    if (rc == CA_SUCCESS) rc = lib->ca_context_open(context);
    if (rc != CA_SUCCESS) {
      made->failure = lib->ca_strerror(rc);
      lib->ca_context_destroy(context);
      return made;
    }
    made->context = context;
    return made;
  }();
  return *p;
}

}  // namespace

std::string_view feedback_sound_name(FeedbackCue cue) {
  switch (cue) {
    case FeedbackCue::Tick: return "audio-volume-change";
    case FeedbackCue::Drop: return "message";
    case FeedbackCue::Done: return "complete";
    case FeedbackCue::Failed: return "dialog-error";
  }
  return "message";
}

bool feedback_sound_available() { return player().context != nullptr; }

std::expected<void, std::string> play_feedback_sound(FeedbackCue cue) {
  Player& p = player();
  if (p.context == nullptr) return std::unexpected(p.failure);
  const std::string name(feedback_sound_name(cue));
  std::lock_guard lock(p.mutex);
  const int rc = canberra()->ca_context_play(p.context, 0, CA_PROP_EVENT_ID, name.c_str(), CA_PROP_CANBERRA_CACHE_CONTROL,
                                             "volatile", nullptr);
  if (rc != CA_SUCCESS) return std::unexpected(std::string(canberra()->ca_strerror(rc)));
  return {};
}

}  // namespace quorvanta::platform
