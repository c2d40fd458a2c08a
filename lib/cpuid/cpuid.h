#pragma once
// CPU identification: what the processor says about itself (brand, vendor, family and model,
// core counts, clock, features, cache sizes), examined once per process.

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zoze::cpuid {

enum class Vendor {
  VendorUnknown,
  Intel,
  AMD,
  VIA,
  Transmeta,
  NSC,
  KVM,
  MSVM,
  VMware,
  XenHVM,
  Bhyve,
  Hygon,
  SiS,
  RDC,
  Ampere,
  ARM,
  Broadcom,
  Cavium,
  DEC,
  Fujitsu,
  Infineon,
  Motorola,
  NVIDIA,
  AMCC,
  Qualcomm,
  Marvell,
};

/// The vendor names as printed, indexed by Vendor.
inline constexpr std::array<std::string_view, 26> kVendorNames = {
    "VendorUnknown", "Intel",  "AMD",      "VIA",      "Transmeta", "NSC",     "KVM",
    "MSVM",          "VMware", "XenHVM",   "Bhyve",    "Hygon",     "SiS",     "RDC",
    "Ampere",        "ARM",    "Broadcom", "Cavium",   "DEC",       "Fujitsu", "Infineon",
    "Motorola",      "NVIDIA", "AMCC",     "Qualcomm", "Marvell",
};

/// Feature names in the order in which present features are listed; a feature's index here is
/// its bit in CpuInfo::features.
inline constexpr std::array<std::string_view, 118> kFeatureNames = {
    "ADX",
    "AESNI",
    "AMD3DNOW",
    "AMD3DNOWEXT",
    "AMXBF16",
    "AMXINT8",
    "AMXTILE",
    "AVX",
    "AVX2",
    "AVX512BF16",
    "AVX512BITALG",
    "AVX512BW",
    "AVX512CD",
    "AVX512DQ",
    "AVX512ER",
    "AVX512F",
    "AVX512FP16",
    "AVX512IFMA",
    "AVX512PF",
    "AVX512VBMI",
    "AVX512VBMI2",
    "AVX512VL",
    "AVX512VNNI",
    "AVX512VP2INTERSECT",
    "AVX512VPOPCNTDQ",
    "AVXSLOW",
    "BMI1",
    "BMI2",
    "CLDEMOTE",
    "CLMUL",
    "CLZERO",
    "CMOV",
    "CPBOOST",
    "CX16",
    "ENQCMD",
    "ERMS",
    "F16C",
    "FMA3",
    "FMA4",
    "GFNI",
    "HLE",
    "HTT",
    "HWA",
    "HYPERVISOR",
    "IBPB",
    "IBS",
    "IBSBRNTRGT",
    "IBSFETCHSAM",
    "IBSFFV",
    "IBSOPCNT",
    "IBSOPCNTEXT",
    "IBSOPSAM",
    "IBSRDWROPCNT",
    "IBSRIPINVALIDCHK",
    "INT_WBINVD",
    "INVLPGB",
    "LZCNT",
    "MCAOVERFLOW",
    "MCOMMIT",
    "MMX",
    "MMXEXT",
    "MOVDIR64B",
    "MOVDIRI",
    "MPX",
    "MSRIRC",
    "NX",
    "POPCNT",
    "RDPRU",
    "RDRAND",
    "RDSEED",
    "RDTSCP",
    "RTM",
    "RTM_ALWAYS_ABORT",
    "SERIALIZE",
    "SGX",
    "SGXLC",
    "SHA",
    "SSE",
    "SSE2",
    "SSE3",
    "SSE4",
    "SSE42",
    "SSE4A",
    "SSSE3",
    "STIBP",
    "SUCCOR",
    "TBM",
    "TSXLDTRK",
    "VAES",
    "VMX",
    "VPCLMULQDQ",
    "WAITPKG",
    "WBNOINVD",
    "XOP",
    "AESARM",
    "ARMCPUID",
    "ASIMD",
    "ASIMDDP",
    "ASIMDHP",
    "ASIMDRDM",
    "ATOMICS",
    "CRC32",
    "DCPOP",
    "EVTSTRM",
    "FCMA",
    "FP",
    "FPHP",
    "GPA",
    "JSCVT",
    "LRCPC",
    "PMULL",
    "SHA1",
    "SHA2",
    "SHA3",
    "SHA512",
    "SM3",
    "SM4",
    "SVE",
};

/// The index of a feature name in kFeatureNames, or kFeatureNames.size() when unknown.
size_t featureIndex(std::string_view name);

/// What is known about the processor; each field keeps its default when it cannot be told.
struct CpuInfo {
  std::string brandName;
  Vendor vendor = Vendor::VendorUnknown;
  int family = 0;
  int model = 0;
  int physicalCores = 0;
  int threadsPerCore = 1;
  int logicalCores = 0;
  int64_t hz = 0;
  std::bitset<kFeatureNames.size()> features;
  int cacheLine = 0;
  int l1Data = -1;
  int l1Instruction = -1;
  int l2 = -1;
  int l3 = -1;

  bool has(std::string_view feature) const;
  void set(std::string_view feature);
  /// The names of the features present, in kFeatureNames order.
  std::vector<std::string> featureList() const;
};

/// The processor of this machine, examined on first use and kept for the rest of the process.
const CpuInfo& cpu();

/// Examines the processor now (CPUID on x86; HWCAP and /proc/cpuinfo on ARM; /proc/cpuinfo
/// elsewhere), with the kernel's cpufreq or cpuinfo clock when the processor names none and the
/// kernel's topology when CPUID's core counts are unusable (see mendTopology).
CpuInfo detect();

/// One CPUID answer.
struct Registers {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

/// Decodes x86 CPUID answers given by `query(leaf, subleaf)` and the OS-enabled state
/// components `xcr0`; pure, so that tests can feed recorded answers.
using Query = std::function<Registers(uint32_t leaf, uint32_t subleaf)>;
CpuInfo decodeX86(const Query& query, uint64_t xcr0);

/// Fills the record from the kernel's view of the processor, where no CPUID instruction exists:
/// the ARM HWCAP bits of the auxiliary vector (0 elsewhere) and the text of /proc/cpuinfo (brand,
/// the ARM implementer as vendor, architecture as family, part as model, logical cores, clock).
CpuInfo decodeKernelView(uint64_t hwcap, std::string_view cpuinfo);

/// One online logical processor as the kernel's topology describes it.
struct KernelCpu {
  int package = 0;
  int die = 0;
  int core = 0;
};

/// The online logical processors under `cpuDir` (normally /sys/devices/system/cpu): those its
/// "online" list names, each with the package, die and core ids of its topology/ folder (a
/// processor without them counts as a core of its own); empty when the list cannot be read.
std::vector<KernelCpu> readKernelTopology(const std::string& cpuDir);

/// Takes the core counts from the kernel's topology when the processor's own leave nothing usable
/// (no logical processor, or fewer than the kernel has online, as under some hypervisors):
/// logical processors are the online ones, physical cores the distinct package/die/core ids.
/// Leaves the record alone when `online` is empty or the processor's counts cover it.
void mendTopology(CpuInfo& info, const std::vector<KernelCpu>& online);

/// The clock in Hz from a brand string such as "... @ 2.60GHz"; 0 when it names none.
int64_t hzFromBrand(std::string_view brand);

/// The clock in Hz from the first "cpu MHz" line of /proc/cpuinfo text; 0 when there is none.
int64_t hzFromCpuinfo(std::string_view cpuinfo);

}  // namespace zoze::cpuid
