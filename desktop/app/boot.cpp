/*
 * Runs the process from engine start-up through the interface loop to shutdown. The engines are
 * built on a side thread while the main thread checks the display and fills caches; after the join
 * come the worker pool, QApplication and the runtime, in that order. app_boot turns a BootContext
 * into the App and its first tasks, which the runtime then runs. Job events, theme changes and
 * quit signals reach the application as messages through copies of one sender. After the loop the
 * pool, the forwarder thread and the task runner are ended in a fixed order.
 */
#include "desktop/app/boot.h"

#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fontconfig/fontconfig.h>

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QUrl>

#include <atomic>
#include <cstdio>
#include <exception>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include "assets/fonts/fonts.h"
#include "core/recipes/recipe.h"
#include "desktop/app/display_check.h"
#include "desktop/app/pool_adapter.h"
#include "desktop/app/portal_color_scheme.h"
#include "desktop/app/quit_signals.h"
#include "desktop/app/settings_window.h"
#include "desktop/app/subscriptions.h"
#include "desktop/app/view.h"
#include "desktop/background/task_runner.h"
#include "desktop/persist/settings_load.h"
#include "desktop/settings/autostart_login_item.h"
#include "desktop/ui/host_window.h"
#include "desktop/ui/runtime.h"
#include "platform/sound/feedback_sound.h"
#include "platform/x11/compositor.h"

extern char** environ;

namespace quorvanta::desktop::app {
namespace {

// Follows the kernel's link to the running binary. When the link can't be read, the answer is
// empty and engine_startup_options leaves both sibling paths unset.
std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return path;
}

// Opens a path or address with xdg-open; the error text on failure.
std::optional<std::string> xdg_open(std::string target) {
  pid_t pid = 0;
  char program[] = "xdg-open";
  char* argv[] = {program, target.data(), nullptr};
  // The target is passed as one argument with no shell in between, so spaces and quotes in it need
  // no escaping. posix_spawnp returns its error number directly, hence the comparison with 0.
  if (::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) {
    return std::string("Couldn’t open “") + target + "”.";
  }
  int status = 0;
  // Blocks until xdg-open exits, which also reaps the child. A signal can interrupt the wait, so
  // EINTR repeats it.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::string("Couldn’t open “") + target + "”.";
  return std::nullopt;
}

// Judges by the window background: black has lightness 0.0 and gives 2 (dark), white has 1.0 and
// gives 1 (light). Exactly 0.5 counts as light.
std::uint8_t palette_color_scheme() {
  const QColor window = QGuiApplication::palette().color(QPalette::Window);
  return window.lightnessF() < 0.5 ? 2 : 1;
}

// The engine registry, built on its own named thread ("quorvanta-engine-probes"):
// FFmpeg is located and probed and PDFium loaded during the build. Start-up
// waits for it before anything that uses the engines; the thread is joined
// on every way out.
struct EngineSet {
  core::EngineRegistry registry;
};

// Holds the task, its result and the thread together. The thread works through a pointer to
// `build`, so the object must stay at one address: it lives on the heap and can't be copied. The
// destructor joins before the members go, because destroying a joinable std::thread ends the
// process.
struct EngineProbe {
  std::packaged_task<EngineSet()> build;
  std::future<EngineSet> result;
  std::thread thread;

  EngineProbe() = default;
  EngineProbe(const EngineProbe&) = delete;
  EngineProbe& operator=(const EngineProbe&) = delete;
  ~EngineProbe() {
    if (thread.joinable()) thread.join();
  }
};

// Returns while the build is still running. The future is taken before the thread starts, and a
// thread that can't be created becomes an error text instead of an exception.
std::expected<std::unique_ptr<EngineProbe>, std::string> start_engine_probe(EngineStartupOptions options) {
  auto probe = std::make_unique<EngineProbe>();
  probe->build = std::packaged_task<EngineSet()>(
      [options = std::move(options)] { return EngineSet{build_desktop_registry(options)}; });
  probe->result = probe->build.get_future();
  try {
    probe->thread = std::thread([build = &probe->build] {
      ::pthread_setname_np(::pthread_self(), "quorvanta-engin");  // kernel keeps 15 bytes
      (*build)();
    });
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.code().message()));
  }
  return probe;
}

