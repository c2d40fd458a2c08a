// SVG numbers and path data.
#include <charconv>
#include <cmath>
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
  size_t start = i, j = i;
  if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
  size_t digits = 0;
  while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j, ++digits;
  if (j < s.size() && s[j] == '.') {
    size_t k = j + 1, frac = 0;
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k, ++frac;
    if (frac > 0) {
      j = k;
      digits += frac;
    }
  }
  if (digits == 0) return false;
  if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
    size_t k = j + 1;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
    size_t e = 0;
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k, ++e;
    if (e > 0) j = k;
  }
  size_t from = start + (s[start] == '+' ? 1 : 0);
  auto [end, ec] = std::from_chars(s.data() + from, s.data() + j, value);
  if (ec != std::errc() || end != s.data() + j || !std::isfinite(value)) return false;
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
  double scale = std::pow(10.0, decimals);
  // Halves round away from zero, as the CSS minifier does.
  return std::round(v * scale) / scale;
}

// Appends numbers with the fewest separators a path parser needs: none before a minus sign, and
// none before a dot when the previous number already has one.
struct PathWriter {
  std::string text;
  char command = 0;   // the command a bare number would continue
  bool number = false;  // the text ends in a number
  bool dotted = false;  // ... which has a decimal point

  void add(const std::string& num) {
    if (number && !(num[0] == '-' || (num[0] == '.' && dotted))) text.push_back(' ');
    text += num;
    number = true;
    dotted = num.find('.') != std::string::npos || num.find('e') != std::string::npos;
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
  if (decimals == 0) {
    double r = std::round(value);
    if (std::fabs(r) < 1e15) {
      char buf[24];
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(r));
      (void)ec;
      std::string s(buf, end);
      return s == "-0" ? "0" : s;
    }
  }
  std::string s;
  if (decimals < 0) {
    s = fmt::format("{}", value);
  } else {
    double r = roundTo(value, decimals);
    s = fmt::format("{:.{}f}", r, decimals);
  }
  return shortenNumber(s, -1);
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
      continue;
    }
    // Absolute coordinates of every point argument.
    double ox = rel ? cx : 0, oy = rel ? cy : 0;
    std::vector<std::pair<double, double>> pts;  // exact absolute points
    std::vector<double> plain;                   // non-coordinate numbers (arc radii, angle, flags)
    double nx = cx, ny = cy;
    switch (up) {
      case 'H': nx = a[0] + ox; break;
      case 'V': ny = a[0] + oy; break;
      case 'A':
        plain = {a[0], a[1], a[2], a[3], a[4]};
        nx = a[5] + ox, ny = a[6] + oy;
        break;
      default:
        for (int k = 0; k + 1 < n; k += 2) pts.push_back({a[k] + ox, a[k + 1] + oy});
        nx = pts.back().first, ny = pts.back().second;
    }
    double rnx = roundTo(nx, dec), rny = roundTo(ny, dec);
    // Both forms of the segment; the shorter one is kept.
    auto render = [&](bool relative) {
      PathWriter w;
      w.command = out.command;
      w.number = out.number;
      w.dotted = out.dotted;
      char letter = relative ? static_cast<char>(up | 0x20) : up;
      if (w.command != letter) w.letter(letter);
      double bx = relative ? rx : 0, by = relative ? ry : 0;
      for (double p : plain) w.add(formatNumber(p, dec));
      if (up == 'H') {
        w.add(formatNumber(rnx - bx, dec));
      } else if (up == 'V') {
        w.add(formatNumber(rny - by, dec));
      } else if (up == 'A') {
        w.add(formatNumber(rnx - bx, dec));
        w.add(formatNumber(rny - by, dec));
      } else {
        for (auto& p : pts) {
          w.add(formatNumber(roundTo(p.first, dec) - bx, dec));
          w.add(formatNumber(roundTo(p.second, dec) - by, dec));
        }
      }
      return w;
    };
    PathWriter abs = render(false);
    PathWriter relw = up == 'M' && out.text.empty() ? abs : render(true);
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
