#pragma once
// What start-up can tell about the machine's GL without creating a GL context:
// the DRI render nodes with the kernel driver behind each, and whether Mesa is
// told to draw in software. Where GL can only run in software, a web view draws
// faster and in less memory without it.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace platform::gl {

struct RenderNode {
  std::string name;    // "renderD128"
  std::string driver;  // the kernel driver behind it ("i915", "amdgpu", "vgem"); empty when unknown
};

struct Facts {
  std::vector<RenderNode> render_nodes;
  // LIBGL_ALWAYS_SOFTWARE or GALLIUM_DRIVER asks Mesa for a software renderer.
  bool software_requested = false;
};

// Reads one environment variable; nullptr when it is not set.
using Variable = std::function<const char*(const char* name)>;

// Lists `root`/dev/dri/renderD* and their drivers under `root`/sys/class/drm.
Facts probe(const std::filesystem::path& root, const Variable& variable);
// The machine's own facts.
Facts probe();

struct Choice {
  bool hardware = false;  // GL runs on a GPU
  std::string reason;     // one line that says why
};

Choice choose(const Facts& facts);

}  // namespace platform::gl
