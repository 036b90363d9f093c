/*
 * Finds what the system offers for hardware GL drawing and decides whether to use it. probe lists
 * the render nodes under root/dev/dri and reads each node's kernel driver from its sysfs link. It
 * sorts the nodes by name and records whether LIBGL_ALWAYS_SOFTWARE or GALLIUM_DRIVER asks for
 * software drawing. choose turns those Facts into a yes or no, with a reason to show. The root and
 * the variable lookup are parameters, so a test can pass a made-up tree and environment; the
 * no-argument probe uses "/" and getenv.
 */
#include "platform/gl_probe.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace platform::gl {

namespace {

// Mesa's own reading of a yes/no variable.
bool yes(const char* value) {
  // An unset variable counts as no. The value is lower-cased first, so "YES" and "True" read as
  // yes, while "0", "no" or "" read as no.
  if (!value) return false;
  std::string text(value);
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text == "1" || text == "true" || text == "y" || text == "yes";
}

bool software_driver(const char* name) {
  if (!name) return false;
  const std::string_view driver = name;
  return driver == "llvmpipe" || driver == "softpipe" || driver == "swr";
}

// Kernel drivers whose render nodes have no GPU behind them.
bool virtual_driver(std::string_view driver) { return driver == "vgem"; }

}  // namespace

Facts probe(const std::filesystem::path& root, const Variable& variable) {
  Facts facts;
  std::error_code error;
  // The error_code overload makes a missing dev/dri yield no entries instead of throwing, which
  // leaves render_nodes empty.
  for (const auto& entry : std::filesystem::directory_iterator(root / "dev/dri", error)) {
    std::string name = entry.path().filename().string();
    if (!name.starts_with("renderD")) continue;
    // A node whose driver link can't be read is still listed, with an empty driver, because error
    // is set on that failure.
    auto driver = std::filesystem::read_symlink(root / "sys/class/drm" / name / "device/driver", error);
    facts.render_nodes.push_back({name, error ? std::string() : driver.filename().string()});
  }
  // Sorting makes the choice repeatable: renderD128 is looked at before renderD129, whatever order
  // the directory gives.
  std::sort(facts.render_nodes.begin(), facts.render_nodes.end(),
            [](const RenderNode& a, const RenderNode& b) { return a.name < b.name; });
  facts.software_requested = yes(variable("LIBGL_ALWAYS_SOFTWARE")) || software_driver(variable("GALLIUM_DRIVER"));
  return facts;
}

Facts probe() {
  return probe("/", [](const char* name) -> const char* { return std::getenv(name); });
}

Choice choose(const Facts& facts) {
  // The checks run in order, so a software request wins even on a machine with a real GPU.
  if (facts.software_requested) return {false, "GL is asked to draw in software"};
  if (facts.render_nodes.empty()) return {false, "no DRI render node: GL would draw in software"};
  // The first node whose driver is not vgem counts as a GPU, and so does a node with an unknown,
  // empty driver.
  auto gpu = std::find_if(facts.render_nodes.begin(), facts.render_nodes.end(),
                          [](const RenderNode& node) { return !virtual_driver(node.driver); });
  if (gpu == facts.render_nodes.end()) return {false, "no render node with a GPU behind it: GL would draw in software"};
  // For example, node renderD128 with driver i915 gives "render node renderD128 (i915)", and an
  // empty driver drops the parenthesis.
  return {true, "render node " + gpu->name + (gpu->driver.empty() ? "" : " (" + gpu->driver + ")")};
}

}  // namespace platform::gl
