/*
 * Wraps a PulseAudio threaded main loop and context, and a record stream on top of them. Callers
 * hold Connection::Lock around server calls, and wait on the loop while callbacks signal it.
 * Record data is gathered on the loop thread into fixed-size fragments and queued. A separate
 * delivery thread hands each queued item to the handler, so slow handlers never block the loop.
 */
#include "pulse_connection.hpp"

namespace platform::pulse {
namespace {

void signal_loop(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

}  // namespace

// Failures after the loop exists return with `c` still owning it, and the destructor tears down
// whatever was created.
base::Result<std::shared_ptr<Connection>> Connection::open(const std::string& client_name) {
  std::shared_ptr<Connection> c(new Connection());
  c->loop_ = pa_threaded_mainloop_new();
  if (!c->loop_) return base::fail("Failed to create the PulseAudio main loop");
  c->context_ = pa_context_new(pa_threaded_mainloop_get_api(c->loop_), client_name.c_str());
  if (!c->context_) return base::fail("Failed to create the PulseAudio context");
  // The state callback only wakes waiters; the loop below reads the state itself.
  pa_context_set_state_callback(
      c->context_, [](pa_context*, void* loop) { signal_loop(static_cast<pa_threaded_mainloop*>(loop)); }, c->loop_);
  if (pa_threaded_mainloop_start(c->loop_) < 0) return base::fail("Failed to start the PulseAudio main loop");

  Lock lock(*c);
  // A null server means the default server. NOAUTOSPAWN means no server is started if none is
  // running.
  if (pa_context_connect(c->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return base::fail("Failed to connect to PulseAudio: " + c->last_error());
  for (;;) {
    const auto state = pa_context_get_state(c->context_);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) return base::fail("Failed to connect to PulseAudio: " + c->last_error());
    // Releases the lock while waiting, which lets the loop thread run the state callback.
    pa_threaded_mainloop_wait(c->loop_);
  }
  return c;
}

Connection::~Connection() {
  if (!loop_) return;
  // The state callback is cleared before disconnecting, so teardown does not signal waiters. The
  // lock's scope ends before stopping the loop, because stopping waits for the loop thread to
  // exit.
  if (context_) {
    Lock lock(*this);
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

// Text for the context's most recent error code.
std::string Connection::last_error() const { return pa_strerror(pa_context_errno(context_)); }

// The caller must hold the lock. It stops waiting if the context fails, so a dead server cannot
// hang the caller. Returns true only when the operation completed.
bool Connection::wait(pa_operation* op) {
  if (!op) return false;
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) break;
    pa_threaded_mainloop_wait(loop_);
  }
  const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
  pa_operation_unref(op);
  return done;
}

base::Result<std::string> Connection::default_source_name() {
  struct Query {
    pa_threaded_mainloop* loop;
    std::string name;
  } query{loop_, {}};
  Lock lock(*this);
  auto* op = pa_context_get_server_info(
      context_,
      [](pa_context*, const pa_server_info* info, void* data) {
        auto* q = static_cast<Query*>(data);
        // The callback gets null info on failure, and the name stays empty then.
        if (info && info->default_source_name) q->name = info->default_source_name;
        signal_loop(q->loop);
      },
      &query);
  // `query` lives on this stack frame, so the callback must have run before the function returns.
  if (!wait(op)) return base::fail("Failed to read the server information: " + last_error());
  if (query.name.empty()) return base::fail("No default source");
  return query.name;
}

base::Result<Connection::SourceInfo> Connection::source_info(const std::string& name) {
  struct Query {
    pa_threaded_mainloop* loop;
    bool found = false;
    SourceInfo info;
  } query{loop_, false, {}};
  Lock lock(*this);
  auto* op = pa_context_get_source_info_by_name(
      context_, name.c_str(),
      [](pa_context*, const pa_source_info* info, int eol, void* data) {
        auto* q = static_cast<Query*>(data);
        if (eol == 0 && info) {
          q->found = true;
          q->info.name = info->name ? info->name : "";
          q->info.description = info->description ? info->description : "";
          q->info.spec = info->sample_spec;
        }
        signal_loop(q->loop);
      },
      &query);
  if (!wait(op) || !query.found) return base::fail("No source named " + name);
  return query.info;
}

base::Result<std::unique_ptr<RecordStream>> RecordStream::open(std::shared_ptr<Connection> connection,
                                                                const char* device, const pa_sample_spec& spec,
                                                                std::uint32_t fragment_bytes, Handler handler) {
  if (!pa_sample_spec_valid(&spec)) return base::fail("The sample format of the device is not supported");
  std::unique_ptr<RecordStream> s(new RecordStream());
  s->connection_ = std::move(connection);
  s->handler_ = std::move(handler);
  const std::size_t frame = pa_frame_size(&spec);
  // Rounds down to whole frames, with a minimum of one frame. For example, 3844 bytes at 8 bytes
  // per frame becomes 3840.
  s->fragment_bytes_ = std::max<std::size_t>(frame, fragment_bytes - fragment_bytes % frame);
  s->partial_.reserve(s->fragment_bytes_);
  // The delivery thread starts before the stream exists. If open fails, destroying `s` stops and
  // joins it.
  s->delivery_ = std::thread([raw = s.get()] { raw->deliver_loop(); });

  Connection::Lock lock(*s->connection_);
  s->stream_ = pa_stream_new(s->connection_->context(), "record", &spec, nullptr);
  if (!s->stream_) return base::fail("Failed to create the record stream: " + s->connection_->last_error());
  pa_stream_set_read_callback(s->stream_, &RecordStream::on_read, s.get());
  pa_stream_set_state_callback(s->stream_, &RecordStream::on_state, s.get());
  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(-1);
  // Asks the server for fragments of the requested size; -1 leaves the other buffer fields at the
  // server's defaults.
  attr.fragsize = fragment_bytes;
  attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
  // The stream starts paused until play. DONT_MOVE makes the stream fail, rather than move to
  // another source, when its source goes away; on_state then reports the loss.
  const auto flags =
      static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_record(s->stream_, device, &attr, flags) < 0)
    return base::fail("Failed to connect the record stream: " + s->connection_->last_error());
  for (;;) {
    const auto state = pa_stream_get_state(s->stream_);
    if (state == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(state))
      return base::fail("Failed to connect the record stream: " + s->connection_->last_error());
    pa_threaded_mainloop_wait(s->connection_->loop());
  }
  return s;
}

RecordStream::~RecordStream() {
  if (stream_) {
    Connection::Lock lock(*connection_);
    // Set under the lock before disconnecting, so the state change the disconnect causes is not
    // reported as a loss.
    closing_ = true;
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }
  {
    std::lock_guard lock(queue_mutex_);
    // The delivery thread exits at its next check and drops queued items. Joining it means the
    // handler and its callbacks never run after destruction.
    stopping_ = true;
  }
  queue_ready_.notify_all();
  if (delivery_.joinable()) delivery_.join();
}

base::Status RecordStream::set_corked(bool corked) {
  Connection::Lock lock(*connection_);
  // Reads the stream state under the lock.
  if (lost_ || !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) {
    // A lost stream counts as paused; it cannot play again.
    if (corked) return {};
    return base::fail("The stream is no longer available");
  }
  // The cork request is not waited for, so the call returns before the server applies it.
  pa_operation* op = pa_stream_cork(stream_, corked ? 1 : 0, nullptr, nullptr);
  if (!op)
    return base::fail((corked ? "Failed to pause the stream: " : "Failed to play the stream: ") +
                       connection_->last_error());
  pa_operation_unref(op);
  return {};
}

// Runs on the loop thread. Peeked bytes fill `partial_`, and each time it reaches
// `fragment_bytes_` it is queued as one fragment. A leftover tail waits for the next read.
void RecordStream::on_read(pa_stream* stream, std::size_t, void* self) {
  auto* s = static_cast<RecordStream*>(self);
  while (pa_stream_readable_size(stream) > 0) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0) return;
    if (bytes == 0) return;
    // A hole (data == nullptr) carries no samples.
    const auto* first = static_cast<const std::uint8_t*>(data);
    for (std::size_t used = 0; data && used < bytes;) {
      const std::size_t take = std::min(bytes - used, s->fragment_bytes_ - s->partial_.size());
      s->partial_.insert(s->partial_.end(), first + used, first + used + take);
      used += take;
      if (s->partial_.size() == s->fragment_bytes_) {
        s->push(std::move(s->partial_));
        s->partial_ = {};
        s->partial_.reserve(s->fragment_bytes_);
      }
    }
    // Holes are dropped too, otherwise the same data would be peeked again.
    pa_stream_drop(stream);
  }
}

