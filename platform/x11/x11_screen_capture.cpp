#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/randr.h>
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

namespace platform::x11 {

namespace {

using Connection = std::shared_ptr<xcb_connection_t>;

// The display used when RandR cannot list monitors: the whole X screen.
constexpr DisplayId whole_screen = 0;

std::string connection_error_text(int code) {
  switch (code) {
    case XCB_CONN_ERROR: return "the connection failed or was lost";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED: return "an extension is not supported";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT: return "out of memory";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED: return "a request was too long";
    case XCB_CONN_CLOSED_PARSE_ERR: return "the display name is invalid";
    case XCB_CONN_CLOSED_INVALID_SCREEN: return "the display has no such screen";
    default: return "error " + std::to_string(code);
  }
}

// One shared-memory segment the server writes captured pixels into. An image
// taken through it keeps it alive, so a segment is reused only once the
// previous image is gone.
class ShmSegment {
 public:
  static std::shared_ptr<ShmSegment> create(Connection connection, std::size_t size) {
    int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) return nullptr;
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return nullptr;
    }
    auto segment = std::shared_ptr<ShmSegment>(new ShmSegment(connection, address, size));
    segment->seg_ = xcb_generate_id(connection.get());
    auto* error = xcb_request_check(connection.get(),
                                    xcb_shm_attach_checked(connection.get(), segment->seg_, static_cast<std::uint32_t>(id), 0));
    // Once the server holds it, removing the id makes the kernel free the
    // segment when both sides detach, whatever happens to this process.
    shmctl(id, IPC_RMID, nullptr);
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

struct Session {
  Connection connection;
  xcb_window_t root = 0;
  std::uint16_t screen_width = 0;
  std::uint16_t screen_height = 0;
  PixelFormat format;
  unsigned scanline_pad = 32;
  bool visual_supported = false;
  bool has_monitors = false;  // RandR 1.5
  bool use_shm = false;
  // Segments for the next captures. One still held by an image is in use;
  // two let a caller keep one image while taking the next.
  std::array<std::shared_ptr<ShmSegment>, 2> segments;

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

bool query_monitor_support(xcb_connection_t* c) {
  const auto* randr = xcb_get_extension_data(c, &xcb_randr_id);
  if (!randr || !randr->present) return false;
  xcb_generic_error_t* error = nullptr;
  auto* version = xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), &error);
  bool supported = version && (version->major_version > 1 || version->minor_version >= 5);
  std::free(version);
  std::free(error);
  return supported;
}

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
    const Monitor* main = main_monitor(*listed);
    for (const auto& m : *listed)
      if (m.id == display) return &m == main;
    return base::fail("no display " + std::to_string(display));
  }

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
  std::string display_text() const {
    if (!display_name_.empty()) return display_name_;
    const char* env = std::getenv("DISPLAY");
    return env && *env ? env : "(none set)";
  }

  base::Result<Session*> session() {
    if (session_ && !xcb_connection_has_error(session_->c())) return session_.get();
    session_.reset();
    int screen_number = 0;
    Connection connection(xcb_connect(display_name_.empty() ? nullptr : display_name_.c_str(), &screen_number),
                          xcb_disconnect);
    if (int error = xcb_connection_has_error(connection.get()))
      return base::fail("cannot open X display " + display_text() + ": " + connection_error_text(error));
    const auto* setup = xcb_get_setup(connection.get());
    auto screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return base::fail("cannot open X display " + display_text() + ": it has no screen");

    auto next = std::make_unique<Session>();
    next->connection = std::move(connection);
    next->root = screens.data->root;
    next->screen_width = screens.data->width_in_pixels;
    next->screen_height = screens.data->height_in_pixels;
    fill_pixel_format(*next, setup, screens.data);
    next->has_monitors = query_monitor_support(next->c());
    next->use_shm = query_shm_support(next->c());
    session_ = std::move(next);
    return session_.get();
  }

  base::Status lost_connection() {
    session_.reset();
    return base::fail("the connection to X display " + display_text() + " was lost");
  }

  base::Result<std::vector<Monitor>> monitors() {
    auto opened = session();
    if (!opened) return base::fail(std::move(opened).error());
    Session& s = **opened;
    std::vector<Monitor> out;
    if (s.has_monitors) {
      xcb_generic_error_t* error = nullptr;
      auto* reply = xcb_randr_get_monitors_reply(s.c(), xcb_randr_get_monitors(s.c(), s.root, 1), &error);
      if (!reply) {
        if (!error) return base::fail(lost_connection().error());
        auto code = error->error_code;
        std::free(error);
        return base::fail("the X server refused to list its monitors (error " + std::to_string(code) + ")");
      }
      for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem; xcb_randr_monitor_info_next(&it))
        out.push_back({it.data->name, it.data->primary != 0, it.data->x, it.data->y, it.data->width, it.data->height});
      std::free(reply);
    }
    if (out.empty()) out.push_back({whole_screen, true, 0, 0, s.screen_width, s.screen_height});
    return out;
  }

  base::Result<Image> capture_area(const Monitor& area) {
    Session& s = *session_;
    if (!s.visual_supported) return base::fail("the screen's visual is not TrueColor");
    if (area.width == 0 || area.height == 0) return base::fail("the display has no area");
    auto pad = s.scanline_pad ? s.scanline_pad : 32;
    std::size_t stride = (std::size_t{area.width} * s.format.bits_per_pixel + pad - 1) / pad * pad / 8;
    std::size_t size = stride * area.height;

    bool tried_shm = s.use_shm;
    if (s.use_shm) {
      if (auto image = capture_shm(s, area, stride, size)) return std::move(*image);
      if (xcb_connection_has_error(s.c())) return base::fail(lost_connection().error());
    }
    auto image = capture_plain(s, area, stride);
    if (image && tried_shm) {
      // The server cannot write into this process's shared memory (another
      // host or IPC namespace); keep to plain requests on this connection.
      s.use_shm = false;
      s.segments = {};
    }
    return image;
  }

  std::optional<Image> capture_shm(Session& s, const Monitor& area, std::size_t stride, std::size_t size) {
    auto segment = s.free_segment(size);
    if (!segment) return std::nullopt;
    xcb_generic_error_t* error = nullptr;
    auto* reply = xcb_shm_get_image_reply(
        s.c(),
        xcb_shm_get_image(s.c(), s.root, area.x, area.y, area.width, area.height, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                          segment->id(), 0),
        &error);
    std::free(error);
    if (!reply) return std::nullopt;
    std::free(reply);
    auto image = to_image({segment->data(), segment->size(), area.width, area.height, stride, segment}, s.format);
    if (!image) return std::nullopt;
    return std::move(*image);
  }

  base::Result<Image> capture_plain(Session& s, const Monitor& area, std::size_t stride) {
    xcb_generic_error_t* error = nullptr;
    auto* reply = xcb_get_image_reply(
        s.c(),
        xcb_get_image(s.c(), XCB_IMAGE_FORMAT_Z_PIXMAP, s.root, area.x, area.y, area.width, area.height, ~0u),
        &error);
    if (!reply) {
      if (!error) return base::fail(lost_connection().error());
      auto code = error->error_code;
      std::free(error);
      return base::fail("the X server refused the image request (error " + std::to_string(code) + ")");
    }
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

std::shared_ptr<ScreenCapture> make_screen_capture(std::string display_name) {
  return std::make_shared<x11::X11ScreenCapture>(std::move(display_name));
}

}  // namespace platform
