// SVG numbers and path data.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "minify/internal.h"
#include "minify/stream.h"

namespace zoze::minify {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Parses a number in the SVG grammar at `i`; false when none stands there.
bool parseNumber(std::string_view s, size_t& i, double& value, std::string_view* text = nullptr) {
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  size_t start = i, j = i;
  bool negative = false;
  if (j < s.size() && (s[j] == '+' || s[j] == '-')) negative = s[j++] == '-';
  size_t digits = 0;
  uint64_t mantissa = 0;
  int scale = 0;  // decimal places taken into the mantissa
  while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
    mantissa = mantissa * 10 + static_cast<uint64_t>(s[j] - '0');
    ++j, ++digits;
  }
  if (j < s.size() && s[j] == '.' && j + 1 < s.size() && s[j + 1] >= '0' && s[j + 1] <= '9') {
    ++j;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
      mantissa = mantissa * 10 + static_cast<uint64_t>(s[j] - '0');
      ++j, ++digits, ++scale;
    }
  }
  if (digits == 0) return false;
  bool exponent = false;
  if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
    size_t k = j + 1;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
    size_t e = 0;
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k, ++e;
    if (e > 0) j = k, exponent = true;
  }
  // Short plain numbers are exact in one division; the rest go through the library.
  if (!exponent && digits <= 15 && scale <= 22) {
    value = static_cast<double>(mantissa) / kPow10[scale];
    if (negative) value = -value;
  } else {
    size_t from = start + (s[start] == '+' ? 1 : 0);
    auto [end, ec] = std::from_chars(s.data() + from, s.data() + j, value);
    if (ec != std::errc() || end != s.data() + j || !std::isfinite(value)) return false;
  }
  if (text) *text = s.substr(start, j - start);
  i = j;
  return true;
}

void skipSeparators(std::string_view s, size_t& i) {
  while (i < s.size() && isSpace(s[i])) ++i;
  if (i < s.size() && s[i] == ',') {
    ++i;
    while (i < s.size() && isSpace(s[i])) ++i;
  }
}

double roundTo(double v, int decimals) {
  if (decimals < 0) return v;
  // Halves round away from zero, as the CSS minifier does.
  if (decimals == 0) {
    if (std::fabs(v) < 1e15) return static_cast<double>(static_cast<long long>(v + (v < 0 ? -0.5 : 0.5)));
    return std::round(v);
  }
  double scale = std::pow(10.0, decimals);
  return std::round(v * scale) / scale;
}

// Writes a number in its shortest text at `decimals` places into `buf` (32 bytes); returns the
// length.
size_t formatInto(char* buf, double value, int decimals) {
  if (decimals == 0) {
    double r = roundTo(value, 0);
    if (std::fabs(r) < 1e15) {
      long long n = static_cast<long long>(r);
      auto [end, ec] = std::to_chars(buf, buf + 32, n);
      (void)ec;
      return static_cast<size_t>(end - buf);
    }
  }
  std::string s = decimals < 0 ? fmt::format("{}", value)
                               : fmt::format("{:.{}f}", roundTo(value, decimals), decimals);
  s = shortenNumber(s, -1);
  size_t n = std::min<size_t>(s.size(), 32);
  std::memcpy(buf, s.data(), n);
  return n;
}

// Appends numbers with the fewest separators a path parser needs: none before a minus sign, and
// none before a dot when the previous number already has one.
struct PathWriter {
  std::string text;
  char command = 0;   // the command a bare number would continue
  bool number = false;  // the text ends in a number
  bool dotted = false;  // ... which has a decimal point

  void add(std::string_view num, bool hasDot) {
    if (number && !(num[0] == '-' || (num[0] == '.' && dotted))) text.push_back(' ');
    text.append(num);
    number = true;
    dotted = hasDot;
  }
  void add(std::string_view num) {
    add(num, num.find('.') != std::string_view::npos || num.find('e') != std::string_view::npos);
  }
  void add(double value, int decimals) {
    char buf[32];
    size_t n = formatInto(buf, value, decimals);
    // Whole numbers have no point; only other forms need a look.
    bool whole = decimals == 0 && std::fabs(value) < 1e15;
    add(std::string_view(buf, n), !whole && std::memchr(buf, '.', n) != nullptr);
  }
  void letter(char c) {
    text.push_back(c);
    command = c == 'M' ? 'L' : c == 'm' ? 'l' : c;
    number = false;
  }
};

int argCount(char c) {
  switch (c | 0x20) {
    case 'm': case 'l': case 't': return 2;
    case 'h': case 'v': return 1;
    case 'c': return 6;
    case 's': case 'q': return 4;
    case 'a': return 7;
    case 'z': return 0;
    default: return -1;
  }
}

}  // namespace

std::string formatNumber(double value, int decimals) {
  char buf[32];
  return std::string(buf, formatInto(buf, value, decimals));
}

