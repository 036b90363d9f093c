/*
 * Implements ScreenCapture for X11 over XCB. Each public call takes the mutex, suppresses SIGPIPE
 * with SigpipeGuard, and lists monitors through session(), which opens a new connection when there
 * is none or the current one has an error; a lost connection drops the session so the next call
 * reconnects. A capture asks for the monitor's area of the root window, first through MIT-SHM into
 * one of two reusable segments, then through a plain GetImage, and passes the bytes to to_image
 * along with an owner keeping them alive. If the plain request works after shared memory failed,
 * shared memory is turned off for that connection.
 */
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "monitors.hpp"
#include "pixel_format.hpp"
#include "platform/screen_capture.hpp"
#include "sigpipe_guard.hpp"
#include "x11_connection.hpp"

namespace platform::x11 {

namespace {

// One shared-memory segment the server writes captured pixels into. An image
// taken through it keeps it alive, so a segment is reused only once the
// previous image is gone.
class ShmSegment {
 public:
  // Makes a private segment, attaches it in this process and on the server, and returns nullptr if
  // any of these steps fails.
  static std::shared_ptr<ShmSegment> create(Connection connection, std::size_t size) {
    int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) return nullptr;
    void* address = shmat(id, nullptr, 0);
    // shmat reports failure as (void*)-1, not nullptr.
    if (address == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return nullptr;
    }
    // The constructor is private, so segments come only from create and are always held by a
    // shared_ptr.
    auto segment = std::shared_ptr<ShmSegment>(new ShmSegment(connection, address, size));
    segment->seg_ = xcb_generate_id(connection.get());
    auto* error = xcb_request_check(connection.get(),
                                    xcb_shm_attach_checked(connection.get(), segment->seg_, static_cast<std::uint32_t>(id), 0));
    // Once the server holds it, removing the id makes the kernel free the
    // segment when both sides detach, whatever happens to this process.
    shmctl(id, IPC_RMID, nullptr);
    // On failure the server is not asked to detach, but the destructor still detaches the local
    // mapping.
    if (error || xcb_connection_has_error(connection.get())) {
      std::free(error);
      segment->attached_ = false;
      return nullptr;
    }
    return segment;
  }

  // The last image may let go of its segment on any thread, after the
  // server has gone away.
  ~ShmSegment() {
    // No detach is sent over a connection already in error; the local shmdt runs either way.
    if (attached_ && !xcb_connection_has_error(connection_.get())) {
      SigpipeGuard no_sigpipe;
      xcb_shm_detach(connection_.get(), seg_);
      xcb_flush(connection_.get());
    }
    shmdt(address_);
  }

  xcb_shm_seg_t id() const { return seg_; }
  const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(address_); }
  std::size_t size() const { return size_; }

 private:
  ShmSegment(Connection connection, void* address, std::size_t size)
      : connection_(std::move(connection)), address_(address), size_(size) {}

  Connection connection_;
  void* address_;
  std::size_t size_;
  xcb_shm_seg_t seg_ = 0;
  bool attached_ = true;
};

// State tied to one connection; it is thrown away and rebuilt on reconnect.
struct Session {
  Connection connection;
  const xcb_screen_t* screen = nullptr;  // belongs to the connection
  PixelFormat format;
  // The scanline pad is in bits; 32 applies until the server's pixmap formats give one.
  unsigned scanline_pad = 32;
  bool visual_supported = false;
  bool has_monitors = false;  // RandR 1.5
  bool use_shm = false;
  // Segments for the next captures. One still held by an image is in use;
  // two let a caller keep one image while taking the next.
  std::array<std::shared_ptr<ShmSegment>, 2> segments;

  // A use_count of 1 means only this array holds the segment, so no image uses it. An idle segment
  // of sufficient size is reused first; otherwise an empty or idle slot gets a new one; if both
  // are held by images, the first slot is replaced and the image keeps its old segment alive
  // through its own pointer. If create fails the slot is left empty and nullptr returned.
  std::shared_ptr<ShmSegment> free_segment(std::size_t size) {
    for (auto& segment : segments)
      if (segment && segment.use_count() == 1 && segment->size() >= size) return segment;
    auto slot = std::find_if(segments.begin(), segments.end(),
                             [](const auto& segment) { return !segment || segment.use_count() == 1; });
    if (slot == segments.end()) slot = segments.begin();
    *slot = ShmSegment::create(connection, size);
    return *slot;
  }