void RecordStream::on_state(pa_stream* stream, void* self) {
  auto* s = static_cast<RecordStream*>(self);
  const auto state = pa_stream_get_state(stream);
  // Always wakes open's wait loop, which reads the state itself.
  pa_threaded_mainloop_signal(s->connection_->loop(), 0);
  if (s->closing_ || s->lost_ || PA_STREAM_IS_GOOD(state) || state == PA_STREAM_UNCONNECTED) return;
  // Reaching here means the server ended the stream: its source went away or the server did.
  s->lost_ = true;
  s->push(StreamLost{s->connection_->last_error()});
}

void RecordStream::push(Item item) {
  {
    std::lock_guard lock(queue_mutex_);
    // When the queue is full, new data fragments are discarded, but a loss notice is always
    // queued.
    if (queue_.size() >= queue_capacity && std::holds_alternative<std::vector<std::uint8_t>>(item)) return;
    queue_.push_back(std::move(item));
  }
  queue_ready_.notify_one();
}

void RecordStream::deliver_loop() {
  for (;;) {
    Item item;
    {
      std::unique_lock lock(queue_mutex_);
      // Stopping takes priority over any items still queued.
      queue_ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    // Called outside the queue lock, so on_read can keep queuing while the handler runs.
    handler_(item);
  }
}

}  // namespace platform::pulse
