#pragma once
// The byte channel under one request: a TCP connection, or TLS over one that
// verifies the peer's chain and host name.

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>
#include <boost/url/url.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "shell/runtime.hpp"

namespace sse {

class Transport {
 public:
  virtual ~Transport() = default;
  virtual shell::Task<std::size_t> read_some(boost::asio::mutable_buffer buffer, boost::system::error_code& ec) = 0;
  virtual shell::Task<> write(boost::asio::const_buffer buffer, boost::system::error_code& ec) = 0;
};

std::uint16_t default_port(std::string_view scheme);

// Connects to the host and port of an http or https `url`. On failure the
// result is null and `failure` holds the text the stream ends with.
shell::Task<std::unique_ptr<Transport>> open_transport(const boost::urls::url& url, std::string& failure);

}  // namespace sse
