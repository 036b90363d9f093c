#pragma once
// The permission manifests and the resolved grants as compiled-in constants,
// generated at build time from the data files in config/data/.

#include <cstdint>
#include <span>
#include <string_view>

namespace config::data {

// One permission allows or denies exactly one command.
struct PermissionData {
  std::string_view identifier;
  std::string_view command;
  bool allow;
};

struct ManifestData {
  std::string_view key;
  std::span<const std::string_view> default_set;
  std::span<const PermissionData> permissions;  // ordered by identifier
};

struct EntryData {
  bool local;                    // pages of the shell's local origin
  std::string_view url_pattern;  // remote pages; empty when `local`
  std::span<const std::string_view> windows;
  std::span<const std::string_view> webviews;
  std::uint32_t scope_id;  // 0: no scope
};

struct CommandData {
  std::string_view key;  // "plugin:" + module + "|" + command
  std::span<const EntryData> entries;
};

struct ScopeData {
  std::uint32_t id;
  std::span<const std::string_view> allow_urls;
  std::span<const std::string_view> deny_urls;
};

std::span<const ManifestData> manifests();        // ordered by module key
std::span<const CommandData> allowed_commands();  // ordered by command key
std::span<const CommandData> denied_commands();
std::span<const ScopeData> command_scopes();  // ordered by id

}  // namespace config::data
