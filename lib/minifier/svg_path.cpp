// SVG numbers and path data (svg.h).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "minifier/chars.h"
#include "minifier/number.h"
#include "minifier/stream.h"
#include "minifier/svg.h"

namespace zoze::minify {

namespace {

// A decimal number held exactly, as mantissa / 10^scale with no trailing zero in the mantissa
// beyond the point. Path data is recomputed in this form so that a coordinate rewritten from
// relative to absolute (or back) keeps the value that was written.
struct Decimal {
  __int128 m = 0;
  int scale = 0;
};

constexpr int kMaxScale = 36;

Decimal normalized(Decimal d) {
  while (d.scale > 0 && d.m % 10 == 0) d.m /= 10, --d.scale;
  if (d.m == 0) d.scale = 0;
  return d;
}

// Raises `d` to `scale` places; false when the mantissa would overflow.
bool rescale(Decimal& d, int scale) {
  for (; d.scale < scale; ++d.scale) {
    if (__builtin_mul_overflow(d.m, 10, &d.m)) return false;
  }
  return true;
}

// a + sign * b; false on overflow.
bool addDecimal(Decimal a, Decimal b, int sign, Decimal& sum) {
  int scale = std::max(a.scale, b.scale);
  if (!rescale(a, scale) || !rescale(b, scale)) return false;
  __int128 m;
  bool overflow =
      sign > 0 ? __builtin_add_overflow(a.m, b.m, &m) : __builtin_sub_overflow(a.m, b.m, &m);
  if (overflow) return false;
  sum = normalized(Decimal{m, scale});
  return true;
}

bool operator==(const Decimal& a, const Decimal& b) { return a.m == b.m && a.scale == b.scale; }

// Parses a number in the SVG grammar at `i`; false when none stands there or it cannot be held
// exactly.
bool parseNumber(std::string_view s, size_t& i, Decimal& value, std::string_view* text = nullptr) {
  size_t start = i, j = i;
  bool negative = false;
  if (j < s.size() && (s[j] == '+' || s[j] == '-')) negative = s[j++] == '-';
  size_t digits = 0;
  Decimal d;
  bool exact = true;
  auto take = [&](char c) {
    exact = exact && !__builtin_mul_overflow(d.m, 10, &d.m) &&
            !__builtin_add_overflow(d.m, static_cast<__int128>(c - '0'), &d.m);
  };
  while (j < s.size() && s[j] >= '0' && s[j] <= '9') take(s[j++]), ++digits;
  if (j < s.size() && s[j] == '.' && j + 1 < s.size() && s[j + 1] >= '0' && s[j + 1] <= '9') {
    ++j;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') take(s[j++]), ++digits, ++d.scale;
  }
  if (digits == 0) return false;
  if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
    size_t k = j + 1;
    bool expNegative = false;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) expNegative = s[k++] == '-';
    long e = 0;
    size_t count = 0;
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') {
      if (e < 100000) e = e * 10 + (s[k] - '0');
      ++k, ++count;
    }
    if (count > 0) {
      j = k;
      long scale = d.scale + (expNegative ? e : -e);
      d.scale = 0;
      if (scale < 0) {
        for (long step = 0; step < -scale && exact; ++step) {
          exact = !__builtin_mul_overflow(d.m, 10, &d.m);
        }
      } else if (scale <= 4 * kMaxScale) {
        d.scale = static_cast<int>(scale);
      } else {
        exact = false;
      }
    }
  }
  d = normalized(d);
  if (!exact || d.scale > kMaxScale) return false;
  if (negative) d.m = -d.m;
  value = d;
  if (text) *text = s.substr(start, j - start);
  i = j;
  return true;
}

void skipSeparators(std::string_view s, size_t& i) {
  while (i < s.size() && isHtmlSpace(s[i])) ++i;
  if (i < s.size() && s[i] == ',') {
    ++i;
    while (i < s.size() && isHtmlSpace(s[i])) ++i;
  }
}

