// A QApplication (offscreen platform) for the GUI tests of one suite; it is
// destroyed before the process exits, while Qt's own globals still exist.
#pragma once

#include <QApplication>

#include <memory>

#include <gtest/gtest.h>

namespace quorvanta::desktop::ui::testing {

class QtTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // These tests never need a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (QApplication::instance() == nullptr) application() = std::make_unique<QApplication>(argc_, argv_);
  }
  static void TearDownTestSuite() {
    QApplication::processEvents();
    application().reset();
  }

 private:
  static std::unique_ptr<QApplication>& application() {
    static std::unique_ptr<QApplication> app;
    return app;
  }
  static inline int argc_ = 1;
  static inline char name_[] = "desktop_gui_test";
  static inline char* argv_[] = {name_, nullptr};
};

}  // namespace quorvanta::desktop::ui::testing
