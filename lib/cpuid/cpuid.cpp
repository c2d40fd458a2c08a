/*
 * Works out what the processor is from CPUID answers on x86 and from kernel files and capability
 * bits elsewhere, and keeps the result for the life of the process. The decoders turn raw
 * registers or text into a CpuInfo and take their input as arguments, while detect() gathers that
 * input for the platform it is built on. On x86 the decoded record is then patched from the
 * kernel: core counts first, then the clock if it is still 0. Helpers report absence as an empty
 * string, -1 or 0, so a missing file or leaf falls through to the next source or leaves a field at
 * its default.
 */
#include "cpuid/cpuid.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#if defined(__linux__) && (defined(__aarch64__) || defined(__arm__))
#include <sys/auxv.h>
#endif

#include "base/text.h"

namespace zoze::cpuid {
namespace {

bool bit(uint32_t value, int n) { return ((value >> n) & 1) != 0; }

// Unpacks a register into four characters, lowest byte first, which is how CPUID packs its texts:
// 0x756E6547 becomes "Genu". Zero bytes are kept, so the result is always four characters long.
std::string regText(uint32_t r) {
  std::string text;
  for (int i = 0; i < 4; ++i) text += static_cast<char>((r >> (8 * i)) & 0xFF);
  return text;
}

Vendor vendorFromId(const std::string& id) {
  struct Row {
    std::string_view id;
    Vendor vendor;
  };
  // Each id is exactly 12 characters, padding spaces included, because it is compared with three
  // whole registers. The KVM row gives its length explicitly, since a view built from the bare
  // literal would stop at the first zero byte.
  static constexpr Row kRows[] = {
      {"GenuineIntel", Vendor::Intel},
      {"AuthenticAMD", Vendor::AMD},
      {"AMDisbetter!", Vendor::AMD},
      {"CentaurHauls", Vendor::VIA},
      {"  Shanghai  ", Vendor::VIA},
      {"GenuineTMx86", Vendor::Transmeta},
      {"TransmetaCPU", Vendor::Transmeta},
      {"Geode by NSC", Vendor::NSC},
      {std::string_view("KVMKVMKVM\0\0\0", 12), Vendor::KVM},
      {"Microsoft Hv", Vendor::MSVM},
      {"VMwareVMware", Vendor::VMware},
      {"XenVMMXenVMM", Vendor::XenHVM},
      {"bhyve bhyve ", Vendor::Bhyve},
      {"HygonGenuine", Vendor::Hygon},
      {"SiS SiS SiS ", Vendor::SiS},
      {"RDC RDC RDC ", Vendor::RDC},
  };
  for (const auto& row : kRows) {
    if (row.id == std::string_view(id)) return row.vendor;
  }
  return Vendor::VendorUnknown;
}

// The value after the colon of the first line whose key is `key`, or empty.
std::string_view cpuinfoValue(std::string_view cpuinfo, std::string_view key) {
  size_t at = 0;
  while (at < cpuinfo.size()) {
    size_t end = cpuinfo.find('\n', at);
    // The last line may lack a newline; it then ends at the end of the text, and the step to end +
    // 1 below finishes the loop.
    if (end == std::string_view::npos) end = cpuinfo.size();
    std::string_view line = cpuinfo.substr(at, end - at);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos && trim(line.substr(0, colon)) == key) {
      return trim(line.substr(colon + 1));
    }
    at = end + 1;
  }
  return {};
}

// Counts the lines with this key by the same line and colon rules as cpuinfoValue; used to count
// processors, which /proc/cpuinfo lists one block each.
int countKey(std::string_view cpuinfo, std::string_view key) {
  int count = 0;
  size_t at = 0;
  while (at < cpuinfo.size()) {
    size_t end = cpuinfo.find('\n', at);
    if (end == std::string_view::npos) end = cpuinfo.size();
    std::string_view line = cpuinfo.substr(at, end - at);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos && trim(line.substr(0, colon)) == key) ++count;
    at = end + 1;
  }
  return count;
}

// Parses a decimal or 0x-prefixed hexadecimal number; -1 when it is none.
long parseNumber(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  long value = 0;
  // Text after the digits is ignored, so "12abc" gives 12. A number too large for long sets ec and
  // gives -1, as does text without digits, including the empty text of a missing file.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end == text.data()) return -1;
  return value;
}

