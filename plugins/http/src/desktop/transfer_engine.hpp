#pragma once
// One thread of the plug-in that drives every transfer through a libcurl
// multi handle; the page's calls reach it as jobs.

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "desktop/transfer.hpp"

namespace http_plugin {

class TransferEngine {
 public:
  TransferEngine();
  ~TransferEngine();
  TransferEngine(const TransferEngine&) = delete;
  TransferEngine& operator=(const TransferEngine&) = delete;

  // False once the engine has stopped.
  bool start(std::shared_ptr<Transfer> transfer);
  void resume(std::shared_ptr<Transfer> transfer);
  // Takes a transfer off the wire (after it was cancelled).
  void remove(std::shared_ptr<Transfer> transfer);
  // Cancels every transfer still running and ends the thread; idempotent.
  void stop();

 private:
  bool post(std::function<void()> job);
  // Puts a configured transfer on the wire, or ends it with the reason.
  void add(const std::shared_ptr<Transfer>& transfer);
  void run();
  void handle_done();

  CURLM* multi_ = nullptr;
  std::mutex lock_;
  std::vector<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> active_;  // the thread's own
  std::thread thread_;
};

}  // namespace http_plugin
