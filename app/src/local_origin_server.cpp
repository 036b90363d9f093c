#include "app/desktop_shell.hpp"

namespace app {

namespace {

// Until the front end is compiled in, the local origin has no files.
class NoAssets final : public shell::LocalOriginServer {
 public:
  shell::LocalResponse serve(std::string_view path) const override {
    return {404, {{"Content-Type", "text/plain; charset=utf-8"}}, "asset not found: " + std::string(path)};
  }
};

}  // namespace

std::shared_ptr<const shell::LocalOriginServer> local_origin_server() { return std::make_shared<NoAssets>(); }

}  // namespace app
