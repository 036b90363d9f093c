/*
 * Reads /proc to describe a process tree: its members, the processor time of their threads and
 * their memory. process_tree links every process to its parent through the stat files, then walks
 * down from the root. CpuMeter keeps a first and a last reading for each thread keyed by
 * "pid/tid"; the constructor takes the first sample, later sample() calls raise the last readings,
 * and the totals are last minus first. The memory functions read status, smaps_rollup, or smaps
 * together with pagemap.
 */
#include "process_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unordered_set>

namespace window_bench {
namespace {

// A file that cannot be opened, such as that of a process that has ended, yields an empty string.
std::string read_file(const std::string& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), {}};
}

// The fields of a stat file after the command name, numbered from 3 as proc(5) numbers them.
std::vector<std::string> stat_fields(const std::string& path) {
  const std::string text = read_file(path);
  // The command name sits in parentheses and may itself hold spaces or ')', so the last ')' is
  // taken; the fields begin two characters after it, and the three empty entries put field 3 at
  // index 3.
  const auto close = text.rfind(')');
  std::vector<std::string> fields{"", "", ""};
  if (close == std::string::npos) return {};
  std::istringstream rest(text.substr(close + 2));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

// The first field of a thread's schedstat: nanoseconds on a processor. The
// stat file's clock ticks (10 ms) are too coarse for an idle process.
double thread_cpu_ms(const std::string& task) {
  return std::atof(read_file(task + "/schedstat").c_str()) / 1e6;
}

// Names such as "self" parse to 0 and are skipped, and a folder that cannot be opened gives an
// empty list.
std::vector<int> numbered_entries(const std::string& folder) {
  std::vector<int> numbers;
  DIR* dir = opendir(folder.c_str());
  while (dirent* entry = dir ? readdir(dir) : nullptr)
    if (int number = std::atoi(entry->d_name); number > 0) numbers.push_back(number);
  if (dir) closedir(dir);
  return numbers;
}

std::string name_of(const std::string& comm_path) {
  std::string name = read_file(comm_path);
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

}  // namespace

// Each pid is filed under its parent; the tree vector grows while it is walked by index, which
// gives breadth-first order, whereas iterators would be invalidated by push_back.
std::vector<pid_t> process_tree(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  for (int pid : numbered_entries("/proc")) {
    const auto fields = stat_fields("/proc/" + std::to_string(pid) + "/stat");
    // An unreadable or vanished process gives no fields and is left out.
    if (fields.size() > 4) children.emplace(std::atoi(fields[4].c_str()), pid);
  }
  std::vector<pid_t> tree{root};
  for (std::size_t next = 0; next < tree.size(); ++next) {
    auto [first, last] = children.equal_range(tree[next]);
    for (auto it = first; it != last; ++it) tree.push_back(it->second);
  }
  return tree;
}

CpuMeter::CpuMeter(std::vector<pid_t> tree) : tree_(std::move(tree)) { sample(); }

void CpuMeter::sample() {
  for (pid_t pid : tree_) {
    const std::string process = "/proc/" + std::to_string(pid);
    const std::string process_name = name_of(process + "/comm");
    for (int tid : numbered_entries(process + "/task")) {
      const std::string task = process + "/task/" + std::to_string(tid);
      const double spent = thread_cpu_ms(task);
      // The entry is created only the first time a thread is seen, and `born` says whether that
      // happened.
      auto [thread, born] = threads_.try_emplace(std::to_string(pid) + "/" + std::to_string(tid));
      if (born) {
        thread->second.name = process_name + "/" + name_of(task + "/comm");
        // A thread that starts within the interval spends all of its time in it.
        thread->second.first_ms = started_ ? 0 : spent;
      }
      // Taking the maximum keeps the last reading when a thread that has ended now reads as 0:
      // after readings of 12.5 and then 0, last_ms stays 12.5.
      thread->second.last_ms = std::max(thread->second.last_ms, spent);
    }
  }
  started_ = true;
}

double CpuMeter::total_ms() const {
  double sum = 0;
  for (const auto& [key, thread] : threads_) sum += thread.last_ms - thread.first_ms;
  return sum;
}

std::map<std::string, double> CpuMeter::by_thread_name() const {
  std::map<std::string, double> spent;
  for (const auto& [key, thread] : threads_) spent[thread.name] += thread.last_ms - thread.first_ms;
  return spent;
}

std::map<std::string, double> CpuMeter::by_process_name() const {
  std::map<std::string, double> spent;
  // The process part is the text before the first '/', so processes that share a name are summed
  // together.
  for (const auto& [name, ms] : by_thread_name()) spent[name.substr(0, name.find('/'))] += ms;
  return spent;
}

// atof skips the spaces after the colon and stops before a unit such as " kB"; a missing field or
// process gives 0.
double status_field(pid_t pid, const std::string& field) {
  std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field + ":")) return std::atof(line.c_str() + field.size() + 1);
  return 0;
}

double pss_mb(pid_t pid) {
  std::istringstream rollup(read_file("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  for (std::string line; std::getline(rollup, line);)
    if (line.starts_with("Pss:")) return std::atof(line.c_str() + 4) / 1024.0;
  return 0;
}

double distinct_resident_mb(const std::vector<pid_t>& tree) {
  const long page = sysconf(_SC_PAGESIZE);
  std::unordered_set<std::uint64_t> frames;
  std::uint64_t swapped = 0;
  for (pid_t pid : tree) {
    const std::string process = "/proc/" + std::to_string(pid);
    const int pagemap = open((process + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
    if (pagemap < 0) continue;
    // Only mappings with resident pages are read: the web process reserves
    // many gigabytes of address space that hold nothing.
    std::istringstream smaps(read_file(process + "/smaps"));
    std::uint64_t start = 0, end = 0;
    std::vector<std::uint64_t> entries;
    for (std::string line; std::getline(smaps, line);) {
      // Only a mapping header begins with a hex address running up to a '-' within 17 characters;
      // field lines such as "Rss:" fail this test and keep the last header's range.
      if (const auto dash = line.find('-'); dash != std::string::npos && dash < 17 &&
                                            line.find_first_not_of("0123456789abcdef") == dash) {
        start = std::strtoull(line.c_str(), nullptr, 16);
        end = std::strtoull(line.c_str() + dash + 1, nullptr, 16);
        continue;
      }
      // The Rss line follows its mapping's header, so start and end still belong to that mapping.
      if (!line.starts_with("Rss:") || std::atol(line.c_str() + 4) == 0) continue;
      // Pagemap has one 8-byte entry per page: a mapping from 0x1000 to 0x5000 with 4096-byte
      // pages needs 4 entries read at offset 8.
      entries.resize((end - start) / page);
      const auto bytes = static_cast<ssize_t>(entries.size() * sizeof(std::uint64_t));
      // A short read, for instance because the process ended, skips the mapping.
      if (pread(pagemap, entries.data(), bytes, static_cast<off_t>(start / page * sizeof(std::uint64_t))) != bytes)
        continue;
      for (std::uint64_t entry : entries) {
        // Bit 63 marks a present page whose frame number is in bits 0 to 54; the set counts each
        // frame once across all processes, while swapped pages (bit 62) are counted once per
        // entry.
        if (entry & (1ull << 63)) frames.insert(entry & ((1ull << 55) - 1));
        else if (entry & (1ull << 62)) ++swapped;
      }
    }
    close(pagemap);
  }
  return static_cast<double>(frames.size() + swapped) * static_cast<double>(page) / (1024.0 * 1024.0);
}

}  // namespace window_bench