// Call once per probe: a second join would throw, and the future gives its value only once. An
// exception thrown during the build is kept by the packaged task, rethrown by get() and turned
// into the fixed text here.
std::expected<EngineSet, std::string> join_engine_probe(EngineProbe& probe) {
  probe.thread.join();
  try {
    return probe.result.get();
  } catch (...) {
    return std::unexpected(std::string("Engine startup worker stopped"));
  }
}

}  // namespace

namespace {

class PaletteWatcher final : public QObject {
 public:
  PaletteWatcher(ui::Sender<Message> sender, std::function<std::uint8_t()> query)
      : sender_(std::move(sender)), query_(std::move(query)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    // A filter on the application object sees the events of other objects too, so the receiver is
    // compared as well as the type; otherwise one palette change could send several messages.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && query_) {
      sender_.send(msg::SystemThemeChanged{query_()});
    }
    // False lets the event continue to its receiver; the watcher only listens.
    return false;
  }

 private:
  ui::Sender<Message> sender_;
  std::function<std::uint8_t()> query_;
};

}  // namespace

// Needs a living QApplication, since the filter is installed on qApp. Qt drops the filter when the
// watcher is destroyed, so the caller must keep the returned object.
std::unique_ptr<QObject> watch_system_palette(ui::Sender<Message> sender, std::function<std::uint8_t()> query) {
  auto watcher = std::make_unique<PaletteWatcher>(std::move(sender), std::move(query));
  qApp->installEventFilter(watcher.get());
  return watcher;
}

void install_compositing_probe() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  ui::set_compositing_probe([] {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // Without the native X11 interface there is nothing to ask, so a compositor is assumed and
    // windows keep their transparency.
    if (x11 == nullptr) return true;
    return platform::x11_compositing_manager_running(x11->connection(), platform::x11_display_screen());
  });
}

void register_embedded_fonts() {
  for (const assets::FontFace face : assets::kEmbeddedFonts) {
    const auto bytes = assets::font_bytes(face);
    // fromRawData wraps the bytes without copying them, so the data behind font_bytes must stay
    // valid for as long as Qt uses the font.
    QFontDatabase::addApplicationFontFromData(
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                static_cast<qsizetype>(bytes.size())));
  }
  // Set after the registration above, so that the family name can resolve to an embedded face even
  // where the desktop has no such font installed.
  QFont font("Inter");
  font.setPixelSize(14);
  font.setWeight(QFont::Normal);
  font.setStyleStrategy(QFont::PreferAntialias);
  QApplication::setFont(font);
}

// Only composes paths and doesn't check that the files exist: /opt/app/bin/tool gives
// /opt/app/bin/ffmpeg and /opt/app/bin/libpdfium.so. The CPU-only flag keeps its default here;
// desktop_main fills it in from the settings file.
EngineStartupOptions engine_startup_options(const std::optional<std::filesystem::path>& executable,
                                            const std::function<const char*(const char*)>& getenv) {
  EngineStartupOptions options;
  if (executable && executable->has_parent_path()) {
    options.ffmpeg_candidate = executable->parent_path() / "ffmpeg";
    options.pdfium_library = executable->parent_path() / "libpdfium.so";
  }
  options.ocr = engines::registry::ocr_backend_config_from_env(getenv);
  return options;
}

namespace {

// The settings file's background-removal flag; false when it cannot be read.
bool settings_cpu_only(const std::optional<std::filesystem::path>& path) {
  if (!path) return false;
  const auto bytes = persist::read_settings_bytes(*path, persist::kSettingsReadLimit);
  if (!bytes) return false;
  // With exceptions turned off, malformed JSON yields a discarded value, which the object test
  // below rejects.
  const nlohmann::json root = nlohmann::json::parse(*bytes, nullptr, false);
  if (!root.is_object()) return false;
  // Only this field: the whole record would load the recipe catalog before
  // the engines could start.
  const auto flag = root.find("background_removal_cpu_only");
  // The type is tested before get<bool>(), which throws on other types. A string "true" or a
  // number 1 therefore counts as false.
  return flag != root.end() && flag->is_boolean() && flag->get<bool>();
}

}  // namespace

