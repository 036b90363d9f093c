#pragma once
// One connection to the PulseAudio server on a threaded main loop, and a record
// stream whose data and failures are handed to a delivery thread of its own, so
// that slow consumers never hold the main loop.

#include <pulse/pulseaudio.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace platform::pulse {

class Connection {
 public:
  // Connects to the server named by the environment (PULSE_SERVER) or the default one.
  static base::Result<std::shared_ptr<Connection>> open(const std::string& client_name);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  struct SourceInfo {
    std::string name;
    std::string description;
    pa_sample_spec spec{};
  };

  base::Result<std::string> default_source_name();
  base::Result<SourceInfo> source_info(const std::string& name);

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }
  std::string last_error() const;

  // Holds the main-loop lock for its lifetime.
  class Lock {
   public:
    explicit Lock(const Connection& c) : loop_(c.loop_) { pa_threaded_mainloop_lock(loop_); }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

 private:
  Connection() = default;
  // Waits (main-loop lock held) until `op` is done; false if the connection failed meanwhile.
  bool wait(pa_operation* op);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

// Why a record stream stopped delivering.
struct StreamLost {
  std::string reason;
};

class RecordStream {
 public:
  using Item = std::variant<std::vector<std::uint8_t>, StreamLost>;
  using Handler = std::function<void(Item&)>;

  // Connects a corked record stream on `device` (nullptr: the default source).
  // The handler receives device buffers of exactly `fragment_bytes`, as a sound
  // card delivers them, whatever sizes the server's reads have.
  static base::Result<std::unique_ptr<RecordStream>> open(std::shared_ptr<Connection> connection, const char* device,
                                                           const pa_sample_spec& spec, std::uint32_t fragment_bytes,
                                                           Handler handler);
  // Disconnects, then waits for the delivery thread to finish its current item.
  ~RecordStream();
  RecordStream(const RecordStream&) = delete;
  RecordStream& operator=(const RecordStream&) = delete;

  base::Status set_corked(bool corked);

 private:
  RecordStream() = default;
  static void on_read(pa_stream* stream, std::size_t bytes, void* self);
  static void on_state(pa_stream* stream, void* self);
  void push(Item item);
  void deliver_loop();

  std::shared_ptr<Connection> connection_;
  pa_stream* stream_ = nullptr;
  bool closing_ = false;  // main-loop lock
  bool lost_ = false;     // main-loop lock
  Handler handler_;
  std::size_t fragment_bytes_ = 1;
  std::vector<std::uint8_t> partial_;  // main-loop lock: the start of the next device buffer

  // Device buffers waiting for the delivery thread; beyond the capacity new ones
  // are dropped, as a device does on overrun.
  static constexpr std::size_t queue_capacity = 512;
  std::mutex queue_mutex_;
  std::condition_variable queue_ready_;
  std::deque<Item> queue_;
  bool stopping_ = false;
  std::thread delivery_;
};

}  // namespace platform::pulse