  xcb_connection_t* c() const { return connection.get(); }
};

// Bits per pixel and scanline pad come from the pixmap format of the root window's depth, and the
// colour masks from the root visual. Only TrueColor and DirectColor visuals are marked supported.
void fill_pixel_format(Session& session, const xcb_setup_t* setup, const xcb_screen_t* screen) {
  session.format.msb_first = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
    if (it.data->depth != screen->root_depth) continue;
    session.format.bits_per_pixel = it.data->bits_per_pixel;
    session.scanline_pad = it.data->scanline_pad;
  }
  for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths)) {
    for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
      const auto* visual = visuals.data;
      if (visual->visual_id != screen->root_visual) continue;
      session.visual_supported =
          visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR || visual->_class == XCB_VISUAL_CLASS_DIRECT_COLOR;
      session.format.red_mask = visual->red_mask;
      session.format.green_mask = visual->green_mask;
      session.format.blue_mask = visual->blue_mask;
    }
  }
}

// A monitor's area in the types of the image requests; RandR gives it in them.
struct Area {
  std::int16_t x, y;
  std::uint16_t width, height;
};

// Narrowing casts; a value outside the 16-bit ranges would wrap.
Area area_of(const Monitor& m) {
  return {static_cast<std::int16_t>(m.x), static_cast<std::int16_t>(m.y), static_cast<std::uint16_t>(m.width),
          static_cast<std::uint16_t>(m.height)};
}

// xcb_get_extension_data asks the server once per connection and caches the answer.
bool query_shm_support(xcb_connection_t* c) {
  const auto* shm = xcb_get_extension_data(c, &xcb_shm_id);
  return shm && shm->present;
}

class X11ScreenCapture final : public ScreenCapture {
 public:
  explicit X11ScreenCapture(std::string display_name) : display_name_(std::move(display_name)) {}

  base::Result<std::vector<DisplayId>> displays() override {
    SigpipeGuard no_sigpipe;
    std::lock_guard lock(lock_);
    auto listed = monitors();
    if (!listed) return base::fail(std::move(listed).error());
    std::vector<DisplayId> ids;
    for (const auto& m : *listed) ids.push_back(m.id);
    return ids;
  }

  base::Result<bool> is_main(DisplayId display) override {
    SigpipeGuard no_sigpipe;
    std::lock_guard lock(lock_);
    auto listed = monitors();
    if (!listed) return base::fail(std::move(listed).error());
    // The main monitor is matched by address, so it has to be an element of this same list.
    const Monitor* main = main_monitor(*listed);
    for (const auto& m : *listed)
      if (m.id == display) return &m == main;
    return base::fail("no display " + std::to_string(display));
  }

  // capture_area relies on monitors() having just set session_ under the same lock.
  base::Result<Image> capture(DisplayId display) override {
    SigpipeGuard no_sigpipe;
    std::lock_guard lock(lock_);
    auto listed = monitors();
    if (!listed) return base::fail(std::move(listed).error());
    for (const auto& m : *listed)
      if (m.id == display) return capture_area(m);
    return base::fail("no display " + std::to_string(display));
  }

 private:

  base::Result<Session*> session() {
    // A connection is reused only while it reports no error.
    if (session_ && !xcb_connection_has_error(session_->c())) return session_.get();
    session_.reset();
    auto opened = open_display(display_name_);
    if (!opened) return base::fail(std::move(opened).error());
    auto next = std::make_unique<Session>();
    next->connection = std::move(opened->connection);
    next->screen = opened->screen;
    fill_pixel_format(*next, opened->setup, opened->screen);
    next->has_monitors = query_monitor_support(next->c());
    next->use_shm = query_shm_support(next->c());
    session_ = std::move(next);
    return session_.get();
  }

  // Dropping the session makes the next call reconnect; the text names the display.
  base::Status lost_connection() {
    session_.reset();
    return base::fail(lost_connection_text(display_name_));
  }