ui::Program<App, Message> app_program() {
  ui::Program<App, Message> p;
  p.update = app_update_message;
  p.settle = app_settle;
  p.view = app_view;
  p.title = app_window_title;
  p.theme = app_window_theme;
  p.secondary = app_window_secondary;
  p.subscriptions = app_subscription;
  p.on_event = app_filter_runtime_event;
  return p;
}

// The window is created hidden and doesn't take the focus when shown. Override-redirect keeps the
// window manager from placing or decorating it, so position and stacking are left to the program.
ui::WindowSettings wheel_window_settings() {
  ui::WindowSettings s;
  s.width = 436;
  s.height = 520;
  s.always_on_top = true;
  s.decorations = false;
  s.transparent = true;
  s.resizable = false;
  s.visible = false;
  s.override_redirect = true;
  s.focus_on_show = false;
  return s;
}

// With cwd /home/u, the arguments -v, a.txt, --, -b give /home/u/a.txt and /home/u/-b: -v is
// dropped as an option, while -b follows the separator. A second "--" would be taken as a file
// name.
std::vector<std::filesystem::path> launch_files(const std::vector<std::string>& arguments,
                                                const std::filesystem::path& cwd) {
  std::vector<std::filesystem::path> files;
  bool options_end = false;
  for (const std::string& argument : arguments) {
    // Must come before the front() call below, which is undefined on an empty string.
    if (argument.empty()) continue;
    if (!options_end && argument == "--") {
      options_end = true;
      continue;
    }
    if (!options_end && argument.front() == '-') continue;
    std::filesystem::path path(argument);
    if (argument.find("://") != std::string::npos) {
      // Only a local file's URI names a file here.
      const QUrl url(QString::fromStdString(argument));
      if (!url.isLocalFile()) continue;
      path = url.toLocalFile().toStdString();
    }
    // Normalising works on the text alone, so ../x against /a/b gives /a/x without resolving links
    // or testing that the file exists.
    files.push_back(path.is_absolute() ? path.lexically_normal() : (cwd / path).lexically_normal());
  }
  return files;
}

std::pair<std::unique_ptr<App>, AppTask> app_boot(const BootContext& context) {
  // The id is made before the window opens, so that App and the open task name the same window
  // from the start.
  const WindowId main = WindowId::unique();
  AppTask task = AppTask::open_window(main, main_window_settings(), [](WindowId id) -> Message {
    return msg::WindowEventMsg{id, ui::WindowEvent{ui::WindowEvent::Type::Opened}};
  });
  auto app = app_new(context.pool, context.stop, context.sender, main, context.settings_file);
  app->open_with_default_app = context.open_with_default_app;
  app->job_runtime->pool = context.core_pool;
  jobs::job_runtime_link_drop_sessions(*app->job_runtime, app->wheel.session.drop_sessions);
  app->engines = context.engines;
  // Replaces settings_ui as a whole. The sound probe and feedback queue are therefore set further
  // down; set earlier, they would be lost.
  if (context.engines) app->settings_ui = app_settings_state(*context.engines, context.login_service);
  app->monitor_width = context.monitor_width;
  app->settings_ui.sound_probe = context.sound_probe;
  if (context.play_sound) {
    app->play_sound = context.play_sound;
    app->settings_ui.feedback_queue.emplace();
  }
  app->wheel.engines = context.engines;
  if (context.x11_session) {
    task.append(AppTask::open_window(WindowId::unique(), wheel_window_settings(),
                                     [](WindowId id) -> Message { return msg::WheelWindowOpened{id}; }));
  } else {
    // Without X11 no wheel window is opened; the update learns this through an ordinary gesture
    // outcome instead.
    DragOutcome none;
    none.kind = DragOutcome::Kind::OverlayUnavailable;
    task.append(AppTask::dispatch(msg::GestureOutcome{none}));
  }
  if (!context.launch_files.empty()) {
    task.append(AppTask::dispatch(msg::Panel{panel::msg::FilesChosen{context.launch_files}}));
    // Handed files, the main window comes to the front with the keyboard.
    task.append(AppTask::focus_window(main));
  }
  if (context.query_color_scheme) {
    // App starts with system_theme 0, so this call delivers the first real reading as a message.
    // Later readings come from the palette and portal watches in desktop_main.
    task.append(AppTask::of(ui::Action<Message>::Call{
        "color scheme", [q = context.query_color_scheme]() -> std::optional<Message> {
          return msg::SystemThemeChanged{q()};
        }}));
  }
  return {std::move(app), std::move(task)};
}

