// A scripted HTTP port for tests. Routes answer by method and URL path (the
// path's end is matched, so "/user" answers ".../api/v1/user?x=1"); a route
// may answer, throw a NetworkError, or block to line up concurrent callers.
// Every request is recorded, in arrival order, before its route runs.
// Unrouted requests go to the fallback handler when one is set, else get a
// 404 with a JSON message naming them.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http.h"

namespace kelvane::platform {

class FakeHttpClient final : public HttpClient {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  // Later routes for the same method and path replace earlier ones.
  void on(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& route : routes_) {
      if (route.method == method && route.path == path) {
        route.handler = std::move(handler);
        return;
      }
    }
    routes_.push_back({method, path, std::move(handler)});
  }

  // Answers every request no route matches (instead of the 404).
  void otherwise(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    fallback_ = std::move(handler);
  }

  HttpResponse send(const HttpRequest& request) override {
    Handler handler;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
      std::string path = pathOf(request.url);
      for (auto& route : routes_) {
        if (route.method == request.method && endsWith(path, route.path)) {
          handler = route.handler;
          break;
        }
      }
      if (!handler) handler = fallback_;
    }
    if (!handler) return json(404, {{"message", "No route for " + request.method + " " + pathOf(request.url)}});
    return handler(request);
  }

  std::vector<HttpRequest> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

  // How many requests with this method reached a URL path ending in `path`.
  size_t count(const std::string& method, const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (auto& r : requests_)
      if (r.method == method && endsWith(pathOf(r.url), path)) ++n;
    return n;
  }

  void clearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
  }

  static HttpResponse json(int status, const nlohmann::json& body) {
    return HttpResponse{status, {{"Content-Type", "application/json"}}, body.dump()};
  }
  static HttpResponse text(int status, std::string body, std::string contentType = "text/html") {
    HttpHeaders headers;
    if (!contentType.empty()) headers.emplace_back("Content-Type", contentType);
    return HttpResponse{status, headers, std::move(body)};
  }
  static NetworkError offline() { return NetworkError(NetworkFailure::Failed, "Failed to fetch (connection refused)"); }

  // "https://h/api/v1/user?x=1" -> "/api/v1/user"
  static std::string pathOf(const std::string& url) {
    size_t start = url.find("://");
    start = start == std::string::npos ? 0 : url.find('/', start + 3);
    if (start == std::string::npos) return "/";
    size_t end = url.find_first_of("?#", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }

 private:
  static bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  }

  struct Route {
    std::string method;
    std::string path;
    Handler handler;
  };
  std::mutex mutex_;
  std::vector<Route> routes_;
  Handler fallback_;
  std::vector<HttpRequest> requests_;
};

}  // namespace kelvane::platform