// Rounds to `decimals` places, halves away from zero; negative keeps every digit.
Decimal roundTo(Decimal v, int decimals) {
  if (decimals < 0 || v.scale <= decimals) return v;
  __int128 divisor = 1;
  for (int k = decimals; k < v.scale; ++k) divisor *= 10;
  __int128 magnitude = v.m < 0 ? -v.m : v.m;
  __int128 q = (magnitude + divisor / 2) / divisor;
  return normalized(Decimal{v.m < 0 ? -q : q, decimals});
}

// The shortest plain text of a number: an SVG parser computes a number with an exponent as
// mantissa times a power of ten, and a plain one digit by digit, which need not give the same
// float, so the form written stays the form read (a number with an exponent stays as written).
std::string svgNumber(std::string_view t) {
  if (t.find_first_of("eE") != std::string_view::npos) return std::string(t);
  std::string r = shortenNumber(t);
  if (r.find_first_of("eE") == std::string::npos) return r;
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  std::string_view body = t.substr(i);
  size_t dot = body.find('.');
  std::string_view whole = body.substr(0, dot), fraction;
  if (dot != std::string_view::npos) fraction = body.substr(dot + 1);
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  if (whole.empty() && fraction.empty()) return "0";
  std::string out = negative ? "-" : "";
  out += whole;
  if (!fraction.empty()) {
    out += '.';
    out += fraction;
  }
  return out;
}

// The shortest plain text of the exact value.
std::string format(const Decimal& v) {
  __int128 magnitude = v.m < 0 ? -v.m : v.m;
  std::string digits;
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude > 0);
  while (digits.size() <= static_cast<size_t>(v.scale)) digits.push_back('0');
  std::reverse(digits.begin(), digits.end());
  if (v.scale > 0) digits.insert(digits.size() - static_cast<size_t>(v.scale), 1, '.');
  if (v.m < 0) digits.insert(digits.begin(), '-');
  return svgNumber(digits);
}

// Appends numbers with the fewest separators a path parser needs: none before a minus sign, and
// none before a dot when the previous number already has one.
struct PathWriter {
  std::string text;
  char command = 0;     // the command a bare number would continue
  bool number = false;  // the text ends in a number
  bool dotted = false;  // ... which has a decimal point

  void add(std::string_view num) {
    if (number && !(num[0] == '-' || (num[0] == '.' && dotted))) text.push_back(' ');
    text.append(num);
    number = true;
    dotted = num.find('.') != std::string_view::npos || num.find('e') != std::string_view::npos;
  }
  void add(const Decimal& value) { add(format(value)); }
  void letter(char c) {
    text.push_back(c);
    command = c == 'M' ? 'L' : c == 'm' ? 'l' : c;
    number = false;
  }
};

int argCount(char c) {
  switch (c | 0x20) {
    case 'm':
    case 'l':
    case 't':
      return 2;
    case 'h':
    case 'v':
      return 1;
    case 'c':
      return 6;
    case 's':
    case 'q':
      return 4;
    case 'a':
      return 7;
    case 'z':
      return 0;
    default:
      return -1;
  }
}

}  // namespace

