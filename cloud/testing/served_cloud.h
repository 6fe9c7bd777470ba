// The test fixture with the service behind a real loopback socket on a free
// port, for tests of what a client on the wire sees.
#pragma once

#include <chrono>
#include <thread>

#include "cloud/http/server.h"
#include "cloud/testing/cloud_fixture.h"

namespace kelvane::cloud::testing {

class ServedCloudTest : public CloudTest {
 protected:
  // The server's options; the port is always 0 (a free one).
  virtual http::ServerOptions serverOptions() const {
    http::ServerOptions options;
    options.threads = 4;
    return options;
  }

  void SetUp() override {
    http::ServerOptions options = serverOptions();
    options.port = 0;
    port = server.bind(options);
    serving = std::thread([this] { server.run(); });
    for (int i = 0; i < 200 && !server.isRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(server.isRunning());
  }
  void TearDown() override {
    server.stop();
    if (serving.joinable()) serving.join();
  }

  http::HttpServer server{services};
  std::thread serving;
  int port = 0;
};

}  // namespace kelvane::cloud::testing
