#pragma once
// Owning wrappers of libcurl's easy handle and header list.

#include <curl/curl.h>

#include <string>
#include <utility>

namespace http_plugin {

class CurlEasy {
 public:
  CurlEasy() noexcept : handle_(curl_easy_init()) {}
  ~CurlEasy() {
    if (handle_) curl_easy_cleanup(handle_);
  }
  CurlEasy(const CurlEasy&) = delete;
  CurlEasy& operator=(const CurlEasy&) = delete;

  // Null when libcurl could not make the handle.
  CURL* get() const noexcept { return handle_; }

  template <class T>
  CURLcode set(CURLoption option, T value) noexcept {
    return handle_ ? curl_easy_setopt(handle_, option, value) : CURLE_FAILED_INIT;
  }

 private:
  CURL* handle_;
};

class CurlHeaderList {
 public:
  CurlHeaderList() = default;
  ~CurlHeaderList() { curl_slist_free_all(list_); }
  CurlHeaderList(CurlHeaderList&& other) noexcept : list_(std::exchange(other.list_, nullptr)) {}
  CurlHeaderList& operator=(CurlHeaderList&& other) noexcept {
    std::swap(list_, other.list_);
    return *this;
  }

  // False when libcurl is out of memory; the list stays as it was.
  bool append(const std::string& line) noexcept {
    curl_slist* longer = curl_slist_append(list_, line.c_str());
    if (!longer) return false;
    list_ = longer;
    return true;
  }
  curl_slist* get() const noexcept { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

}  // namespace http_plugin
