// The main of a benchmark program that builds or paints widgets: Qt's
// offscreen platform unless QT_QPA_PLATFORM names another, one QApplication
// for the whole run, then the registered benchmarks. Header-only.
#pragma once

#include <QApplication>
#include <QtGlobal>

#include <benchmark/benchmark.h>

namespace quorvanta::bench {

inline int run_qt_benchmarks(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace quorvanta::bench
