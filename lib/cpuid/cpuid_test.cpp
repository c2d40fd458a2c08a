#include "cpuid/cpuid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#include <unistd.h>

namespace zoze::cpuid {
namespace {

// The value of a /proc/cpuinfo line "Key: value", or empty.
std::string field(const std::string& text, const std::string& key) {
  // The first matching line wins, so on a machine with many processors this reads the first block.
  // Keys must match in full once trailing blanks are cut, which keeps "model" from matching "model
  // name".
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string k = line.substr(0, colon);
    while (!k.empty() && (k.back() == ' ' || k.back() == '\t')) k.pop_back();
    if (k != key) continue;
    auto v = line.substr(colon + 1);
    // For a blank value find_first_not_of gives npos, and min turns that into the value's length,
    // so substr returns an empty string instead of throwing.
    return v.substr(std::min(v.size(), v.find_first_not_of(" \t")));
  }
  return "";
}

TEST(CpuInfo, DefaultsWhenNothingIsKnown) {
  CpuInfo info;
  EXPECT_EQ(info.brandName, "");
  EXPECT_EQ(kVendorNames[static_cast<size_t>(info.vendor)], "VendorUnknown");
  EXPECT_EQ(info.family, 0);
  EXPECT_EQ(info.physicalCores, 0);
  EXPECT_EQ(info.threadsPerCore, 1);
  EXPECT_EQ(info.logicalCores, 0);
  EXPECT_EQ(info.hz, 0);
  EXPECT_TRUE(info.featureList().empty());
  EXPECT_EQ(info.cacheLine, 0);
  EXPECT_EQ(info.l1Data, -1);
  EXPECT_EQ(info.l1Instruction, -1);
  EXPECT_EQ(info.l2, -1);
  EXPECT_EQ(info.l3, -1);
}

// The names are set out of order on purpose, since the list must follow the table and not the
// calls. An unknown name is dropped by set without effect, and featureIndex reports it as one past
// the last valid index.
TEST(CpuInfo, ListsFeaturesInTheFixedOrder) {
  CpuInfo info;
  info.set("SVE");
  info.set("ADX");
  info.set("SSE42");
  info.set("NOSUCH");
  EXPECT_EQ(info.featureList(), (std::vector<std::string>{"ADX", "SSE42", "SVE"}));
  EXPECT_EQ(featureIndex("NOSUCH"), kFeatureNames.size());
}

// The results are compared exactly, so the fraction has to survive: 2599.998 MHz must give
// 2,599,998,000 Hz. A brand without a rating gives 0, which means unknown.
TEST(hzFromBrand, ReadsTheRating) {
  EXPECT_EQ(hzFromBrand("Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz"), 3'200'000'000);
  EXPECT_EQ(hzFromBrand("VIA Nano @ 1600MHz"), 1'600'000'000);
  EXPECT_EQ(hzFromBrand("Intel(R) Xeon(R) Processor"), 0);
  EXPECT_EQ(hzFromCpuinfo("processor\t: 0\ncpu MHz\t\t: 2599.998\n"), 2'599'998'000);
  EXPECT_EQ(hzFromCpuinfo("processor\t: 0\n"), 0);
}

TEST(decodeX86, ExtremeAnswersSaturateInsteadOfOverflowing) {
  // Every field of the cache leaf and of the TSC leaf at its largest, and a brand rating with
  // more digits than 64 bits hold: what a hostile hypervisor may answer.
  std::map<std::pair<uint32_t, uint32_t>, Registers> answers = {
      {{0, 0}, {0x15, 0x756E6547, 0x49656E69, 0x6C65746E}},  // GenuineIntel
      {{4, 0}, {0x21, 0xFFFFFFFF, 0xFFFFFFFF, 0}},
      {{4, 1}, {0x43, 0x00000000, 0x00000000, 0}},
      {{0x15, 0}, {1, 0xFFFFFFFF, 0xFFFFFFFF, 0}},
  };
  auto query = [&](uint32_t leaf, uint32_t sub) {
    auto it = answers.find({leaf, sub});
    return it == answers.end() ? Registers{} : it->second;
  };
  CpuInfo info = decodeX86(query, 0);
  EXPECT_EQ(info.l1Data, INT32_MAX);
  EXPECT_EQ(info.l2, 1);
  EXPECT_EQ(info.hz, INT64_MAX);
  answers[{0x15, 0}] = {3, 0x80000000, 0x80000000, 0};
  EXPECT_EQ(decodeX86(query, 0).hz, 1537228672809129301);
  EXPECT_EQ(hzFromBrand(std::string(400, '9') + "GHz"), 0);
  EXPECT_EQ(hzFromBrand("Processor @ 99999999999GHz"), 0);
  EXPECT_EQ(hzFromCpuinfo("cpu MHz\t: " + std::string(400, '9') + "\n"), 0);
}

TEST(decodeX86, DecodesRecordedAnswers) {
  // An AMD Zen 2 part as its CPUID answers describe it: family 17h model 71h, 8 cores with 2
  // threads each.
  std::map<std::pair<uint32_t, uint32_t>, Registers> answers = {
      {{0, 0}, {0x10, 0x68747541, 0x444D4163, 0x69746E65}},
      {{1, 0}, {0x00870F10, 0x00100800, 0x7ED8320B, 0x178BFBFF}},
      {{7, 0}, {0, 0x219C91A9, 0x00400004, 0}},
      {{0x80000000, 0}, {0x8000001F, 0, 0, 0}},
      {{0x80000001, 0}, {0x00870F10, 0x40000000, 0x75C237FF, 0x2FD3FBFF}},
      {{0x80000002, 0}, {0x20444D41, 0x657A7952, 0x2037206E, 0x30303733}},
      {{0x80000003, 0}, {0x2D382058, 0x65726F43, 0x6F725020, 0x73736563}},
      {{0x80000004, 0}, {0x2020726F, 0x20202020, 0x20202020, 0x00202020}},
      {{0x80000007, 0}, {0, 0x3B, 0, 0x6799}},
      {{0x80000008, 0}, {0x3030, 0x010EB757, 0x700F, 0}},
      {{0x8000001D, 0}, {0x4121, 0x01C0003F, 0x3F, 0}},
      {{0x8000001D, 1}, {0x4122, 0x01C0003F, 0x3F, 0}},
      {{0x8000001D, 2}, {0x4143, 0x01C0003F, 0x3FF, 0x2}},
      {{0x8000001D, 3}, {0x3C163, 0x03C0003F, 0x3FFF, 0x1}},
      {{0x8000001E, 0}, {0, 0x100, 0, 0}},
  };
  // A leaf that was not recorded answers with four zero registers, so the decoder must read zeros
  // as "nothing reported".
  auto query = [&](uint32_t leaf, uint32_t sub) {
    auto it = answers.find({leaf, sub});
    return it == answers.end() ? Registers{} : it->second;
  };
  // The second argument has bits 0 to 2 set: x87, SSE and AVX state enabled by the operating
  // system. Passing 0x3 at the end of this test clears the AVX bit, and AVX2 must then vanish
  // although the CPUID answers are the same.
  CpuInfo info = decodeX86(query, 0x7);
  EXPECT_EQ(info.brandName, "AMD Ryzen 7 3700X 8-Core Processor");
  EXPECT_EQ(info.vendor, Vendor::AMD);
  // Leaf 1 EAX is 0x00870F10. The base family Fh plus the extended family 8 gives 17h, and the
  // extended model 7 placed before the base model 1 gives 71h.
  EXPECT_EQ(info.family, 0x17);
  EXPECT_EQ(info.model, 0x71);
  // ECX of leaf 80000008h ends in 0Fh, one less than the 16 logical processors. EBX of 8000001Eh
  // holds 1 in bits 8 to 15, one less than the 2 threads per core, which leaves 16 / 2 = 8 cores.
  EXPECT_EQ(info.logicalCores, 16);
  EXPECT_EQ(info.threadsPerCore, 2);
  EXPECT_EQ(info.physicalCores, 8);
  EXPECT_EQ(info.cacheLine, 64);
  // Cache sizes are ways times line size times sets, each stored less one. For L1 data that is 8 *
  // 64 * 64 = 32 KiB, for L2 8 * 64 * 1024 = 512 KiB, and for L3 16 * 64 * 16384 = 16 MiB.
  EXPECT_EQ(info.l1Data, 32 * 1024);
  EXPECT_EQ(info.l1Instruction, 32 * 1024);
  EXPECT_EQ(info.l2, 512 * 1024);
  EXPECT_EQ(info.l3, 16 * 1024 * 1024);
  // This brand string carries no "@" rating, so the clock stays unknown here.
  EXPECT_EQ(info.hz, 0);
  for (const char* name : {"AVX", "AVX2", "SSE4A", "CLZERO", "SHA", "LZCNT", "CPBOOST", "SUCCOR"}) {
    EXPECT_TRUE(info.has(name)) << name;
  }
  for (const char* name : {"AVX512F", "AVXSLOW", "HLE", "ASIMD"}) {
    EXPECT_FALSE(info.has(name)) << name;
  }
  // Without the operating system's consent the AVX family is not usable.
  EXPECT_FALSE(decodeX86(query, 0x3).has("AVX2"));
}

TEST(decodeKernelView, ReadsHwcapAndCpuinfo) {
  const char* cpuinfo =
      "processor\t: 0\nBogoMIPS\t: 50.00\nFeatures\t: fp asimd\nCPU implementer\t: 0x41\n"
      "CPU architecture: 8\nCPU variant\t: 0x3\nCPU part\t: 0xd0c\n\n"
      "processor\t: 1\nCPU implementer\t: 0x41\n";
  // Bits 0, 1, 7, 22 and 31 stand for FP, ASIMD, CRC32, SVE and GPA. The shifts are unsigned so
  // that bit 31 widens to 64 bits without setting the upper half.
  CpuInfo info =
      decodeKernelView((1u << 0) | (1u << 1) | (1u << 7) | (1u << 22) | (1u << 31), cpuinfo);
  EXPECT_EQ(info.vendor, Vendor::ARM);
  EXPECT_EQ(info.family, 8);
  EXPECT_EQ(info.model, 0xd0c);
  // Processors are counted by their "processor" lines. The second block names no architecture or
  // part, and the values from the first must still stand.
  EXPECT_EQ(info.logicalCores, 2);
  EXPECT_EQ(info.featureList(), (std::vector<std::string>{"ASIMD", "CRC32", "FP", "GPA", "SVE"}));

  // With no HWCAP bits the feature list is empty. The brand must come from "cpu model" and not
  // from the "system type" line before it.
  CpuInfo mips = decodeKernelView(0,
                                  "system type\t\t: MediaTek MT7621\nprocessor\t\t: 0\n"
                                  "cpu model\t\t: MIPS 1004Kc V2.15\n\nprocessor\t\t: 1\n");
  EXPECT_EQ(mips.brandName, "MIPS 1004Kc V2.15");
  EXPECT_EQ(mips.vendor, Vendor::VendorUnknown);
  EXPECT_EQ(mips.logicalCores, 2);
  EXPECT_EQ(mips.threadsPerCore, 1);
  EXPECT_TRUE(mips.featureList().empty());
  EXPECT_EQ(mips.l1Data, -1);
}

using Answers = std::map<std::pair<uint32_t, uint32_t>, Registers>;

Query queryOf(const Answers& answers) {
  // The map is captured by reference, so it must outlive the returned query. Pass a named map, not
  // a temporary.
  return [&answers](uint32_t leaf, uint32_t sub) {
    auto it = answers.find({leaf, sub});
    return it == answers.end() ? Registers{} : it->second;
  };
}

// The three brand leaves spelling `brand`, zero-padded to 48 bytes.
void putBrand(Answers& answers, std::string brand) {
  // Padding to the full 48 bytes keeps the index below in range for short brands; a longer brand
  // would be cut to 48.
  brand.resize(48, '\0');
  for (uint32_t i = 0; i < 3; ++i) {
    uint32_t words[4];
    for (int w = 0; w < 4; ++w) {
      words[w] = 0;
      for (int b = 0; b < 4; ++b) {
        // The first character goes into the lowest byte, as CPUID delivers it: "Oxid" becomes
        // 0x6469784F. The cast to unsigned char stops a byte above 7Fh from being sign-extended
        // over its neighbours.
        words[w] |= uint32_t{static_cast<unsigned char>(brand[i * 16 + w * 4 + b])} << (8 * b);
      }
    }
    answers[{0x80000002 + i, 0}] = {words[0], words[1], words[2], words[3]};
  }
}

// A 2-vCPU virtual machine whose hypervisor names its own brand, reports one core in 80000008h
// and leaves the topology leaves 0Bh and 8000001Eh empty, while the kernel has 2 CPUs online.
Answers virtualMachineAnswers() {
  Answers answers = {
      {{0, 0}, {0x10, 0x68747541, 0x444D4163, 0x69746E65}},
      // Family 1Ah model 02h; CLFLUSH line 8 quadwords, no HTT; SSE4.2, POPCNT, AES, OSXSAVE,
      // AVX, hypervisor.
      {{1, 0}, {0x00B00F20, 0x00000800, 0x9A982203, 0x078BFBFF}},
      {{7, 0}, {0, 0x00000128, 0, 0}},
      {{0x80000000, 0}, {0x80000021, 0, 0, 0}},
      {{0x80000001, 0}, {0x00B00F20, 0, 0x00000061, 0x2FD3FBFF}},
      {{0x80000008, 0}, {0x3030, 0, 0, 0}},
  };
  putBrand(answers, "Oxide Virtual Turin-like Processor");
  return answers;
}

TEST(decodeX86, KeepsWhatAVirtualProcessorSays) {
  Answers answers = virtualMachineAnswers();
  CpuInfo info = decodeX86(queryOf(answers), 0x7);
  EXPECT_EQ(info.brandName, "Oxide Virtual Turin-like Processor");
  EXPECT_EQ(info.vendor, Vendor::AMD);
  EXPECT_EQ(info.family, 0x1A);
  EXPECT_EQ(info.model, 0x02);
  EXPECT_EQ(info.cacheLine, 64);
  EXPECT_EQ(info.hz, 0);
  // The processor's own answer, although the kernel hides LZCNT and SSE4A on such machines.
  EXPECT_EQ(info.featureList(),
            (std::vector<std::string>{"AESNI", "AVX",    "AVX2",       "BMI1",  "BMI2", "CLMUL",
                                      "CMOV",  "CX16",   "HYPERVISOR", "LZCNT", "MMX",  "MMXEXT",
                                      "NX",    "POPCNT", "RDTSCP",     "SSE",   "SSE2", "SSE3",
                                      "SSE4",  "SSE42",  "SSE4A",      "SSSE3"}));
  // Its topology leaves claim one logical processor: no help for the kernel's two.
  EXPECT_EQ(info.logicalCores, 1);
  mendTopology(info, {{0, 0, 0}, {0, 0, 1}});
  EXPECT_EQ(info.logicalCores, 2);
  EXPECT_EQ(info.physicalCores, 2);
  EXPECT_EQ(info.threadsPerCore, 1);
  EXPECT_EQ(info.brandName, "Oxide Virtual Turin-like Processor");
}

TEST(mendTopology, TakesTheKernelsCountsOnlyWhenTheProcessorsFallShort) {
  struct Case {
    int logical, physical, threads;
    std::vector<KernelCpu> online;
    int wantLogical, wantPhysical, wantThreads;
  };
  // Each row gives the counts before the call, the online processors, then the counts expected
  // after it. Threads per core follow from the other two: 4 online over 2 distinct cores is 2.
  const Case cases[] = {
      // Usable counts stay, even with fewer processors online than the package has.
      {16, 8, 2, {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 0, 1}}, 16, 8, 2},
      {4, 4, 1, {}, 4, 4, 1},
      // Nothing from CPUID: two cores with two threads each.
      {0, 0, 1, {{0, 0, 0}, {0, 0, 1}, {0, 0, 0}, {0, 0, 1}}, 4, 2, 2},
      // Two sockets of one core each: the same core id in each package is two cores.
      {1, 1, 1, {{0, 0, 0}, {1, 0, 0}}, 2, 2, 1},
  };
  for (const Case& c : cases) {
    CpuInfo info;
    info.logicalCores = c.logical;
    info.physicalCores = c.physical;
    info.threadsPerCore = c.threads;
    mendTopology(info, c.online);
    EXPECT_EQ(std::tie(info.logicalCores, info.physicalCores, info.threadsPerCore),
              std::tie(c.wantLogical, c.wantPhysical, c.wantThreads))
        << c.online.size() << " online, " << c.logical << " from CPUID";
  }
}

TEST(readKernelTopology, ReadsTheOnlineProcessorsIds) {
  namespace fs = std::filesystem;
  fs::path root = fs::path(::testing::TempDir()) / "cpuid_topology";
  fs::remove_all(root);
  auto put = [&](const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  };
  // cpu1 is offline; cpu3 has no topology folder (as in some containers).
  put(root / "online", "0,2-3\n");
  put(root / "cpu0/topology/physical_package_id", "0\n");
  put(root / "cpu0/topology/die_id", "0\n");
  put(root / "cpu0/topology/core_id", "5\n");
  put(root / "cpu1/topology/core_id", "6\n");
  put(root / "cpu2/topology/physical_package_id", "1\n");
  put(root / "cpu2/topology/core_id", "5\n");
  std::vector<KernelCpu> cpus = readKernelTopology(root.string());
  ASSERT_EQ(cpus.size(), 3u);
  EXPECT_EQ(std::tie(cpus[0].package, cpus[0].die, cpus[0].core), std::make_tuple(0, 0, 5));
  EXPECT_EQ(std::tie(cpus[1].package, cpus[1].die, cpus[1].core), std::make_tuple(1, 0, 5));
  EXPECT_EQ(cpus[2].package, 0);
  EXPECT_LT(cpus[2].core, 0);
  EXPECT_TRUE(readKernelTopology((root / "missing").string()).empty());
  fs::remove_all(root);
}

#if defined(__x86_64__) || defined(__i386__)
// The running machine. Only what the kernel must see as the processor does (vendor, family,
// model) is compared with /proc/cpuinfo: under a hypervisor the brand, the topology leaves and
// the feature flags the kernel shows may differ from what CPUID answers in user space. The rest
// is compared with CPUID answers read here.
TEST(detect, AgreesWithTheKernelAndWithRawCpuid) {
  std::ifstream in("/proc/cpuinfo");
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string cpuinfo = buffer.str();
  CpuInfo info = detect();

  std::string vendor = field(cpuinfo, "vendor_id");
  const std::map<std::string, Vendor> vendors = {{"GenuineIntel", Vendor::Intel},
                                                 {"AuthenticAMD", Vendor::AMD},
                                                 {"HygonGenuine", Vendor::Hygon},
                                                 {"CentaurHauls", Vendor::VIA}};
  if (auto it = vendors.find(vendor); it != vendors.end()) {
    EXPECT_EQ(info.vendor, it->second);
  }
  EXPECT_EQ(std::to_string(info.family), field(cpuinfo, "cpu family"));
  EXPECT_EQ(std::to_string(info.model), field(cpuinfo, "model"));

  auto raw = [](uint32_t leaf, uint32_t sub) {
    Registers r;
    __cpuid_count(leaf, sub, r.eax, r.ebx, r.ecx, r.edx);
    return r;
  };
  uint32_t maxExt = raw(0x80000000, 0).eax;
  if (maxExt >= 0x80000004) {
    std::string brand;
    for (uint32_t leaf = 0x80000002; leaf <= 0x80000004; ++leaf) {
      Registers r = raw(leaf, 0);
      for (uint32_t word : {r.eax, r.ebx, r.ecx, r.edx}) {
        for (int b = 0; b < 4; ++b) brand += static_cast<char>((word >> (8 * b)) & 0xFF);
      }
    }
    brand.resize(brand.find('\0') == std::string::npos ? brand.size() : brand.find('\0'));
    brand.erase(0, brand.find_first_not_of(' '));
    brand.erase(brand.find_last_not_of(' ') + 1);
    EXPECT_EQ(info.brandName, brand);
  }
  Registers leaf1 = raw(1, 0);
  EXPECT_EQ(info.cacheLine, static_cast<int>(((leaf1.ebx >> 8) & 0xFF) * 8));
  struct Bit {
    const char* name;
    uint32_t leaf;
    uint32_t Registers::*reg;
    int bit;
  };
  const Bit bits[] = {
      {"SSE2", 1, &Registers::edx, 26},          {"SSE42", 1, &Registers::ecx, 20},
      {"POPCNT", 1, &Registers::ecx, 23},        {"AESNI", 1, &Registers::ecx, 25},
      {"HYPERVISOR", 1, &Registers::ecx, 31},    {"BMI2", 7, &Registers::ebx, 8},
      {"SHA", 7, &Registers::ebx, 29},           {"LZCNT", 0x80000001, &Registers::ecx, 5},
      {"SSE4A", 0x80000001, &Registers::ecx, 6}, {"NX", 0x80000001, &Registers::edx, 20},
  };
  uint32_t maxLeaf = raw(0, 0).eax;
  for (const Bit& b : bits) {
    bool exists = b.leaf >= 0x80000000 ? maxExt >= b.leaf : maxLeaf >= b.leaf;
    bool set = exists && ((raw(b.leaf, 0).*b.reg >> b.bit) & 1);
    EXPECT_EQ(info.has(b.name), set) << b.name;
  }

  // Every processor the kernel has online is counted, whatever the topology leaves say.
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  EXPECT_GE(info.logicalCores, online);
  EXPECT_GE(info.physicalCores, 1);
  EXPECT_GE(info.threadsPerCore, 1);
  EXPECT_LE(info.physicalCores * info.threadsPerCore, info.logicalCores);
  if (info.hz == 0) {
    EXPECT_EQ(field(cpuinfo, "cpu MHz"), "");
  }
}
#endif

}  // namespace
}  // namespace zoze::cpuid
