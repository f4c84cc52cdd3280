// qv-leak-probe: loses one block of its own and exits 0. Built as every
// program is, so a sanitizer build's leak checker must still report it,
// wherever the block is lost: in main (no argument), in a Qt slot run by
// the event loop ("qt-slot"), or in a callback glib's main loop calls
// ("glib-callback"). The libraries on the stack of the last two keep
// memory of their own to the end, which the suppressions must still hide.
#include <glib.h>

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void* volatile lost = nullptr;

void lose_a_block() {
  lost = std::malloc(4096);
  lost = nullptr;
  std::puts("one block lost");
}

// A slot connected to a timer's timeout, run by the event loop: QtCore's
// frames are below ours when the block is lost.
int lose_in_a_qt_slot(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &app, [] {
    lose_a_block();
    QCoreApplication::quit();
  });
  timer.start(0);
  return QCoreApplication::exec();
}

int lose_in_a_glib_callback() {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_idle_add(
      [](gpointer data) -> gboolean {
        lose_a_block();
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  if (argc > 1 && std::strcmp(argv[1], "qt-slot") == 0) {
    status = lose_in_a_qt_slot(argc, argv);
  } else if (argc > 1 && std::strcmp(argv[1], "glib-callback") == 0) {
    status = lose_in_a_glib_callback();
  } else {
    lose_a_block();
  }
  // The leak checker ends the process without flushing standard output.
  std::fflush(stdout);
  return status;
}