// A file that cannot be opened gives an empty string rather than an error. Reading through the
// stream buffer needs no file size, which matters because /proc files report a size of 0.
std::string readText(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The kernel's maximum frequency of cpu0 in Hz, from cpufreq (which reports kHz); 0 when absent.
int64_t hzFromCpufreq() {
  std::string text = readText("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
  long khz = parseNumber(trim(text));
  return khz > 0 ? static_cast<int64_t>(khz) * 1000 : 0;
}

enum class Reg : uint8_t { Eax, Ebx, Ecx, Edx };

uint32_t registerOf(const Registers& r, Reg reg) {
  switch (reg) {
    case Reg::Eax:
      return r.eax;
    case Reg::Ebx:
      return r.ebx;
    case Reg::Ecx:
      return r.ecx;
    case Reg::Edx:
      return r.edx;
  }
  return 0;
}

// What else a feature bit needs before the feature counts as present.
enum class Needs : uint8_t {
  Nothing,
  AvxState,     // the operating system saves the AVX registers
  Avx512State,  // ... and the AVX-512 ones
  AmxState,     // ... and the AMX tiles
  AmdLike,      // the bit means this only on AMD and Hygon processors
  Ibs,          // the IBS leaf is valid only when IBS is present
};

// One row of the table below: where to find a bit, the feature name it stands for and the extra
// condition it carries. The name must be spelled as in kFeatureNames, because CpuInfo::set
// silently ignores names it does not know.
struct FeatureBit {
  uint32_t leaf;
  uint32_t subleaf;
  Reg reg;
  uint8_t bit;
  std::string_view name;
  Needs needs = Needs::Nothing;
};

// The feature bits in leaf order (so that each leaf is asked once); IBS precedes its own leaf.
constexpr FeatureBit kFeatureBits[] = {
    {1, 0, Reg::Ecx, 0, "SSE3"},
    {1, 0, Reg::Ecx, 1, "CLMUL"},
    {1, 0, Reg::Ecx, 5, "VMX"},
    {1, 0, Reg::Ecx, 9, "SSSE3"},
    {1, 0, Reg::Ecx, 12, "FMA3", Needs::AvxState},
    {1, 0, Reg::Ecx, 13, "CX16"},
    {1, 0, Reg::Ecx, 19, "SSE4"},
    {1, 0, Reg::Ecx, 20, "SSE42"},
    {1, 0, Reg::Ecx, 23, "POPCNT"},
    {1, 0, Reg::Ecx, 25, "AESNI"},
    {1, 0, Reg::Ecx, 28, "AVX", Needs::AvxState},
    {1, 0, Reg::Ecx, 29, "F16C", Needs::AvxState},
    {1, 0, Reg::Ecx, 30, "RDRAND"},
    {1, 0, Reg::Ecx, 31, "HYPERVISOR"},
    {1, 0, Reg::Edx, 15, "CMOV"},
    {1, 0, Reg::Edx, 23, "MMX"},
    {1, 0, Reg::Edx, 25, "SSE"},
    {1, 0, Reg::Edx, 26, "SSE2"},
    {1, 0, Reg::Edx, 28, "HTT"},
    {7, 0, Reg::Ebx, 2, "SGX"},
    {7, 0, Reg::Ebx, 3, "BMI1"},
    {7, 0, Reg::Ebx, 4, "HLE"},
    {7, 0, Reg::Ebx, 5, "AVX2", Needs::AvxState},
    {7, 0, Reg::Ebx, 8, "BMI2"},
    {7, 0, Reg::Ebx, 9, "ERMS"},
    {7, 0, Reg::Ebx, 11, "RTM"},
    {7, 0, Reg::Ebx, 14, "MPX"},
    {7, 0, Reg::Ebx, 16, "AVX512F", Needs::Avx512State},
    {7, 0, Reg::Ebx, 17, "AVX512DQ", Needs::Avx512State},
    {7, 0, Reg::Ebx, 18, "RDSEED"},
    {7, 0, Reg::Ebx, 19, "ADX"},
    {7, 0, Reg::Ebx, 21, "AVX512IFMA", Needs::Avx512State},
    {7, 0, Reg::Ebx, 26, "AVX512PF", Needs::Avx512State},
    {7, 0, Reg::Ebx, 27, "AVX512ER", Needs::Avx512State},
    {7, 0, Reg::Ebx, 28, "AVX512CD", Needs::Avx512State},
    {7, 0, Reg::Ebx, 29, "SHA"},
    {7, 0, Reg::Ebx, 30, "AVX512BW", Needs::Avx512State},
    {7, 0, Reg::Ebx, 31, "AVX512VL", Needs::Avx512State},
    {7, 0, Reg::Ecx, 1, "AVX512VBMI", Needs::Avx512State},
    {7, 0, Reg::Ecx, 5, "WAITPKG"},
    {7, 0, Reg::Ecx, 6, "AVX512VBMI2", Needs::Avx512State},
    {7, 0, Reg::Ecx, 8, "GFNI"},
    {7, 0, Reg::Ecx, 9, "VAES", Needs::AvxState},
    {7, 0, Reg::Ecx, 10, "VPCLMULQDQ", Needs::AvxState},
    {7, 0, Reg::Ecx, 11, "AVX512VNNI", Needs::Avx512State},
    {7, 0, Reg::Ecx, 12, "AVX512BITALG", Needs::Avx512State},
    {7, 0, Reg::Ecx, 14, "AVX512VPOPCNTDQ", Needs::Avx512State},
    {7, 0, Reg::Ecx, 25, "CLDEMOTE"},
    {7, 0, Reg::Ecx, 27, "MOVDIRI"},
    {7, 0, Reg::Ecx, 28, "MOVDIR64B"},
    {7, 0, Reg::Ecx, 29, "ENQCMD"},
    {7, 0, Reg::Ecx, 30, "SGXLC"},
    {7, 0, Reg::Edx, 8, "AVX512VP2INTERSECT", Needs::Avx512State},
    {7, 0, Reg::Edx, 11, "RTM_ALWAYS_ABORT"},
    {7, 0, Reg::Edx, 14, "SERIALIZE"},
    {7, 0, Reg::Edx, 16, "TSXLDTRK"},
    {7, 0, Reg::Edx, 22, "AMXBF16", Needs::AmxState},
    {7, 0, Reg::Edx, 23, "AVX512FP16", Needs::Avx512State},
    {7, 0, Reg::Edx, 24, "AMXTILE", Needs::AmxState},
    {7, 0, Reg::Edx, 25, "AMXINT8", Needs::AmxState},
    {7, 0, Reg::Edx, 26, "IBPB"},
    {7, 0, Reg::Edx, 27, "STIBP"},
    {7, 1, Reg::Eax, 5, "AVX512BF16", Needs::Avx512State},
    {0x80000001, 0, Reg::Ecx, 5, "LZCNT"},
    {0x80000001, 0, Reg::Ecx, 6, "SSE4A"},
    {0x80000001, 0, Reg::Ecx, 10, "IBS"},
    {0x80000001, 0, Reg::Ecx, 11, "XOP", Needs::AvxState},
    {0x80000001, 0, Reg::Ecx, 16, "FMA4", Needs::AvxState},
    {0x80000001, 0, Reg::Ecx, 21, "TBM"},
    {0x80000001, 0, Reg::Edx, 20, "NX"},
    {0x80000001, 0, Reg::Edx, 22, "MMXEXT"},
    {0x80000001, 0, Reg::Edx, 27, "RDTSCP"},
    {0x80000001, 0, Reg::Edx, 30, "AMD3DNOWEXT"},
    {0x80000001, 0, Reg::Edx, 31, "AMD3DNOW"},
    {0x80000007, 0, Reg::Ebx, 0, "MCAOVERFLOW"},
    {0x80000007, 0, Reg::Ebx, 1, "SUCCOR"},
    {0x80000007, 0, Reg::Ebx, 2, "HWA"},
    {0x80000007, 0, Reg::Edx, 9, "CPBOOST"},
    {0x80000008, 0, Reg::Ebx, 0, "CLZERO"},
    {0x80000008, 0, Reg::Ebx, 1, "MSRIRC"},
    {0x80000008, 0, Reg::Ebx, 3, "INVLPGB"},
    {0x80000008, 0, Reg::Ebx, 4, "RDPRU"},
    {0x80000008, 0, Reg::Ebx, 8, "MCOMMIT"},
    {0x80000008, 0, Reg::Ebx, 9, "WBNOINVD"},
    {0x80000008, 0, Reg::Ebx, 12, "IBPB", Needs::AmdLike},
    {0x80000008, 0, Reg::Ebx, 13, "INT_WBINVD"},
    {0x80000008, 0, Reg::Ebx, 15, "STIBP", Needs::AmdLike},
    {0x8000001B, 0, Reg::Eax, 0, "IBSFFV", Needs::Ibs},
    {0x8000001B, 0, Reg::Eax, 1, "IBSFETCHSAM", Needs::Ibs},
    {0x8000001B, 0, Reg::Eax, 2, "IBSOPSAM", Needs::Ibs},
    {0x8000001B, 0, Reg::Eax, 3, "IBSRDWROPCNT", Needs::Ibs},
    {0x8000001B, 0, Reg::Eax, 4, "IBSOPCNT", Needs::Ibs},
    {0x8000001B, 0, Reg::Eax, 5, "IBSBRNTRGT", Needs::Ibs},
    {0x8000001B, 0, Reg::Eax, 6, "IBSOPCNTEXT", Needs::Ibs},
    {0x8000001B, 0, Reg::Eax, 7, "IBSRIPINVALIDCHK", Needs::Ibs},
};

// A clock in Hz rounded to a whole number; 0 (unknown) for a value that is not a positive one
// that 64 bits hold, such as the rating of a brand text with a hundred digits.
int64_t hzFromDouble(double hz) {
  // Writing the test as !(hz > 0) also turns away NaN, which a plain hz <= 0 would let through.
  // The upper limit lies just under 2^63, so the cast to int64_t cannot overflow.
  if (!(hz > 0) || hz >= 9.2e18) return 0;
  return static_cast<int64_t>(hz + 0.5);
}

// Decodes one deterministic cache parameters leaf (4, or 8000001Dh on AMD) into the sizes.
void decodeCacheLeaf(const Query& query, uint32_t leaf, CpuInfo& info) {
  // Each sub-leaf describes one cache and type 0 ends the list; the limit of 16 stops the loop if
  // the answers never contain that end mark.
  for (uint32_t sub = 0; sub < 16; ++sub) {
    Registers r = query(leaf, sub);
    uint32_t type = r.eax & 0x1F;
    if (type == 0) break;
    uint32_t level = (r.eax >> 5) & 7;
    // The ways, partitions, line size and sets are all stored minus one. With 11, 0, 63 and 63 in
    // those fields the size is 12 * 1 * 64 * 64 = 49152 bytes.
    uint64_t ways = (r.ebx >> 22) + 1;
    uint64_t partitions = ((r.ebx >> 12) & 0x3FF) + 1;
    uint64_t line = (r.ebx & 0xFFF) + 1;
    uint64_t sets = uint64_t{r.ecx} + 1;
    // Up to 2^10 * 2^10 * 2^12 * 2^32 bytes: past 64 bits, so the product saturates at the
    // field's largest value as soon as it is beyond it.
    uint64_t bytes = ways * partitions * line;  // at most 2^32
    // Dividing the limit instead of multiplying the sizes keeps the test itself from overflowing.
    // When bytes is 2^32 the quotient is 0, and any number of sets saturates.
    int size = sets > uint64_t{INT32_MAX} / bytes ? INT32_MAX : static_cast<int>(bytes * sets);
    // Level 1 is split by type, 1 for data and 2 for instructions. Levels 2 and 3 are taken
    // whatever their type, as they are normally unified.
    if (level == 1 && type == 1) info.l1Data = size;
    if (level == 1 && type == 2) info.l1Instruction = size;
    if (level == 2) info.l2 = size;
    if (level == 3) info.l3 = size;
  }
}

}  // namespace

size_t featureIndex(std::string_view name) {
  auto it = std::find(kFeatureNames.begin(), kFeatureNames.end(), name);
  return static_cast<size_t>(it - kFeatureNames.begin());
}

// An unknown name gives an index past the end and reads as absent; bitset::test would throw on it
// without the range check.
bool CpuInfo::has(std::string_view feature) const {
  size_t i = featureIndex(feature);
  return i < features.size() && features.test(i);
}

void CpuInfo::set(std::string_view feature) {
  size_t i = featureIndex(feature);
  if (i < features.size()) features.set(i);
}

std::vector<std::string> CpuInfo::featureList() const {
  std::vector<std::string> names;
  for (size_t i = 0; i < kFeatureNames.size(); ++i) {
    if (features.test(i)) names.emplace_back(kFeatureNames[i]);
  }
  return names;
}

int64_t hzFromBrand(std::string_view brand) {
  for (auto [unit, scale] : {std::pair<std::string_view, double>{"GHz", 1e9}, {"MHz", 1e6}}) {
    // Searches from the end because the rating closes the brand text. For "... @ 2.60GHz" the scan
    // back from the unit collects "2.60", which gives 2600000000.
    size_t at = brand.rfind(unit);
    if (at == std::string_view::npos) continue;
    size_t start = at;
    while (start > 0 && (std::isdigit(static_cast<unsigned char>(brand[start - 1])) ||
                         brand[start - 1] == '.')) {
      --start;
    }
    // The digits must touch the unit. If none do, as in "2.60 GHz", this unit is given up and the
    // next one is tried.
    if (start == at) continue;
    // The digits are copied into a string because strtod needs a terminated text, which a view
    // does not promise.
    double value = std::strtod(std::string(brand.substr(start, at - start)).c_str(), nullptr);
    return hzFromDouble(value * scale);
  }
  return 0;
}

int64_t hzFromCpuinfo(std::string_view cpuinfo) {
  std::string_view mhz = cpuinfoValue(cpuinfo, "cpu MHz");
  if (mhz.empty()) return 0;
  double value = std::strtod(std::string(mhz).c_str(), nullptr);
  return hzFromDouble(value * 1e6);
}

// Leaves are read only after checking them against maxLeaf or maxExt, since processors may answer
// an unsupported leaf with unrelated data. Fields whose leaf is out of range keep their defaults.
CpuInfo decodeX86(const Query& query, uint64_t xcr0) {
  CpuInfo info;
  Registers r0 = query(0, 0);
  uint32_t maxLeaf = r0.eax;
  // The vendor id is spread over EBX, EDX and ECX in that order, unlike the brand text below,
  // which runs from EAX to EDX.
  info.vendor = vendorFromId(regText(r0.ebx) + regText(r0.edx) + regText(r0.ecx));
  uint32_t maxExt = query(0x80000000, 0).eax;
  // An answer below 0x80000000 means there are no extended leaves; setting it to 0 makes every
  // later maxExt test fail.
  if (maxExt < 0x80000000) maxExt = 0;

  if (maxExt >= 0x80000004) {
    std::string brand;
    for (uint32_t leaf = 0x80000002; leaf <= 0x80000004; ++leaf) {
      Registers r = query(leaf, 0);
      brand += regText(r.eax) + regText(r.ebx) + regText(r.ecx) + regText(r.edx);
    }
    // The brand is cut at its first zero byte. Without one, find returns npos, the largest size_t,
    // and min keeps the full length.
    brand.resize(std::min(brand.size(), brand.find('\0')));
    info.brandName = std::string(trim(brand));
  }
  if (maxLeaf < 1) return info;

  Registers r1 = query(1, 0);
  // The extended family is added when the base family is 0xF, and the extended model supplies the
  // high four bits for families 6 and 0xF. EAX 0x906EA gives family 6 and model 0x9E; 0x870F10
  // gives family 0xF + 8 = 0x17 and model 0x71.
  uint32_t baseFamily = (r1.eax >> 8) & 0xF;
  uint32_t baseModel = (r1.eax >> 4) & 0xF;
  info.family = static_cast<int>(baseFamily);
  info.model = static_cast<int>(baseModel);
  if (baseFamily == 0xF) info.family += static_cast<int>((r1.eax >> 20) & 0xFF);
  if (baseFamily == 0x6 || baseFamily == 0xF) {
    info.model += static_cast<int>(((r1.eax >> 16) & 0xF) << 4);
  }
  // The field counts units of 8 bytes, so 8 means a 64-byte line.
  info.cacheLine = static_cast<int>(((r1.ebx >> 8) & 0xFF) * 8);

  // AVX and AVX-512 are usable only when the operating system saves their registers.
  bool osxsave = bit(r1.ecx, 27);
  // All bits of a mask must be set, hence the comparison with the mask itself. An xcr0 of 0x7
  // allows AVX but not AVX-512, while 0xE7 allows both. Without OSXSAVE none of these states
  // count.
  bool avxOS = osxsave && (xcr0 & 0x6) == 0x6;
  bool avx512OS = avxOS && (xcr0 & 0xE0) == 0xE0;
  bool amxOS = osxsave && (xcr0 & 0x60000) == 0x60000;
  bool amdLike = info.vendor == Vendor::AMD || info.vendor == Vendor::Hygon;

  // The table visits its leaves in order, so one answer per leaf is asked for.
  uint32_t lastLeaf = 1, lastSubleaf = 0;
  Registers last = r1;
  // Remembers just the latest answer, starting with leaf 1, which has already been read. Rows of
  // one leaf must therefore stay together in the table, or the leaf is queried again.
  auto answer = [&](uint32_t leaf, uint32_t subleaf) {
    if (leaf != lastLeaf || subleaf != lastSubleaf) {
      last = query(leaf, subleaf);
      lastLeaf = leaf;
      lastSubleaf = subleaf;
    }
    return last;
  };
  for (const FeatureBit& row : kFeatureBits) {
    bool available = row.leaf >= 0x80000000 ? maxExt >= row.leaf : maxLeaf >= row.leaf;
    // Sub-leaves beyond the first exist up to the count that sub-leaf 0 gives in EAX.
    if (available && row.subleaf > 0) available = answer(row.leaf, 0).eax >= row.subleaf;
    if (!available) continue;
    bool allowed = true;
    switch (row.needs) {
      case Needs::Nothing:
        break;
      case Needs::AvxState:
        allowed = avxOS;
        break;
      case Needs::Avx512State:
        allowed = avx512OS;
        break;
      case Needs::AmxState:
        allowed = amxOS;
        break;
      case Needs::AmdLike:
        allowed = amdLike;
        break;
      case Needs::Ibs:
        // Relies on features being recorded as the loop runs: the IBS row comes earlier in the
        // table, so its result is already in info here.
        allowed = info.has("IBS");
        break;
    }
    if (allowed && bit(registerOf(answer(row.leaf, row.subleaf), row.reg), row.bit)) {
      // A name may appear in two rows, as IBPB and STIBP do; either row is enough to set it, and
      // none clears it.
      info.set(row.name);
    }
  }
  // Bulldozer-era AMD processors split 256-bit AVX operations in two.
  if (amdLike && info.has("AVX") && info.family < 0x17) info.set("AVXSLOW");

  // Core counts: the extended topology leaf where there is one, else the legacy fields.
  int logical = bit(r1.edx, 28) ? static_cast<int>((r1.ebx >> 16) & 0xFF) : 1;
  int threads = 1;
  if (amdLike) {
    // Both AMD fields hold the count minus one: 15 and 1 mean 16 logical processors with 2 threads
    // per core, hence 8 cores.
    if (maxExt >= 0x80000008) logical = static_cast<int>(query(0x80000008, 0).ecx & 0xFF) + 1;
    if (maxExt >= 0x8000001E)
      threads = static_cast<int>((query(0x8000001E, 0).ebx >> 8) & 0xFF) + 1;
  } else if (maxLeaf >= 0xB && query(0xB, 0).ebx != 0) {
    // Each sub-leaf is one topology level: type 1 gives the threads of a core, type 2 the logical
    // processors of the package, and type 0 ends the list. If no type 2 level turns up, the legacy
    // count stays.
    for (uint32_t sub = 0; sub < 8; ++sub) {
      Registers t = query(0xB, sub);
      uint32_t levelType = (t.ecx >> 8) & 0xFF;
      if (levelType == 0) break;
      if (levelType == 1) threads = static_cast<int>(t.ebx & 0xFFFF);
      if (levelType == 2) logical = static_cast<int>(t.ebx & 0xFFFF);
    }
  } else if (maxLeaf >= 4 && logical > 0) {
    // Leaf 4 stores the core count minus one. With 7 there and 16 logical processors, threads
    // becomes 16 / 8 = 2.
    int cores = static_cast<int>((query(4, 0).eax >> 26) + 1);
    if (cores > 0 && logical >= cores) threads = logical / cores;
  }
  // A topology level can report 0 threads, and the division below would then fail.
  if (threads < 1) threads = 1;
  if (logical > 0) {
    info.logicalCores = logical;
    info.threadsPerCore = threads;
    info.physicalCores = logical / threads;
  }

  // Cache sizes.
  if (amdLike) {
    // Bit 22 announces the AMD topology extensions, which include the detailed cache leaf.
    // Processors without it are read through the two older leaves.
    if (maxExt >= 0x8000001D && bit(query(0x80000001, 0).ecx, 22)) {
      decodeCacheLeaf(query, 0x8000001D, info);
    } else {
      if (maxExt >= 0x80000005) {
        Registers e5 = query(0x80000005, 0);
        // These older fields count KiB, so 32 becomes 32768 bytes. The L3 field below counts units
        // of 512 KiB and can reach almost 8 GiB, which is why it alone is computed in 64 bits and
        // clamped.
        info.l1Data = static_cast<int>((e5.ecx >> 24) * 1024);
        info.l1Instruction = static_cast<int>((e5.edx >> 24) * 1024);
      }
      if (maxExt >= 0x80000006) {
        Registers e6 = query(0x80000006, 0);
        info.l2 = static_cast<int>((e6.ecx >> 16) * 1024);
        info.l3 =
            static_cast<int>(std::min<int64_t>((e6.edx >> 18) * int64_t{512 * 1024}, INT32_MAX));
      }
    }
  } else if (maxLeaf >= 4) {
    decodeCacheLeaf(query, 4, info);
  }

  // The clock: the brand string's rating, else the processor's base frequency leaf, else the
  // time-stamp counter's frequency.
  info.hz = hzFromBrand(info.brandName);
  // The low 16 bits give the base frequency in MHz, so 2600 becomes 2600000000. A 0 here lets the
  // next source have its turn.
  if (info.hz == 0 && maxLeaf >= 0x16) info.hz = int64_t{query(0x16, 0).eax & 0xFFFF} * 1000000;
  if (info.hz == 0 && maxLeaf >= 0x15) {
    Registers t = query(0x15, 0);
    if (t.eax != 0 && t.ebx != 0 && t.ecx != 0) {
      // Both factors are below 2^32, so their product fits 64 unsigned bits.
      uint64_t hz = uint64_t{t.ecx} * t.ebx / t.eax;
      info.hz = static_cast<int64_t>(std::min<uint64_t>(hz, INT64_MAX));
    }
  }
  return info;
}

std::vector<KernelCpu> readKernelTopology(const std::string& cpuDir) {
  // The list reads like "0-3,8,10-11".
  std::vector<KernelCpu> cpus;
  std::string text = readText((cpuDir + "/online").c_str());
  std::string_view list = trim(text);
  while (!list.empty()) {
    // Takes one entry per turn: "0-3,8" yields the range "0-3" and leaves "8". A single number is
    // treated as a range of one.
    size_t comma = list.find(',');
    std::string_view range = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    size_t dash = range.find('-');
    long first = parseNumber(range.substr(0, dash));
    long lastCpu = dash == std::string_view::npos ? first : parseNumber(range.substr(dash + 1));
    // One malformed range discards the whole list, so that callers never see a partial count;
    // mendTopology then changes nothing. The limit on the span keeps a corrupt list from causing
    // an enormous loop.
    if (first < 0 || lastCpu < first || lastCpu - first > 65535) return {};
    for (long n = first; n <= lastCpu; ++n) {
      std::string topology = cpuDir + "/cpu" + std::to_string(n) + "/topology/";
      // Reads one topology file; a missing, unreadable or negative id becomes the fallback.
      auto id = [&](const char* name, long fallback) {
        long value = parseNumber(trim(readText((topology + name).c_str())));
        return static_cast<int>(value < 0 ? fallback : value);
      };
      // Without topology ids a processor is a core of its own, set apart by its number.
      KernelCpu cpu;
      cpu.package = id("physical_package_id", 0);
      cpu.die = id("die_id", 0);
      // The fallback is negative and differs per processor, -1 for number 0 and -4 for number 3,
      // so it cannot match a real core id or another fallback.
      cpu.core = id("core_id", -1 - n);
      cpus.push_back(cpu);
    }
  }
  return cpus;
}

void mendTopology(CpuInfo& info, const std::vector<KernelCpu>& online) {
  int count = static_cast<int>(online.size());
  // Returning on an empty list also protects the division below, since at least one processor
  // means at least one core.
  if (count == 0 || info.logicalCores >= count) return;
  // Core ids can repeat in another package or die, so a core is identified by all three ids
  // together.
  std::set<std::tuple<int, int, int>> cores;
  for (const KernelCpu& cpu : online) cores.insert({cpu.package, cpu.die, cpu.core});
  int physical = static_cast<int>(cores.size());
  info.logicalCores = count;
  info.physicalCores = physical;
  // Integer division rounds down when cores differ in their thread count: 20 processors on 14
  // cores give 1.
  info.threadsPerCore = std::max(1, count / physical);
}

CpuInfo decodeKernelView(uint64_t hwcap, std::string_view cpuinfo) {
  CpuInfo info;
  // Pairs of a bit number in the 64-bit ARM HWCAP layout and a feature name; callers with another
  // layout must rearrange their bits first.
  static constexpr std::pair<int, std::string_view> kHwcap[] = {
      {0, "FP"},       {1, "ASIMD"},     {2, "EVTSTRM"},   {3, "AESARM"},  {4, "PMULL"},
      {5, "SHA1"},     {6, "SHA2"},      {7, "CRC32"},     {8, "ATOMICS"}, {9, "FPHP"},
      {10, "ASIMDHP"}, {11, "ARMCPUID"}, {12, "ASIMDRDM"}, {13, "JSCVT"},  {14, "FCMA"},
      {15, "LRCPC"},   {16, "DCPOP"},    {17, "SHA3"},     {18, "SM3"},    {19, "SM4"},
      {20, "ASIMDDP"}, {21, "SHA512"},   {22, "SVE"},      {31, "GPA"},
  };
  for (auto [n, name] : kHwcap) {
    if ((hwcap >> n) & 1) info.set(name);
  }
  static constexpr std::pair<long, Vendor> kImplementers[] = {
      {0x41, Vendor::ARM},      {0x42, Vendor::Broadcom}, {0x43, Vendor::Cavium},
      {0x44, Vendor::DEC},      {0x46, Vendor::Fujitsu},  {0x49, Vendor::Infineon},
      {0x4D, Vendor::Motorola}, {0x4E, Vendor::NVIDIA},   {0x50, Vendor::AMCC},
      {0x51, Vendor::Qualcomm}, {0x56, Vendor::Marvell},  {0xC0, Vendor::Ampere},
  };
  // The kernel writes this as hexadecimal, such as 0x41. A missing line gives -1, which matches no
  // row, and the vendor stays unknown.
  long implementer = parseNumber(cpuinfoValue(cpuinfo, "CPU implementer"));
  for (auto [code, vendor] : kImplementers) {
    if (code == implementer) info.vendor = vendor;
  }
  long architecture = parseNumber(cpuinfoValue(cpuinfo, "CPU architecture"));
  if (architecture > 0) info.family = static_cast<int>(architecture);
  long part = parseNumber(cpuinfoValue(cpuinfo, "CPU part"));
  if (part > 0) info.model = static_cast<int>(part);
  int processors = countKey(cpuinfo, "processor");
  if (processors > 0) {
    info.logicalCores = processors;
    // This text is not searched for thread siblings, so every logical processor counts as a core
    // and threadsPerCore keeps its default of 1.
    info.physicalCores = processors;
  }
  std::string_view model = cpuinfoValue(cpuinfo, "model name");
  // MIPS kernels name the processor "cpu model".
  if (model.empty()) model = cpuinfoValue(cpuinfo, "cpu model");
  if (!model.empty()) info.brandName = std::string(model);
  info.hz = hzFromCpuinfo(cpuinfo);
  return info;
}

CpuInfo detect() {
#if defined(__x86_64__) || defined(__i386__)
  auto query = [](uint32_t leaf, uint32_t subleaf) {
    Registers r;
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
  };
  uint64_t xcr0 = 0;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // XGETBV raises an invalid-opcode fault unless the operating system has enabled it, which the
  // OSXSAVE bit reports, so that bit is tested first. Otherwise xcr0 stays 0 and no AVX-type
  // feature is reported.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) && ((ecx >> 27) & 1)) {
    uint32_t lo = 0, hi = 0;
    // ECX = 0 selects XCR0, and the value comes back split over EDX and EAX.
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    xcr0 = (static_cast<uint64_t>(hi) << 32) | lo;
  }
  CpuInfo info = decodeX86(query, xcr0);
  mendTopology(info, readKernelTopology("/sys/devices/system/cpu"));
  // Kernel clocks are a last resort on x86. The cpufreq maximum goes before "cpu MHz", which may
  // show the momentary speed.
  if (info.hz == 0) info.hz = hzFromCpufreq();
  if (info.hz == 0) info.hz = hzFromCpuinfo(readText("/proc/cpuinfo"));
  return info;
#elif defined(__linux__) && defined(__aarch64__)
  CpuInfo info = decodeKernelView(getauxval(AT_HWCAP), readText("/proc/cpuinfo"));
  // Here the cpufreq maximum, when there is one, replaces whatever clock the cpuinfo text gave.
  if (int64_t hz = hzFromCpufreq(); hz != 0) info.hz = hz;
  return info;
#elif defined(__linux__) && defined(__arm__)
  // 32-bit kernels number their capabilities differently: VFP, NEON and the event stream in
  // HWCAP, the crypto extensions in HWCAP2. Put them where the 64-bit layout has them.
  uint64_t hwcap = getauxval(AT_HWCAP);
  uint64_t hwcap2 = getauxval(AT_HWCAP2);
  // Built bit by bit because the positions differ: NEON is bit 12 in the 32-bit HWCAP but must
  // land on bit 1, where decodeKernelView looks for ASIMD.
  uint64_t mapped = 0;
  if ((hwcap >> 6) & 1) mapped |= 1u << 0;   // VFP: FP
  if ((hwcap >> 12) & 1) mapped |= 1u << 1;  // NEON: ASIMD
  if ((hwcap >> 21) & 1) mapped |= 1u << 2;  // EVTSTRM
  if ((hwcap2 >> 0) & 1) mapped |= 1u << 3;  // AES
  if ((hwcap2 >> 1) & 1) mapped |= 1u << 4;  // PMULL
  if ((hwcap2 >> 2) & 1) mapped |= 1u << 5;  // SHA1
  if ((hwcap2 >> 3) & 1) mapped |= 1u << 6;  // SHA2
  if ((hwcap2 >> 4) & 1) mapped |= 1u << 7;  // CRC32
  CpuInfo info = decodeKernelView(mapped, readText("/proc/cpuinfo"));
  if (int64_t hz = hzFromCpufreq(); hz != 0) info.hz = hz;
  return info;
#else
  // With no capability bits the feature set stays empty. Where /proc does not exist the text is
  // empty too, and the record keeps its defaults.
  CpuInfo info = decodeKernelView(0, readText("/proc/cpuinfo"));
  if (int64_t hz = hzFromCpufreq(); hz != 0) info.hz = hz;
  return info;
#endif
}

const CpuInfo& cpu() {
  // A function-local static is initialised once even when several threads make the first call
  // together; later calls return the same object.
  static const CpuInfo info = detect();
  return info;
}

}  // namespace zoze::cpuid
