#pragma once
// The transport-stream library, loaded once per test suite, and the host's
// leak and open-file checks after every test.
#include <gtest/gtest.h>

#include <string>

#include "mediahost/host.h"
#include "mediahost/plugin.h"

class TsPluginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    plugin_ = mediahost::Plugin::load(TS_PLUGIN_PATH, &error).release();
    ASSERT_NE(plugin_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete plugin_;
    plugin_ = nullptr;
  }
  void SetUp() override { mediahost::Host::get().reset(); }
  void TearDown() override {
    EXPECT_EQ(mediahost::Host::get().leakReport(), "");
    EXPECT_EQ(mediahost::Host::get().openFiles(), 0u);
  }

  static inline mediahost::Plugin* plugin_ = nullptr;
};