std::string minifyPathData(std::string_view d, const Settings& settings) {
  int dec = settings.decimals;
  PathWriter out;
  Decimal cx, cy, sx, sy;    // exact current point and subpath start
  Decimal rx, ry, rsx, rsy;  // the same, rounded as written
  bool exact = true;         // no sum overflowed
  auto plus = [&exact](const Decimal& a, const Decimal& b) {
    Decimal sum;
    exact = exact && addDecimal(a, b, 1, sum);
    return sum;
  };
  auto minus = [&exact](const Decimal& a, const Decimal& b) {
    Decimal difference;
    exact = exact && addDecimal(a, b, -1, difference);
    return difference;
  };
  size_t i = 0;
  while (i < d.size() && isHtmlSpace(d[i])) ++i;
  char cmd = 0;
  bool first = true;
  std::vector<std::pair<Decimal, Decimal>> pts;  // a segment's exact absolute points
  std::vector<Decimal> plain;  // its numbers that are no coordinates (arc radii, angle, flags)
  PathWriter abs, relw;        // its two forms
  bool drawn = false;          // the subpath has drawn a segment
  bool curveBefore = false;    // the last segment written was a curve
  // Whether a renderer's current point (and subpath start) is the number written, coordinate
  // by coordinate: it is after absolute coordinates, but relative ones add up in floating point,
  // which the exact sums here do not repeat. Each segment keeps the form it was written in, so
  // a renderer adds up the same numbers.
  bool fx = true, fy = true, sfx = true, sfy = true;
  while (i < d.size()) {
    char c = d[i];
    if (argCount(c) >= 0) {
      cmd = c;
      ++i;
      while (i < d.size() && isHtmlSpace(d[i])) ++i;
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
    Decimal a[7];
    std::string_view texts[7];
    bool flagsOk = true;
    for (int k = 0; k < n; ++k) {
      if ((cmd | 0x20) == 'a' && (k == 3 || k == 4)) {
        if (i >= d.size() || (d[i] != '0' && d[i] != '1')) {
          flagsOk = false;
          break;
        }
        a[k] = Decimal{d[i++] - '0', 0};
      } else if (!parseNumber(d, i, a[k], &texts[k])) {
        return std::string(d);
      }
      skipSeparators(d, i);
    }
    if (!flagsOk) return std::string(d);
    // Numbers with an exponent are computed apart from plain ones by SVG parsers (see
    // svgNumber): a segment that holds one keeps its command and numbers as written.
    bool verbatim = false;
    for (int k = 0; k < n; ++k)
      verbatim = verbatim || texts[k].find_first_of("eE") != std::string_view::npos;
    bool rel = cmd >= 'a' && !(first && cmd == 'm');
    char up = static_cast<char>(cmd & ~0x20);
    first = false;
    if (up == 'Z') {
      if (out.command != 'z' && out.command != 'Z') out.letter('z');
      cx = sx, cy = sy, rx = rsx, ry = rsy;
      fx = sfx, fy = sfy;
      drawn = curveBefore = false;
      continue;
    }
    // Absolute coordinates of every point argument.
    Decimal ox = rel ? cx : Decimal{}, oy = rel ? cy : Decimal{};
    pts.clear();
    plain.clear();
    Decimal nx = cx, ny = cy;
    switch (up) {
      case 'H':
        nx = plus(a[0], ox);
        break;
      case 'V':
        ny = plus(a[0], oy);
        break;
      case 'A':
        plain.assign(a, a + 5);
        nx = plus(a[5], ox), ny = plus(a[6], oy);
        break;
      default:
        for (int k = 0; k + 1 < n; k += 2) pts.push_back({plus(a[k], ox), plus(a[k + 1], oy)});
        nx = pts.back().first, ny = pts.back().second;
    }
    Decimal rnx = roundTo(nx, dec), rny = roundTo(ny, dec);
    // A line or cubic curve that stays on the current point draws nothing once the subpath has
    // drawn something; it can go unless a smooth curve may take its control point from what
    // stood before it.
    bool still = rnx == rx && rny == ry && (rel || (fx && fy));
    for (auto& p : pts)
      still = still && roundTo(p.first, dec) == rx && roundTo(p.second, dec) == ry;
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
      if (up == 'L' && rnx == rx && (relative || fx))
        kind = 'V';
      else if (up == 'L' && rny == ry && (relative || fy))
        kind = 'H';
      char letter = relative ? static_cast<char>(kind | 0x20) : kind;
      if (w.command != letter) w.letter(letter);
      Decimal bx = relative ? rx : Decimal{}, by = relative ? ry : Decimal{};
      for (const Decimal& p : plain) w.add(roundTo(p, dec));
      if (kind == 'H' || up == 'H') {
        w.add(minus(rnx, bx));
      } else if (kind == 'V' || up == 'V') {
        w.add(minus(rny, by));
      } else if (up == 'A') {
        w.add(minus(rnx, bx));
        w.add(minus(rny, by));
      } else {
        for (auto& p : pts) {
          w.add(minus(roundTo(p.first, dec), bx));
          w.add(minus(roundTo(p.second, dec), by));
        }
      }
    };
    PathWriter& pick = rel ? relw : abs;
    if (verbatim && dec < 0) {
      pick.text.clear();
      pick.command = out.command;
      pick.number = out.number;
      pick.dotted = out.dotted;
      char letter = rel ? static_cast<char>(up | 0x20) : up;
      if (pick.command != letter) pick.letter(letter);
      for (int k = 0; k < n; ++k) {
        if (up == 'A' && (k == 3 || k == 4)) {
          pick.add(a[k]);
        } else {
          pick.add(svgNumber(texts[k]));
        }
      }
    } else {
      render(rel, pick);
    }
    if (!exact) return std::string(d);
    out.text += pick.text;
    out.command = pick.command;
    out.number = pick.number;
    out.dotted = pick.dotted;
    if (verbatim) {
      // The renderer's point comes from a number with an exponent: no later coordinate
      // written plainly is known to equal it.
      fx = fy = false;
    } else if (rel) {
      fx = fx && nx == cx, fy = fy && ny == cy;
    } else {
      fx = fx || up != 'V', fy = fy || up != 'H';
    }
    cx = nx, cy = ny, rx = rnx, ry = rny;
    if (up == 'M') sx = cx, sy = cy, rsx = rx, rsy = ry, sfx = fx, sfy = fy;
  }
  return out.text;
}