std::string minifyPathData(std::string_view d, const Settings& settings) {
  int dec = settings.decimals;
  PathWriter out;
  double cx = 0, cy = 0, sx = 0, sy = 0;     // exact current point and subpath start
  double rx = 0, ry = 0, rsx = 0, rsy = 0;   // the same, rounded as written
  size_t i = 0;
  while (i < d.size() && isSpace(d[i])) ++i;
  char cmd = 0;
  bool first = true;
  std::vector<std::pair<double, double>> pts;  // a segment's exact absolute points
  std::vector<double> plain;  // its numbers that are no coordinates (arc radii, angle, flags)
  PathWriter abs, relw;       // its two forms
  bool drawn = false;        // the subpath has drawn a segment
  bool curveBefore = false;  // the last segment written was a curve
  while (i < d.size()) {
    char c = d[i];
    if (argCount(c) >= 0) {
      cmd = c;
      ++i;
      while (i < d.size() && isSpace(d[i])) ++i;
    } else if (cmd == 0) {
      return std::string(d);
    } else if (cmd == 'M') {
      cmd = 'L';
    } else if (cmd == 'm') {
      cmd = 'l';
    } else if (cmd == 'z' || cmd == 'Z') {
      return std::string(d);
    }
    if (first && cmd != 'M' && cmd != 'm') return std::string(d);
    int n = argCount(cmd);
    double a[7];
    bool flagsOk = true;
    for (int k = 0; k < n; ++k) {
      if ((cmd | 0x20) == 'a' && (k == 3 || k == 4)) {
        if (i >= d.size() || (d[i] != '0' && d[i] != '1')) {
          flagsOk = false;
          break;
        }
        a[k] = d[i++] - '0';
      } else if (!parseNumber(d, i, a[k])) {
        return std::string(d);
      }
      skipSeparators(d, i);
    }
    if (!flagsOk) return std::string(d);
    bool rel = cmd >= 'a' && !(first && cmd == 'm');
    char up = static_cast<char>(cmd & ~0x20);
    first = false;
    if (up == 'Z') {
      if (out.command != 'z' && out.command != 'Z') out.letter('z');
      cx = sx, cy = sy, rx = rsx, ry = rsy;
      drawn = curveBefore = false;
      continue;
    }
    // Absolute coordinates of every point argument.
    double ox = rel ? cx : 0, oy = rel ? cy : 0;
    pts.clear();
    plain.clear();
    double nx = cx, ny = cy;
    switch (up) {
      case 'H': nx = a[0] + ox; break;
      case 'V': ny = a[0] + oy; break;
      case 'A':
        plain.assign(a, a + 5);
        nx = a[5] + ox, ny = a[6] + oy;
        break;
      default:
        for (int k = 0; k + 1 < n; k += 2) pts.push_back({a[k] + ox, a[k + 1] + oy});
        nx = pts.back().first, ny = pts.back().second;
    }
    double rnx = roundTo(nx, dec), rny = roundTo(ny, dec);
    // A line or cubic curve that stays on the current point draws nothing once the subpath has
    // drawn something; it can go unless a smooth curve may take its control point from what
    // stood before it.
    bool still = rnx == rx && rny == ry;
    for (auto& p : pts) still = still && roundTo(p.first, dec) == rx && roundTo(p.second, dec) == ry;
    if (still && drawn && !curveBefore && (up == 'L' || up == 'H' || up == 'V' || up == 'C')) {
      cx = nx, cy = ny;
      continue;
    }
    drawn = up != 'M';
    curveBefore = up == 'C' || up == 'S' || up == 'Q' || up == 'T';
    // Both forms of the segment; the shorter one is kept.
    auto render = [&](bool relative, PathWriter& w) {
      w.text.clear();
      w.command = out.command;
      w.number = out.number;
      w.dotted = out.dotted;
      // A line that keeps one coordinate as written is a horizontal or vertical one.
      char kind = up;
      if (up == 'L' && rnx == rx) kind = 'V';
      else if (up == 'L' && rny == ry) kind = 'H';
      char letter = relative ? static_cast<char>(kind | 0x20) : kind;
      if (w.command != letter) w.letter(letter);
      double bx = relative ? rx : 0, by = relative ? ry : 0;
      for (double p : plain) w.add(p, dec);
      if (kind == 'H') {
        w.add(rnx - bx, dec);
      } else if (kind == 'V') {
        w.add(rny - by, dec);
      } else if (up == 'H') {
        w.add(rnx - bx, dec);
      } else if (up == 'V') {
        w.add(rny - by, dec);
      } else if (up == 'A') {
        w.add(rnx - bx, dec);
        w.add(rny - by, dec);
      } else {
        for (auto& p : pts) {
          w.add(roundTo(p.first, dec) - bx, dec);
          w.add(roundTo(p.second, dec) - by, dec);
        }
      }
    };
    render(false, abs);
    if (up == 'M' && out.text.empty()) {
      relw = abs;
    } else {
      render(true, relw);
    }
    PathWriter& pick = relw.text.size() < abs.text.size() ? relw : abs;
    out.text += pick.text;
    out.command = pick.command;
    out.number = pick.number;
    out.dotted = pick.dotted;
    cx = nx, cy = ny, rx = rnx, ry = rny;
    if (up == 'M') sx = cx, sy = cy, rsx = rx, rsy = ry;
  }
  return out.text;
}

std::string minifyNumberList(std::string_view list, const Settings& settings, bool compact) {
  PathWriter w;
  size_t i = 0;
  while (i < list.size() && isSpace(list[i])) ++i;
  while (i < list.size()) {
    double v;
    std::string_view text;
    if (!parseNumber(list, i, v, &text)) return std::string(list);
    // A unit or percent sign stays with its number.
    size_t u = i;
    while (i < list.size() && ((list[i] >= 'a' && list[i] <= 'z') || (list[i] >= 'A' && list[i] <= 'Z') || list[i] == '%')) ++i;
    std::string num = shortenNumber(text, settings.decimals);
    std::string_view unit = list.substr(u, i - u);
    if ((num == "0" && !unit.empty() && unit != "%") || unit == "px") {
      // A zero length needs no unit, and user units are pixels.
    } else {
      num += list.substr(u, i - u);
    }
    if (compact) {
      w.add(num);
    } else {
      if (!w.text.empty()) w.text.push_back(' ');
      w.text += num;
    }
    size_t before = i;
    skipSeparators(list, i);
    if (i == before && i < list.size()) return std::string(list);
  }
  return w.text;
}

}  // namespace zoze::minify
