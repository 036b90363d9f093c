// Whether the web views keep hardware acceleration: decided from the render
// nodes a machine has and what Mesa is told, read from a file tree laid out as
// /dev and /sys are.

#include "platform/gl_probe.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "test_support/subprocess.hpp"

namespace {

namespace fs = std::filesystem;
using platform::gl::Facts;
using platform::gl::RenderNode;

// A root with render nodes, each given with its driver ("" for none), and other DRI nodes beside them.
struct MachineTree {
  test_support::TempDir dir;
  explicit MachineTree(const std::map<std::string, std::string>& nodes) {
    fs::create_directories(root() / "dev/dri");
    std::ofstream(root() / "dev/dri/card0");
    for (const auto& [name, driver] : nodes) {
      std::ofstream(root() / "dev/dri" / name);
      auto device = root() / "sys/class/drm" / name / "device";
      fs::create_directories(device);
      if (!driver.empty()) fs::create_directory_symlink("../../../../bus/pci/drivers/" + driver, device / "driver");
    }
  }
  fs::path root() const { return dir.path(); }
};

platform::gl::Variable environment(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> const char* {
    auto it = values.find(name);
    return it == values.end() ? nullptr : it->second.c_str();
  };
}

TEST(GlProbe, ListsRenderNodesWithTheirDriversAndReadsMesasSoftwareSwitches) {
  MachineTree machine({{"renderD129", "vgem"}, {"renderD128", "i915"}, {"renderD130", ""}});
  auto facts = platform::gl::probe(machine.root(), environment({}));
  ASSERT_EQ(facts.render_nodes.size(), 3u);
  EXPECT_EQ(facts.render_nodes[0].name, "renderD128");
  EXPECT_EQ(facts.render_nodes[0].driver, "i915");
  EXPECT_EQ(facts.render_nodes[1].driver, "vgem");
  EXPECT_EQ(facts.render_nodes[2].driver, "");
  EXPECT_FALSE(facts.software_requested);

  const std::pair<std::map<std::string, std::string>, bool> switches[] = {
      {{{"LIBGL_ALWAYS_SOFTWARE", "1"}}, true},      {{{"LIBGL_ALWAYS_SOFTWARE", "TRUE"}}, true},
      {{{"LIBGL_ALWAYS_SOFTWARE", "yes"}}, true},    {{{"LIBGL_ALWAYS_SOFTWARE", "0"}}, false},
      {{{"LIBGL_ALWAYS_SOFTWARE", "false"}}, false}, {{{"LIBGL_ALWAYS_SOFTWARE", ""}}, false},
      {{{"GALLIUM_DRIVER", "llvmpipe"}}, true},      {{{"GALLIUM_DRIVER", "softpipe"}}, true},
      {{{"GALLIUM_DRIVER", "radeonsi"}}, false},
  };
  for (const auto& [variables, software] : switches)
    EXPECT_EQ(platform::gl::probe(machine.root(), environment(variables)).software_requested, software)
        << variables.begin()->first << "=" << variables.begin()->second;
}

TEST(GlProbe, AMachineWithoutDriFindsNoRenderNode) {
  test_support::TempDir empty;
  EXPECT_TRUE(platform::gl::probe(empty.path(), environment({})).render_nodes.empty());
}

TEST(GlProbe, HardwareDrawingIsKeptOnlyWhereARenderNodeHasAGpuAndNothingAsksForSoftware) {
  const std::pair<Facts, bool> cases[] = {
      {Facts{}, false},
      {Facts{{{"renderD128", "i915"}}, false}, true},
      {Facts{{{"renderD128", "amdgpu"}}, true}, false},
      {Facts{{{"renderD128", "vgem"}}, false}, false},
      {Facts{{{"renderD128", "vgem"}, {"renderD129", "nouveau"}}, false}, true},
      // A node whose driver cannot be read may still have a GPU behind it.
      {Facts{{{"renderD128", ""}}, false}, true},
  };
  for (const auto& [facts, hardware] : cases) {
    auto choice = platform::gl::choose(facts);
    EXPECT_EQ(choice.hardware, hardware) << choice.reason;
    EXPECT_FALSE(choice.reason.empty());
  }
  EXPECT_EQ(platform::gl::choose(Facts{{{"renderD129", "nouveau"}}, false}).reason, "render node renderD129 (nouveau)");
}

}  // namespace
