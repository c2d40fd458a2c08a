/*
 * Reads and sets the CPU affinity mask through the Linux sched calls. Pid 0 in them means the
 * calling thread; threads it starts later inherit its mask.
 */
#include "tasks/processors.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>

namespace zoze::tasks {

Error useAllProcessors() {
  long online = ::sysconf(_SC_NPROCESSORS_CONF);
  // sysconf gives -1 on failure; the upper bound keeps CPU_SET inside the fixed-size set.
  if (online < 1 || online > CPU_SETSIZE) online = CPU_SETSIZE;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (long i = 0; i < online; ++i) CPU_SET(static_cast<int>(i), &set);
  if (::sched_setaffinity(0, sizeof set, &set) != 0) {
    return Error("sched_setaffinity: " + errnoText(errno));
  }
  return {};
}

Error limitProcessors(int count) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
    return Error("sched_getaffinity: " + errnoText(errno));
  }
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  int current = ::sched_getcpu();
  int taken = 0;
  // Keep the processor the process is on, so that limiting it does not move it.
  if (current >= 0 && current < CPU_SETSIZE && CPU_ISSET(current, &allowed)) {
    CPU_SET(current, &chosen);
    ++taken;
  }
  // Fills up from processor 0, not from the current one: with 0, 2 and 3 allowed, running on 2 and
  // a count of 2, the result is 2 and 0.
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
    if (CPU_ISSET(cpu, &allowed) && !CPU_ISSET(cpu, &chosen)) {
      CPU_SET(cpu, &chosen);
      ++taken;
    }
  }
  if (taken == 0) return Error("no processor allowed");
  if (::sched_setaffinity(0, sizeof chosen, &chosen) != 0) {
    return Error("sched_setaffinity: " + errnoText(errno));
  }
  return {};
}

}  // namespace zoze::tasks

namespace zoze::tasks {

int availableProcessors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  // A failed query counts as one processor, which keeps the result at least 1.
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
  const int count = CPU_COUNT(&allowed);
  return count > 0 ? count : 1;
}

}  // namespace zoze::tasks
