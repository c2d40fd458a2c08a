// The CSS minifier's tables: named colours, the properties that hold colours, length units, the
// functions whose arguments stay as written, and font family keywords.
#include "minifier/css_tables.h"

#include <string>
#include <unordered_map>

#include "base/text.h"
#include "minifier/chars.h"
#include "minifier/css_tokenizer.h"

namespace zoze::minify::css {

namespace {

// Named colours of CSS with their hexadecimal values, in alphabetical order.
struct NamedColor {
  std::string_view name;
  std::string_view hex;
};

constexpr NamedColor kNamedColors[] = {
    {"aliceblue", "f0f8ff"},
    {"antiquewhite", "faebd7"},
    {"aqua", "00ffff"},
    {"aquamarine", "7fffd4"},
    {"azure", "f0ffff"},
    {"beige", "f5f5dc"},
    {"bisque", "ffe4c4"},
    {"black", "000000"},
    {"blanchedalmond", "ffebcd"},
    {"blue", "0000ff"},
    {"blueviolet", "8a2be2"},
    {"brown", "a52a2a"},
    {"burlywood", "deb887"},
    {"cadetblue", "5f9ea0"},
    {"chartreuse", "7fff00"},
    {"chocolate", "d2691e"},
    {"coral", "ff7f50"},
    {"cornflowerblue", "6495ed"},
    {"cornsilk", "fff8dc"},
    {"crimson", "dc143c"},
    {"cyan", "00ffff"},
    {"darkblue", "00008b"},
    {"darkcyan", "008b8b"},
    {"darkgoldenrod", "b8860b"},
    {"darkgray", "a9a9a9"},
    {"darkgreen", "006400"},
    {"darkgrey", "a9a9a9"},
    {"darkkhaki", "bdb76b"},
    {"darkmagenta", "8b008b"},
    {"darkolivegreen", "556b2f"},
    {"darkorange", "ff8c00"},
    {"darkorchid", "9932cc"},
    {"darkred", "8b0000"},
    {"darksalmon", "e9967a"},
    {"darkseagreen", "8fbc8f"},
    {"darkslateblue", "483d8b"},
    {"darkslategray", "2f4f4f"},
    {"darkslategrey", "2f4f4f"},
    {"darkturquoise", "00ced1"},
    {"darkviolet", "9400d3"},
    {"deeppink", "ff1493"},
    {"deepskyblue", "00bfff"},
    {"dimgray", "696969"},
    {"dimgrey", "696969"},
    {"dodgerblue", "1e90ff"},
    {"firebrick", "b22222"},
    {"floralwhite", "fffaf0"},
    {"forestgreen", "228b22"},
    {"fuchsia", "ff00ff"},
    {"gainsboro", "dcdcdc"},
    {"ghostwhite", "f8f8ff"},
    {"gold", "ffd700"},
    {"goldenrod", "daa520"},
    {"gray", "808080"},
    {"green", "008000"},
    {"greenyellow", "adff2f"},
    {"grey", "808080"},
    {"honeydew", "f0fff0"},
    {"hotpink", "ff69b4"},
    {"indianred", "cd5c5c"},
    {"indigo", "4b0082"},
    {"ivory", "fffff0"},
    {"khaki", "f0e68c"},
    {"lavender", "e6e6fa"},
    {"lavenderblush", "fff0f5"},
    {"lawngreen", "7cfc00"},
    {"lemonchiffon", "fffacd"},
    {"lightblue", "add8e6"},
    {"lightcoral", "f08080"},
    {"lightcyan", "e0ffff"},
    {"lightgoldenrodyellow", "fafad2"},
    {"lightgray", "d3d3d3"},
    {"lightgreen", "90ee90"},
    {"lightgrey", "d3d3d3"},
    {"lightpink", "ffb6c1"},
    {"lightsalmon", "ffa07a"},
    {"lightseagreen", "20b2aa"},
    {"lightskyblue", "87cefa"},
    {"lightslategray", "778899"},
    {"lightslategrey", "778899"},
    {"lightsteelblue", "b0c4de"},
    {"lightyellow", "ffffe0"},
    {"lime", "00ff00"},
    {"limegreen", "32cd32"},
    {"linen", "faf0e6"},
    {"magenta", "ff00ff"},
    {"maroon", "800000"},
    {"mediumaquamarine", "66cdaa"},
    {"mediumblue", "0000cd"},
    {"mediumorchid", "ba55d3"},
    {"mediumpurple", "9370db"},
    {"mediumseagreen", "3cb371"},
    {"mediumslateblue", "7b68ee"},
    {"mediumspringgreen", "00fa9a"},
    {"mediumturquoise", "48d1cc"},
    {"mediumvioletred", "c71585"},
    {"midnightblue", "191970"},
    {"mintcream", "f5fffa"},
    {"mistyrose", "ffe4e1"},
    {"moccasin", "ffe4b5"},
    {"navajowhite", "ffdead"},
    {"navy", "000080"},
    {"oldlace", "fdf5e6"},
    {"olive", "808000"},
    {"olivedrab", "6b8e23"},
    {"orange", "ffa500"},
    {"orangered", "ff4500"},
    {"orchid", "da70d6"},
    {"palegoldenrod", "eee8aa"},
    {"palegreen", "98fb98"},
    {"paleturquoise", "afeeee"},
    {"palevioletred", "db7093"},
    {"papayawhip", "ffefd5"},
    {"peachpuff", "ffdab9"},
    {"peru", "cd853f"},
    {"pink", "ffc0cb"},
    {"plum", "dda0dd"},
    {"powderblue", "b0e0e6"},
    {"purple", "800080"},
    {"rebeccapurple", "663399"},
    {"red", "ff0000"},
    {"rosybrown", "bc8f8f"},
    {"royalblue", "4169e1"},
    {"saddlebrown", "8b4513"},
    {"salmon", "fa8072"},
    {"sandybrown", "f4a460"},
    {"seagreen", "2e8b57"},
    {"seashell", "fff5ee"},
    {"sienna", "a0522d"},
    {"silver", "c0c0c0"},
    {"skyblue", "87ceeb"},
    {"slateblue", "6a5acd"},
    {"slategray", "708090"},
    {"slategrey", "708090"},
    {"snow", "fffafa"},
    {"springgreen", "00ff7f"},
    {"steelblue", "4682b4"},
    {"tan", "d2b48c"},
    {"teal", "008080"},
    {"thistle", "d8bfd8"},
    {"tomato", "ff6347"},
    {"turquoise", "40e0d0"},
    {"violet", "ee82ee"},
    {"wheat", "f5deb3"},
    {"white", "ffffff"},
    {"whitesmoke", "f5f5f5"},
    {"yellow", "ffff00"},
    {"yellowgreen", "9acd32"},
};

// The shortest name for six lower-case hex digits when it beats the hex form.
std::string_view nameOfHex(std::string_view hex6, size_t hexLength) {
  static const auto* byHex = [] {
    auto* m = new std::unordered_map<std::string_view, std::string_view>();
    for (const auto& c : kNamedColors) {
      auto [it, added] = m->emplace(c.hex, c.name);
      if (!added && c.name.size() < it->second.size()) it->second = c.name;
    }
    return m;
  }();
  auto it = byHex->find(hex6);
  if (it != byHex->end() && it->second.size() < hexLength) return it->second;
  return {};
}

}  // namespace

// "#rrggbb" (lower case, six digits) for a named colour, or empty.
std::string_view hexOfName(std::string_view name) {
  static const auto* byName = [] {
    auto* m = new std::unordered_map<std::string_view, std::string_view>();
    for (const auto& c : kNamedColors) m->emplace(c.name, c.hex);
    return m;
  }();
  if (name.size() < 3 || name.size() > 20) return {};
  char buf[20];
  for (size_t i = 0; i < name.size(); ++i) buf[i] = lowerAscii(name[i]);
  auto it = byName->find(std::string_view(buf, name.size()));
  return it == byName->end() ? std::string_view() : it->second;
}

// Shortens "#..." with 3, 4, 6 or 8 hex digits; other texts come back unchanged.
std::string shortenHash(std::string_view hash, bool css2) {
  std::string_view d = hash.substr(1);
  if (d.size() != 3 && d.size() != 4 && d.size() != 6 && d.size() != 8) return std::string(hash);
  for (char c : d) {
    if (!isHexDigit(c)) return std::string(hash);
  }
  std::string h = asciiLower(d);
  if (h.size() == 8 && h.substr(6) == "ff") h.resize(6);
  if (h.size() == 4 && h[3] == 'f') h.resize(3);
  if (h.size() == 6 && h[0] == h[1] && h[2] == h[3] && h[4] == h[5]) h = {h[0], h[2], h[4]};
  if (!css2 && h.size() == 8 && h[0] == h[1] && h[2] == h[3] && h[4] == h[5] && h[6] == h[7]) {
    h = {h[0], h[2], h[4], h[6]};
  }
  std::string six = h;
  if (h.size() == 3) six = {h[0], h[0], h[1], h[1], h[2], h[2]};
  if (six.size() == 6) {
    std::string_view name = nameOfHex(six, h.size() + 1);
    if (!name.empty()) return std::string(name);
  }
  return "#" + h;
}

std::string hexOf(int r, int g, int b) {
  const char rgb[] = {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
  std::string hash(1, '#');
  return hash.append(hexEncode(std::string_view(rgb, 3)));
}

// Properties whose values hold colours, where a colour name can be swapped for its hex form.
bool isColorProperty(std::string_view p) {
  if (p.find("color") != std::string_view::npos) return true;
  if (p == "background" || p == "background-image" || p == "fill" || p == "stroke" ||
      p == "column-rule" || p == "text-decoration" || p == "text-emphasis")
    return true;
  if (p.size() >= 6 && p.substr(p.size() - 6) == "shadow") return true;
  auto without = [&](std::string_view prefix) {
    if (p.substr(0, prefix.size()) != prefix) return false;
    std::string_view rest = p.substr(prefix.size());
    return rest.find("width") == std::string_view::npos &&
           rest.find("style") == std::string_view::npos &&
           rest.find("radius") == std::string_view::npos &&
           rest.find("image") == std::string_view::npos &&
           rest.find("collapse") == std::string_view::npos &&
           rest.find("spacing") == std::string_view::npos &&
           rest.find("offset") == std::string_view::npos;
  };
  return without("border") || without("outline");
}

bool isLengthUnit(std::string_view unit) {
  static constexpr std::string_view kUnits[] = {"px", "em",   "rem",  "ex", "ch", "vw",
                                                "vh", "vmin", "vmax", "vi", "vb", "cm",
                                                "mm", "q",    "in",   "pt", "pc"};
  std::string u = asciiLower(unit);
  for (auto k : kUnits) {
    if (k == u) return true;
  }
  return false;
}

// Functions whose arguments must keep their exact form: math (a unitless zero is a number there,
// not a length) and substitution, whose fallback may land in such a place.
bool isVerbatimFunction(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "calc",      "min",  "max",   "clamp", "var",   "env",     "-webkit-calc",
      "-moz-calc", "attr", "round", "mod",   "rem",   "sin",     "cos",
      "tan",       "pow",  "sqrt",  "hypot", "log",   "exp",     "abs",
      "sign",      "asin", "acos",  "atan",  "atan2", "counter", "counters"};
  std::string n = asciiLower(name);
  for (auto k : kNames) {
    if (k == n) return true;
  }
  return false;
}

// True when every open function is a math function (or a bare parenthesis), so that numbers
// there are numbers and nothing else: substitutions such as var() keep their text.
bool onlyMath(const std::vector<std::string>& openFunctions) {
  for (const std::string& name : openFunctions) {
    if (name == "(") continue;
    if (!isVerbatimFunction(name) || name == "var" || name == "env" || name == "attr" ||
        name == "counter" || name == "counters")
      return false;
  }
  return true;
}

// A quoted font family that reads the same unquoted: identifiers separated by single blanks,
// none of them a keyword.
bool isPlainFamily(std::string_view name) {
  // Generic families clash only with a name of one word; the CSS-wide keywords with any word.
  static constexpr std::string_view kGeneric[] = {
      "serif", "sans-serif", "monospace", "cursive",       "fantasy",      "system-ui", "emoji",
      "math",  "fangsong",   "ui-serif",  "ui-sans-serif", "ui-monospace", "ui-rounded"};
  static constexpr std::string_view kCssWide[] = {"inherit", "initial",      "unset",
                                                  "revert",  "revert-layer", "default"};
  bool oneWord = name.find(' ') == std::string_view::npos;
  while (true) {
    size_t blank = name.find(' ');
    std::string_view word = name.substr(0, blank);
    if (word.empty() || !isNameStart(static_cast<unsigned char>(word[0]))) return false;
    for (char c : word) {
      unsigned char u = static_cast<unsigned char>(c);
      if (!isNameChar(u) || u >= 0x80) return false;
    }
    std::string l = asciiLower(word);
    for (auto k : kCssWide) {
      if (k == l) return false;
    }
    for (auto k : kGeneric) {
      if (oneWord && k == l) return false;
    }
    if (blank == std::string_view::npos) return true;
    name.remove_prefix(blank + 1);
  }
}

// Transform functions, where an angle of zero may go without its unit.
bool isTransformFunction(std::string_view lowerName) {
  return lowerName == "rotate" || lowerName == "rotatex" || lowerName == "rotatey" ||
         lowerName == "rotatez" || lowerName == "skew" || lowerName == "skewx" ||
         lowerName == "skewy" || lowerName == "rotate3d";
}

bool isMergeableSelector(std::string_view list) {
  // Pseudo-classes and pseudo-elements that every browser in use has known for a decade.
  static constexpr std::string_view kKnown[] = {
      "hover",        "focus",      "active",         "visited",       "link",
      "first-child",  "last-child", "only-child",     "first-of-type", "last-of-type",
      "only-of-type", "nth-child",  "nth-last-child", "nth-of-type",   "nth-last-of-type",
      "not",          "empty",      "checked",        "disabled",      "enabled",
      "root",         "target",     "before",         "after",         "first-line",
      "first-letter", "lang"};
  for (size_t i = 0; i < list.size(); ++i) {
    char c = list[i];
    if (c == '[') {
      // Attribute selectors: their values may hold anything but the closing bracket unquoted.
      size_t close = list.find(']', i);
      if (close == std::string_view::npos) return false;
      std::string_view inner = list.substr(i + 1, close - i - 1);
      if (inner.find_first_of("\"'\\[") != std::string_view::npos) return false;
      i = close;
      continue;
    }
    if (c == '\\' || c == '"' || c == '\'' || c == '&' || c == '{' || c == '}' || c == ';' ||
        c == '@' || c == '%' || c == '(' || c == ')' || c == '|')
      return false;
    // A class or id needs a name, and a universal selector may not touch a name or another one:
    // an invalid selector would take its neighbours' rule down with it.
    auto nameStart = [&](size_t k) {
      return k < list.size() && (isAsciiLetter(list[k]) || list[k] == '_' || list[k] == '-' ||
                                 static_cast<unsigned char>(list[k]) >= 0x80);
    };
    if ((c == '.' || c == '#') && !nameStart(i + 1)) return false;
    if (c == '*' && (nameStart(i + 1) || (i + 1 < list.size() && list[i + 1] == '*') ||
                     (i > 0 && (nameStart(i - 1) || isAsciiDigit(list[i - 1])))))
      return false;
    if (c != ':') continue;
    size_t start = i + 1;
    if (start < list.size() && list[start] == ':') return false;
    size_t end = start;
    while (end < list.size() && (isAsciiLetter(list[end]) || list[end] == '-')) ++end;
    std::string name = asciiLower(list.substr(start, end - start));
    bool known = false;
    for (auto k : kKnown) known = known || k == name;
    if (!known) return false;
    i = end - 1;
    if (end < list.size() && list[end] == '(') {
      // Arguments of the selectors level 3: a simple selector for :not, An+B, a language.
      size_t close = list.find(')', end);
      if (close == std::string_view::npos) return false;
      std::string_view arg = list.substr(end + 1, close - end - 1);
      if (arg.empty() || arg.find_first_of(" >+~,:()[\\\"'") != std::string_view::npos) {
        if (!(name.starts_with("nth-") &&
              arg.find_first_not_of("0123456789n+- ") == std::string_view::npos))
          return false;
      }
      if (name.starts_with("nth-") &&
          arg.find_first_not_of("0123456789n+- oddeven") != std::string_view::npos)
        return false;
      i = close;
    }
  }
  return !list.empty();
}

}  // namespace zoze::minify::css