std::string minifyNumberList(std::string_view list, const Settings& settings, bool compact) {
  PathWriter w;
  size_t i = 0;
  size_t count = 0;
  while (i < list.size() && isHtmlSpace(list[i])) ++i;
  for (; i < list.size(); ++count) {
    Decimal v;
    std::string_view text;
    if (!parseNumber(list, i, v, &text)) return std::string(list);
    // A unit or percent sign stays with its number.
    size_t u = i;
    while (i < list.size() && ((list[i] >= 'a' && list[i] <= 'z') ||
                               (list[i] >= 'A' && list[i] <= 'Z') || list[i] == '%'))
      ++i;
    std::string num = settings.decimals < 0 ? svgNumber(text)
                                            : shortenNumber(text, NumberStyle{settings.decimals});
    std::string_view unit = list.substr(u, i - u);
    if ((num == "0" && !unit.empty() && unit != "%") || unit == "px") {
      // A zero length needs no unit, and user units are pixels.
    } else {
      num += list.substr(u, i - u);
    }
    if (compact && count % 2 == 1) {
      // Within a pair the numbers need only what keeps them apart; between pairs the grammar
      // asks for a comma or whitespace.
      w.add(num);
    } else if (compact) {
      if (!w.text.empty()) w.text.push_back(' ');
      w.number = false;
      w.add(num);
    } else {
      if (!w.text.empty()) w.text.push_back(' ');
      w.text += num;
    }
    size_t before = i;
    skipSeparators(list, i);
    // Numbers run together only where a sign starts the next (points allow that).
    if (i == before && i < list.size() && !(compact && (list[i] == '-' || list[i] == '+')))
      return std::string(list);
  }
  return w.text;
}

std::string minifyTransform(std::string_view list, const Settings& settings) {
  std::string out;
  size_t i = 0;
  for (;;) {
    while (i < list.size() && (isHtmlSpace(list[i]) || list[i] == ',')) ++i;
    if (i == list.size()) return out;
    size_t name = i;
    while (i < list.size() &&
           ((list[i] >= 'a' && list[i] <= 'z') || (list[i] >= 'A' && list[i] <= 'Z')))
      ++i;
    size_t nameEnd = i;
    while (i < list.size() && isHtmlSpace(list[i])) ++i;
    if (nameEnd == name || i == list.size() || list[i] != '(') return std::string(list);
    size_t close = list.find(')', i);
    if (close == std::string_view::npos) return std::string(list);
    std::string_view inner = list.substr(i + 1, close - i - 1);
    while (!inner.empty() && isHtmlSpace(inner.front())) inner.remove_prefix(1);
    while (!inner.empty() && isHtmlSpace(inner.back())) inner.remove_suffix(1);
    std::string args = minifyNumberList(inner, settings, false);
    // Anything but plain numbers leaves the whole list as it was.
    if (args == inner &&
        inner.find_first_of("abcdfghijklmnopqrstuvwxyzABCDFGHIJKLMNOPQRSTUVWXYZ%") !=
            std::string_view::npos)
      return std::string(list);
    if (!out.empty()) out.push_back(' ');
    out.append(list.substr(name, nameEnd - name));
    out.push_back('(');
    out += args;
    out.push_back(')');
    i = close + 1;
  }
}

}  // namespace zoze::minify