  base::Result<std::vector<Monitor>> monitors() {
    auto opened = session();
    if (!opened) return base::fail(std::move(opened).error());
    Session& s = **opened;
    // A failure that left the connection in error becomes the lost-connection text; other failures
    // pass through unchanged.
    auto listed = query_monitors(s.c(), *s.screen, s.has_monitors, MonitorNames::leave_out);
    if (!listed && xcb_connection_has_error(s.c())) return base::fail(lost_connection().error());
    return listed;
  }

  base::Result<Image> capture_area(const Monitor& monitor) {
    Session& s = *session_;
    const Area area = area_of(monitor);
    if (!s.visual_supported) return base::fail("the screen's visual is not TrueColor");
    if (area.width == 0 || area.height == 0) return base::fail("the display has no area");
    // A zero pad would divide by zero, so 32 bits is used instead.
    auto pad = s.scanline_pad ? s.scanline_pad : 32;
    // Each row is rounded up to the pad in bits, then turned into bytes: width 640 at 32 bits is
    // 20480 bits, already a multiple of 32, so 2560 bytes; width 3 at 24 bits is 72 bits, rounded
    // to 96, so 12 bytes.
    std::size_t stride = (std::size_t{area.width} * s.format.bits_per_pixel + pad - 1) / pad * pad / 8;
    std::size_t size = stride * area.height;

    bool tried_shm = s.use_shm;
    if (s.use_shm) {
      if (auto image = capture_shm(s, area, stride, size)) return std::move(*image);
      // If the connection died, its loss is reported rather than trying a plain request on it.
      if (xcb_connection_has_error(s.c())) return base::fail(lost_connection().error());
    }
    auto image = capture_plain(s, area, stride);
    // Reaching here with tried_shm set means shared memory failed while the connection stayed
    // healthy.
    if (image && tried_shm) {
      // The server cannot write into this process's shared memory (another
      // host or IPC namespace); keep to plain requests on this connection.
      s.use_shm = false;
      s.segments = {};
    }
    return image;
  }

  // Returns nullopt on any failure so that the caller falls back to a plain request. The plane
  // mask ~0u asks for all planes, written at offset 0 of the segment.
  std::optional<Image> capture_shm(Session& s, const Area& area, std::size_t stride, std::size_t size) {
    auto segment = s.free_segment(size);
    if (!segment) return std::nullopt;
    xcb_generic_error_t* error = nullptr;
    auto* reply =
        xcb_shm_get_image_reply(s.c(),
                                xcb_shm_get_image(s.c(), s.screen->root, area.x, area.y, area.width, area.height, ~0u,
                                                  XCB_IMAGE_FORMAT_Z_PIXMAP, segment->id(), 0),
                                &error);
    std::free(error);
    if (!reply) return std::nullopt;
    std::free(reply);
    // The segment is the image's owner, which raises its use_count so free_segment will not hand
    // it out while the image lives.
    auto image = to_image({segment->data(), segment->size(), area.width, area.height, stride, segment}, s.format);
    if (!image) return std::nullopt;
    return std::move(*image);
  }

  base::Result<Image> capture_plain(Session& s, const Area& area, std::size_t stride) {
    xcb_generic_error_t* error = nullptr;
    auto* reply = xcb_get_image_reply(
        s.c(),
        xcb_get_image(s.c(), XCB_IMAGE_FORMAT_Z_PIXMAP, s.screen->root, area.x, area.y, area.width, area.height, ~0u),
        &error);
    // A null reply with no error object means the connection failed, not that the server refused.
    if (!reply) {
      if (!error) return base::fail(lost_connection().error());
      auto code = error->error_code;
      std::free(error);
      return base::fail("the X server refused the image request (error " + std::to_string(code) + ")");
    }
    // The pixels lie inside the reply, so the image owns the whole reply and frees it with free.
    std::shared_ptr<const void> owner(reply, std::free);
    const auto* data = xcb_get_image_data(reply);
    auto length = static_cast<std::size_t>(xcb_get_image_data_length(reply));
    return to_image({data, length, area.width, area.height, stride, std::move(owner)}, s.format);
  }

  std::mutex lock_;
  std::string display_name_;
  std::unique_ptr<Session> session_;
};

}  // namespace
}  // namespace platform::x11

namespace platform {

// The constructor only stores the name; nothing connects until the first call.
std::shared_ptr<ScreenCapture> make_screen_capture(std::string display_name) {
  return std::make_shared<x11::X11ScreenCapture>(std::move(display_name));
}

}  // namespace platform
