// A test environment that starts a real proxy before any test and sets the process's HTTP layer
// up once with the settings the program under test would have.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/network_options.h"
#include "proxy/proxy_process.h"

namespace lg::test {

class ProxyLayer : public ::testing::Environment {
 public:
  using Starter = std::unique_ptr<ProxyProcess> (*)();
  // The started proxy, or nullptr; set while the tests run.
  static inline ProxyProcess* proxy = nullptr;

  explicit ProxyLayer(Starter start) : start_(start) {}
  void SetUp() override {
    process_ = start_();
    ASSERT_TRUE(process_) << "the proxy did not start (scripts/setup installs it)";
    proxy = process_.get();
    StartHttpLayer(Options(*process_));
  }
  void TearDown() override {
    proxy = nullptr;
    process_.reset();
  }

 protected:
  // The layer's options; by default the proxy is the user's proxy.
  virtual NetworkOptions Options(const ProxyProcess& started) { return {started.Url()}; }

 private:
  Starter start_;
  std::unique_ptr<ProxyProcess> process_;
};

}  // namespace lg::test
