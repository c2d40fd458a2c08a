#include "cpuid/cpuid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/target.h"

namespace zoze::cpuid {
namespace {

std::string runText(const char* command) {
  std::string out;
  if (FILE* pipe = ::popen(command, "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// The value of an "lscpu" or /proc/cpuinfo line "Key: value", or empty.
std::string field(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string k = line.substr(0, colon);
    while (!k.empty() && (k.back() == ' ' || k.back() == '\t')) k.pop_back();
    if (k != key) continue;
    auto v = line.substr(colon + 1);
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

TEST(CpuInfo, ListsFeaturesInTheFixedOrder) {
  CpuInfo info;
  info.set("SVE");
  info.set("ADX");
  info.set("SSE42");
  info.set("NOSUCH");
  EXPECT_EQ(info.featureList(), (std::vector<std::string>{"ADX", "SSE42", "SVE"}));
  EXPECT_EQ(featureIndex("NOSUCH"), kFeatureNames.size());
}

TEST(hzFromBrand, ReadsTheRating) {
  EXPECT_EQ(hzFromBrand("Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz"), 3'200'000'000);
  EXPECT_EQ(hzFromBrand("VIA Nano @ 1600MHz"), 1'600'000'000);
  EXPECT_EQ(hzFromBrand("Intel(R) Xeon(R) Processor"), 0);
  EXPECT_EQ(hzFromCpuinfo("processor\t: 0\ncpu MHz\t\t: 2599.998\n"), 2'599'998'000);
  EXPECT_EQ(hzFromCpuinfo("processor\t: 0\n"), 0);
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
  auto query = [&](uint32_t leaf, uint32_t sub) {
    auto it = answers.find({leaf, sub});
    return it == answers.end() ? Registers{} : it->second;
  };
  CpuInfo info = decodeX86(query, 0x7);
  EXPECT_EQ(info.brandName, "AMD Ryzen 7 3700X 8-Core Processor");
  EXPECT_EQ(info.vendor, Vendor::AMD);
  EXPECT_EQ(info.family, 0x17);
  EXPECT_EQ(info.model, 0x71);
  EXPECT_EQ(info.logicalCores, 16);
  EXPECT_EQ(info.threadsPerCore, 2);
  EXPECT_EQ(info.physicalCores, 8);
  EXPECT_EQ(info.cacheLine, 64);
  EXPECT_EQ(info.l1Data, 32 * 1024);
  EXPECT_EQ(info.l1Instruction, 32 * 1024);
  EXPECT_EQ(info.l2, 512 * 1024);
  EXPECT_EQ(info.l3, 16 * 1024 * 1024);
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
  CpuInfo info =
      decodeKernelView((1u << 0) | (1u << 1) | (1u << 7) | (1u << 22) | (1u << 31), cpuinfo);
  EXPECT_EQ(info.vendor, Vendor::ARM);
  EXPECT_EQ(info.family, 8);
  EXPECT_EQ(info.model, 0xd0c);
  EXPECT_EQ(info.logicalCores, 2);
  EXPECT_EQ(info.featureList(), (std::vector<std::string>{"ASIMD", "CRC32", "FP", "GPA", "SVE"}));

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

// The running machine, checked against the kernel's own reading of the processor.
TEST(detect, AgreesWithProcCpuinfoAndLscpu) {
  if (std::string(kTargetArch) != "amd64" && std::string(kTargetArch) != "386") {
    GTEST_SKIP() << "x86 only";
  }
  std::ifstream in("/proc/cpuinfo");
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string cpuinfo = buffer.str();
  CpuInfo info = detect();
  EXPECT_EQ(info.brandName, field(cpuinfo, "model name"));
  std::string vendor = field(cpuinfo, "vendor_id");
  if (vendor == "GenuineIntel") {
    EXPECT_EQ(info.vendor, Vendor::Intel);
  } else if (vendor == "AuthenticAMD") {
    EXPECT_EQ(info.vendor, Vendor::AMD);
  }
  EXPECT_EQ(std::to_string(info.family), field(cpuinfo, "cpu family"));
  EXPECT_EQ(std::to_string(info.model), field(cpuinfo, "model"));
  EXPECT_EQ(std::to_string(info.cacheLine), field(cpuinfo, "clflush size"));
  EXPECT_GT(info.hz, 0);

  std::string lscpu = runText("LC_ALL=C lscpu 2>/dev/null");
  if (lscpu.empty()) GTEST_SKIP() << "lscpu not available";
  EXPECT_EQ(std::to_string(info.threadsPerCore), field(lscpu, "Thread(s) per core"));
  int perSocket = std::stoi(field(lscpu, "Core(s) per socket"));
  EXPECT_EQ(info.physicalCores, perSocket);

  // Every flag the kernel shows under a name of ours must be found, and the reverse.
  std::set<std::string> flags;
  std::istringstream words(field(cpuinfo, "flags"));
  for (std::string w; words >> w;) flags.insert(w);
  std::map<std::string, std::string> names = {
      {"ADX", "adx"},
      {"AESNI", "aes"},
      {"AVX", "avx"},
      {"AVX2", "avx2"},
      {"AVX512F", "avx512f"},
      {"AVX512BW", "avx512bw"},
      {"AVX512CD", "avx512cd"},
      {"AVX512DQ", "avx512dq"},
      {"AVX512VL", "avx512vl"},
      {"BMI1", "bmi1"},
      {"BMI2", "bmi2"},
      {"CLMUL", "pclmulqdq"},
      {"CMOV", "cmov"},
      {"CX16", "cx16"},
      {"ERMS", "erms"},
      {"F16C", "f16c"},
      {"FMA3", "fma"},
      {"GFNI", "gfni"},
      {"HYPERVISOR", "hypervisor"},
      {"LZCNT", "abm"},
      {"MMX", "mmx"},
      {"MOVDIRI", "movdiri"},
      {"NX", "nx"},
      {"POPCNT", "popcnt"},
      {"RDRAND", "rdrand"},
      {"RDSEED", "rdseed"},
      {"RDTSCP", "rdtscp"},
      {"SHA", "sha_ni"},
      {"SSE", "sse"},
      {"SSE2", "sse2"},
      {"SSE3", "pni"},
      {"SSE4", "sse4_1"},
      {"SSE42", "sse4_2"},
      {"SSSE3", "ssse3"},
      {"VAES", "vaes"},
      {"VPCLMULQDQ", "vpclmulqdq"},
      {"SSE4A", "sse4a"},
      {"XOP", "xop"},
      {"FMA4", "fma4"},
  };
  for (const auto& [ours, kernel] : names) {
    EXPECT_EQ(info.has(ours), flags.count(kernel) == 1) << ours << " / " << kernel;
  }
}

}  // namespace
}  // namespace zoze::cpuid
