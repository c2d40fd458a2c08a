#pragma once
// How many processors the process may run on at the same time.

#include "base/error.h"

namespace zoze::tasks {

/// Lets the process run on every processor the machine has online (within what the system
/// allows it); the error says why the kernel refused.
Error useAllProcessors();

/// Limits the process to `count` processors: the one it runs on now and the next allowed ones.
Error limitProcessors(int count);

}  // namespace zoze::tasks

namespace zoze::tasks {

/// How many processors the process may run on now (its affinity mask, so `taskset -c 0`
/// gives 1); at least 1.
int availableProcessors();

}  // namespace zoze::tasks
