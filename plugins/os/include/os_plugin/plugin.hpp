#pragma once
// The ready-made OS information plug-in "os": the operating system's facts,
// read once here, published to every page as `window.__QUILLORA_OS__`; the
// commands `locale` and `hostname`.

#include "shell/plugin.hpp"

namespace os_plugin {

shell::Plugin init();

}  // namespace os_plugin