// Failures before the loop print one line to stderr and return 1. The order of the locals matters
// as well, since they are destroyed in reverse: the runner goes before QApplication, and the
// runtime, which refers to the runner, goes before both.
int desktop_main(int argc, char** argv) {
  EngineStartupOptions options = engine_startup_options(executable_path(), ::getenv);
  // Read before the probe starts, because the options are moved into its thread on the next line.
  options.background_removal_cpu_only = settings_cpu_only(persist::settings_path());
  auto probe = start_engine_probe(std::move(options));
  if (!probe) {
    std::fprintf(stderr, "%s\n", probe.error().c_str());
    return 1;
  }
  // While the engines are built, the main thread does what needs neither
  // them nor the toolkit: the toolkit itself waits, as its start-up sets the
  // locale and may change the environment that the build reads. Loading
  // fontconfig's configuration and caches here and the recipe catalog (both
  // kept for the process) takes them off the way to the first window.
  const auto missing = missing_display_text(::getenv, x11_display_reachable);
  if (!missing) {
    (void)FcInit();
    (void)core::recipe_catalog();
  }
  // Joined before either error is reported, so the build has finished when the process returns. A
  // missing display is reported ahead of an engine error.
  auto engines = join_engine_probe(**probe);
  if (missing) {
    std::fprintf(stderr, "%s\n", missing->c_str());
    return 1;
  }
  if (!engines) {
    std::fprintf(stderr, "%s\n", engines.error().c_str());
    return 1;
  }
  // hardware_concurrency() returns 0 when the count is unknown; that is passed on as an empty
  // value, not as zero processors.
  const std::size_t workers = worker_count(std::thread::hardware_concurrency() == 0
                                               ? std::nullopt
                                               : std::optional<unsigned>(std::thread::hardware_concurrency()));
  // This copy for planning must be made before the next line moves the registry into the worker
  // pool.
  auto planning_engines = std::make_shared<const core::EngineRegistry>(engines->registry);
  auto created = core::create_worker_pool(workers, 64, 256, std::move(engines->registry));
  if (!created) {
    std::fprintf(stderr, "%s\n", core::error_text(created.error()).c_str());
    return 1;
  }
  auto adapter = CorePoolAdapter::wrap(std::move(*created));
  if (!adapter) {
    std::fprintf(stderr, "%s\n", adapter.error().c_str());
    return 1;
  }
  // Aliasing pointer: it points to the inner pool but shares ownership of the adapter, so holding
  // core_pool keeps the adapter alive. It has to be built before the adapter pointer is moved away
  // below.
  std::shared_ptr<core::WorkerPool> core_pool(*adapter, &(*adapter)->pool());
  std::shared_ptr<JobPool> pool = std::move(*adapter);
  auto stop = std::make_shared<std::atomic<bool>>(false);

  QApplication application(argc, argv);
  register_embedded_fonts();
  install_compositing_probe();
  background::TaskRunner runner;

  ui::Program<App, Message> program = app_program();

  int status = 0;
  // Declared outside the block, so the thread object outlives the runtime and can be joined after
  // the loop.
  std::optional<std::thread> forwarder;
  {
    ui::Runtime<App, Message> runtime(std::move(program), runner);
    const ui::Sender<Message> sender = runtime.sender();
    auto spawned = spawn_job_event_forwarder(
        pool, stop, [sender](JobEvent e) { return sender.send(msg::JobEventMsg{std::move(e)}); });
    if (!spawned) {
      std::fprintf(stderr, "%s\n", spawned.error().c_str());
      return 1;
    }
    forwarder = std::move(*spawned);
    // A termination signal quits like the window's close: one ordered shutdown.
    auto quitting = std::make_shared<bool>(false);
    const auto quit_signals = QuitSignals::install([sender, quitting] {
      // The first signal sends the quit request and later ones do nothing. The flag is shared, so
      // copies of the callback see the same value.
      if (std::exchange(*quitting, true)) return;
      sender.send(msg::QuitRequested{});
    });

    BootContext context;
    context.pool = pool;
    context.stop = stop;
    context.sender = sender;
    context.x11_session = QGuiApplication::platformName() == "xcb";
    context.settings_file = persist::settings_path();
    // The "System" theme follows the desktop while the program runs: the
    // settings portal's preference when it states one, else the palette.
    auto portal_scheme = std::make_shared<std::atomic<PortalColorScheme>>(PortalColorScheme::NoPreference);
    // A stated portal preference wins: PrefersDark gives 2 even over a white palette. The lambda
    // is copied into the context and both watches, which is why the portal value sits behind a
    // shared pointer.
    const auto color_scheme = [portal_scheme]() -> std::uint8_t {
      switch (portal_scheme->load()) {
        case PortalColorScheme::PrefersDark: return 2;
        case PortalColorScheme::PrefersLight: return 1;
        case PortalColorScheme::NoPreference: break;
      }
      return palette_color_scheme();
    };
    context.query_color_scheme = color_scheme;
    const auto palette_watch = watch_system_palette(sender, color_scheme);
    const PortalColorSchemeWatch portal_watch(QDBusConnection::sessionBus(),
                                              [portal_scheme, sender, color_scheme](PortalColorScheme scheme) {
                                                // Stored before the send, because color_scheme()
                                                // reads this value and would otherwise report the
                                                // previous preference.
                                                portal_scheme->store(scheme);
                                                sender.send(msg::SystemThemeChanged{color_scheme()});
                                              });
    context.open_with_default_app = xdg_open;
    context.core_pool = core_pool;
    context.engines = planning_engines;
    context.login_service = std::make_shared<settings::AutostartLoginItemService>();
    context.sound_probe = platform::feedback_sound_available;
    context.play_sound = [](std::uint8_t cue) {
      (void)platform::play_feedback_sound(static_cast<platform::FeedbackCue>(cue));  // a missed cue is no fault
    };
    {
      std::vector<std::string> arguments;
      const QStringList given = QCoreApplication::arguments();
      // Starts at 1 to skip the program name. QApplication has already removed the options it
      // knows, so the value after -platform isn't mistaken for a file.
      for (qsizetype i = 1; i < given.size(); ++i) arguments.push_back(given[i].toStdString());
      std::error_code ec;
      // The error-code form doesn't throw; if the directory can't be read, it returns an empty
      // path and relative arguments stay relative.
      context.launch_files = launch_files(arguments, std::filesystem::current_path(ec));
    }
    context.monitor_width = [] {
      // Looked up at each call, so a changed primary screen is noticed; 0 means there is no
      // screen.
      const QScreen* screen = QGuiApplication::primaryScreen();
      return screen ? screen->geometry().width() : 0;
    };
    auto [app, boot] = app_boot(context);
    // Blocks until the interface loop ends. Leaving the block then destroys the watches and the
    // signal handler before the runtime whose sender they use.
    status = runtime.run(std::move(app), std::move(boot));
  }

  // After the loop, whatever its result: cancel, shut down, stop, join.
  pool->cancel_all();
  pool->shutdown();
  // Raised only after the pool has shut down and before the join, since the forwarder was started
  // with this flag.
  stop->store(true);
  if (forwarder && forwarder->joinable()) forwarder->join();
  runner.shutdown();
  return status;
}

}  // namespace quorvanta::desktop::app
