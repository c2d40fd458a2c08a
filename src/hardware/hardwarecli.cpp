// The `hardware` command.

#include "format/print.h"
#include "hardware/bench.h"
#include "hardware/hardware.h"
#include "shell/commands.h"

namespace zoze {

// The positional argument accepts "bench" plus the names that smbiosTypeNames supplies, and the
// action, run later, branches on the value.
void cmdHardware(cli::Command& cmd) {
  cmd.spec = "TYPE";
  std::string& hardwareType =
      cmd.stringArg("TYPE", "", "Valid Options: bench, ram, bat, slots, firmware, system, cpu");
  std::vector<std::string> types{"bench"};
  for (auto& name : smbiosTypeNames()) types.push_back(std::move(name));
  cmd.choices("TYPE", std::move(types));
  // Capturing by reference is sound because hardwareType is itself a reference: the lambda reaches
  // the string stringArg returned, not a dead local.
  cmd.action = [&hardwareType] {
    if (hardwareType == "bench") {
      benchmarkCPU();
      KeloBench();
    } else if (isSmbiosType(hardwareType)) {
      showsmbios(hardwareType);
    } else {
      println(kValidHardwareOptions);
    }
  };
}

}  // namespace zoze
