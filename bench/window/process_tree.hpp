#pragma once
// What /proc says about a program and every process below it: processor time,
// memory and threads, read at one moment.

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace window_bench {

// `root` and every descendant that is still running, `root` first.
std::vector<pid_t> process_tree(pid_t root);

// Processor time that the threads of a process tree spend over an interval,
// to the nanosecond. Threads may end within it, taking their times with them,
// so each thread is read at every sample and counts to its last reading; call
// sample() often (the error is what a thread spends after its last reading).
class CpuMeter {
 public:
  explicit CpuMeter(std::vector<pid_t> tree);
  void sample();
  double total_ms() const;
  // Keyed "process/thread" by their names, summed over threads of one name.
  std::map<std::string, double> by_thread_name() const;
  // Keyed by the process's name.
  std::map<std::string, double> by_process_name() const;

 private:
  struct Thread {
    std::string name;
    double first_ms = 0;
    double last_ms = 0;
  };
  std::vector<pid_t> tree_;
  std::map<std::string, Thread> threads_;  // by "pid/tid"
  bool started_ = false;
};

// A field of /proc/PID/status, e.g. "VmRSS" (in kB) or "Threads"; 0 when absent.
double status_field(pid_t pid, const std::string& field);

// Proportional set size of one process (MB).
double pss_mb(pid_t pid);

// Resident pages of the whole tree, each physical page counted once however
// many of its processes map it (MB): what the tree needs when it runs alone.
double distinct_resident_mb(const std::vector<pid_t>& tree);

}  // namespace window_bench
