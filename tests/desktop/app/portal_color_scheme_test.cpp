// The settings portal's colour-scheme preference, read when the watch starts
// and followed as it changes, from a portal of our own on a private session
// bus.
#include "desktop/app/portal_color_scheme.h"
#include "tests/desktop/app/fake_portal.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace quorvanta::desktop::app {
namespace {

using namespace std::chrono_literals;

// Tests the unwrapping of a portal value on its own, then the watch against a fake portal on a
// private bus. Changes go out from the portal over the bus, and the watch hands each scheme to a
// callback that appends to a list. The tests run the Qt event loop by hand between the steps, so
// the list grows only while they wait, and its exact contents show that nothing extra was
// reported.
QVariant in_variant(QVariant v) { return testing::in_dbus_variant(std::move(v)); }

TEST(PortalColorSchemeFrom, TakesTheNumberInsideItsVariants) {
  // Only an unsigned number counts, at any of the depths tried: 1u gives dark bare or inside two
  // variants, while the signed 1 and the text give nothing. An unknown number such as 7 is read as
  // no preference, not as an error.
  const std::pair<QVariant, std::optional<PortalColorScheme>> cases[] = {
      {QVariant::fromValue(1u), PortalColorScheme::PrefersDark},
      {in_variant(QVariant::fromValue(2u)), PortalColorScheme::PrefersLight},
      {in_variant(in_variant(QVariant::fromValue(1u))), PortalColorScheme::PrefersDark},
      {QVariant::fromValue(0u), PortalColorScheme::NoPreference},
      {QVariant::fromValue(7u), PortalColorScheme::NoPreference},
      {QVariant(QStringLiteral("dark")), std::nullopt},
      {QVariant(1), std::nullopt},
      {QVariant(), std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(portal_color_scheme_from(cases[i].first), cases[i].second) << i;
  }
}

class PortalWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt allows one application object per process, so one that already exists is used as it is.
    if (QCoreApplication::instance() == nullptr) app_ = std::make_unique<QCoreApplication>(argc_, argv_);
    bus_ = std::make_unique<testing::SessionBus>();
    ASSERT_FALSE(bus_->address().isEmpty()) << "dbus-daemon did not start";
  }
  void TearDown() override {
    // Qt keeps connections by name for the whole process. Without this the next test would ask for
    // "watcher" and get the connection to this test's bus, which ends on the next line.
    QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
    bus_.reset();
  }

  QDBusConnection watcher_bus() const { return QDBusConnection::connectToBus(bus_->address(), QStringLiteral("watcher")); }

  // The event loop runs until `done` holds, or 10 s have gone by.
  template <class F>
  static bool run_until(F done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      // Processing returns at once when nothing is pending; the short sleep keeps the loop from
      // spinning.
      std::this_thread::sleep_for(5ms);
    }
    return done();
  }
  // For showing that nothing arrives: there is no condition to wait for, so the whole span is
  // always spent.
  static void run_for(std::chrono::milliseconds span) {
    const auto deadline = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < deadline) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }

  std::unique_ptr<testing::SessionBus> bus_;

 private:
  std::unique_ptr<QCoreApplication> app_;
  // Static because QCoreApplication keeps a reference to the count and uses the arguments for as
  // long as it lives.
  static inline int argc_ = 1;
  static inline char name_[] = "portal_color_scheme_test";
  static inline char* argv_[] = {name_, nullptr};
};

TEST_F(PortalWatchTest, ReadsThePreferenceThenFollowsItsChanges) {
  testing::FakeSettingsPortal portal(*bus_, 1);
  ASSERT_TRUE(portal.ok()) << portal.error();

  std::vector<PortalColorScheme> seen;
  {
    const PortalColorSchemeWatch watch(watcher_bus(),
                                       [&](PortalColorScheme scheme) { seen.push_back(scheme); });
    ASSERT_TRUE(run_until([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, std::vector{PortalColorScheme::PrefersDark});
    // Another setting of the same namespace is not the colour scheme.
    ASSERT_TRUE(portal.change(QStringLiteral("contrast"), 1));
    // Sent after the contrast change on the same connection, so a wrongly reported contrast would
    // come first and spoil the exact list compared below.
    ASSERT_TRUE(portal.change(QStringLiteral("color-scheme"), 2));
    // Each change is awaited before the next is sent, so that every value is seen on its own.
    ASSERT_TRUE(run_until([&] { return seen.size() >= 2; }));
    ASSERT_TRUE(portal.change(QStringLiteral("color-scheme"), 0));
    ASSERT_TRUE(run_until([&] { return seen.size() >= 3; }));
    EXPECT_EQ(seen, (std::vector{PortalColorScheme::PrefersDark, PortalColorScheme::PrefersLight,
                                 PortalColorScheme::NoPreference}));
  }
  // A watch that is gone hears nothing more.
  ASSERT_TRUE(portal.change(QStringLiteral("color-scheme"), 1));
  run_for(300ms);
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(PortalWatchTest, ABusWithoutThePortalReportsNothing) {
  std::vector<PortalColorScheme> seen;
  const PortalColorSchemeWatch watch(watcher_bus(),
                                     [&](PortalColorScheme scheme) { seen.push_back(scheme); });
  run_for(300ms);
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace quorvanta::desktop::app
