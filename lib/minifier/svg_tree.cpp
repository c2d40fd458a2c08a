// The SVG minifier's structural pass over a plain document that the streaming pass has already
// minified: shapes drawn more than once become one definition and uses of it, and inherited
// properties that every child of a group sets alike move to the group. Both keep every value
// and every computed style, so the drawing is the same.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "minifier/chars.h"
#include "minifier/svg.h"
#include "minifier/xml_tables.h"

namespace zoze::minify {

namespace {

struct Attr {
  std::string name;
  std::string value;  // as written, references included
  char quote = '"';
};

struct Node {
  bool text = false;
  std::string name;  // or the text itself
  std::vector<Attr> attrs;
  std::vector<size_t> kids;
};

bool isNameChar(char c) {
  return isAsciiAlnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ||
         c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

constexpr size_t kMaxDepth = 256;
// The most nodes held: a bigger document is left as the first pass wrote it, within the
// memory the minifier keeps to.
constexpr size_t kMaxNodes = 1 << 15;

// Reads the minifier's own output: elements, attributes and text only. Anything else (comments,
// CDATA, instructions, declarations) makes it give up.
bool parse(std::string_view s, std::vector<Node>& nodes) {
  nodes.assign(1, Node{});
  std::vector<size_t> open = {0};
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '<') {
      size_t j = s.find('<', i);
      if (j == std::string_view::npos) j = s.size();
      if (nodes.size() >= kMaxNodes) return false;
      nodes.push_back({true, std::string(s.substr(i, j - i)), {}, {}});
      nodes[open.back()].kids.push_back(nodes.size() - 1);
      i = j;
      continue;
    }
    if (i + 1 >= s.size()) return false;
    if (s[i + 1] == '/') {
      size_t j = s.find('>', i);
      if (j == std::string_view::npos || open.size() < 2) return false;
      if (nodes[open.back()].name != s.substr(i + 2, j - i - 2)) return false;
      open.pop_back();
      i = j + 1;
      continue;
    }
    size_t j = i + 1;
    while (j < s.size() && isNameChar(s[j])) ++j;
    if (j == i + 1) return false;
    Node n;
    n.name = std::string(s.substr(i + 1, j - i - 1));
    for (;;) {
      if (j >= s.size()) return false;
      if (s[j] == '>' || s[j] == '/') break;
      if (s[j] != ' ') return false;
      size_t a = ++j;
      while (j < s.size() && isNameChar(s[j])) ++j;
      if (j == a || j + 1 >= s.size() || s[j] != '=' || (s[j + 1] != '"' && s[j + 1] != '\''))
        return false;
      char q = s[j + 1];
      size_t end = s.find(q, j + 2);
      if (end == std::string_view::npos) return false;
      n.attrs.push_back(
          {std::string(s.substr(a, j - a)), std::string(s.substr(j + 2, end - j - 2)), q});
      j = end + 1;
    }
    bool empty = s[j] == '/';
    if (nodes.size() >= kMaxNodes) return false;
    if (empty && (j + 1 >= s.size() || s[j + 1] != '>')) return false;
    nodes.push_back(std::move(n));
    size_t at = nodes.size() - 1;
    nodes[open.back()].kids.push_back(at);
    if (!empty) open.push_back(at);
    // The passes below recurse: deeper nesting than drawings have is left as it is.
    if (open.size() > kMaxDepth) return false;
    i = j + (empty ? 2 : 1);
  }
  return open.size() == 1;
}

void writeElement(const std::vector<Node>& nodes, size_t at, std::string& out);

void writeStart(const Node& n, std::string& out) {
  out.push_back('<');
  out += n.name;
  for (const Attr& a : n.attrs) {
    out.push_back(' ');
    out += a.name;
    out.push_back('=');
    out.push_back(a.quote);
    out += a.value;
    out.push_back(a.quote);
  }
}

void writeElement(const std::vector<Node>& nodes, size_t at, std::string& out) {
  const Node& n = nodes[at];
  if (n.text) {
    out += n.name;
    return;
  }
  writeStart(n, out);
  if (n.kids.empty()) {
    out += "/>";
    return;
  }
  out.push_back('>');
  for (size_t k : n.kids) writeElement(nodes, k, out);
  out += "</";
  out += n.name;
  out.push_back('>');
}

size_t writtenSize(const Node& n) {
  std::string s;
  writeStart(n, s);
  return s.size() + 2;
}

const Attr* find(const Node& n, std::string_view name) {
  for (const Attr& a : n.attrs) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

bool isInherited(std::string_view name) {
  xml::Property p = xml::propertyOf(name);
  return p.presentation && p.inherited;
}

// The n-th short name: a-z, A-Z, then two characters and more.
std::string shortName(size_t n) {
  static constexpr std::string_view kFirst = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static constexpr std::string_view kRest =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string s(1, kFirst[n % kFirst.size()]);
  n /= kFirst.size();
  while (n > 0) {
    --n;
    s.push_back(kRest[n % kRest.size()]);
    n /= kRest.size();
  }
  return s;
}

// Names that follow a "#", as the first pass counts references.
void refsIn(std::string_view s, std::unordered_set<std::string>& out) {
  for (size_t i = s.find('#'); i != std::string_view::npos; i = s.find('#', i + 1)) {
    size_t j = i + 1;
    while (j < s.size() && isNameChar(s[j])) ++j;
    if (j > i + 1) out.emplace(s.substr(i + 1, j - i - 1));
  }
}

// Rewrites url(#name) in a minified style sheet. False, where a selector could name an id or
// test an attribute (a "#" outside declaration blocks, any "["), or the sheet holds at-rules,
// strings, escapes or references the rewriting cannot follow.
bool renameInSheet(std::string& css, const std::unordered_map<std::string, std::string>& rename) {
  if (css.find_first_of("@\"'\\[&<") != std::string::npos) return false;
  std::string out;
  int depth = 0;
  for (size_t i = 0; i < css.size(); ++i) {
    char c = css[i];
    if (c == '{') ++depth;
    if (c == '}') --depth;
    if (c == '#') {
      if (depth <= 0) return false;
      if (i >= 4 && css.compare(i - 4, 4, "url(") == 0) {
        size_t j = i + 1;
        while (j < css.size() && isNameChar(css[j])) ++j;
        auto it = rename.find(css.substr(i + 1, j - i - 1));
        if (it != rename.end()) {
          out.push_back('#');
          out += it->second;
          i = j - 1;
          continue;
        }
      }
    }
    out.push_back(c);
  }
  css = std::move(out);
  return true;
}

class Tree {
 public:
  explicit Tree(std::vector<Node> nodes) : nodes_(std::move(nodes)) {}

  std::string write() const {
    std::string out;
    for (size_t k : nodes_[0].kids) writeElement(nodes_, k, out);
    return out;
  }

  size_t root() const {
    for (size_t k : nodes_[0].kids) {
      if (!nodes_[k].text) return k;
    }
    return 0;
  }

  // Shapes with the same geometry and the same non-inherited attributes, drawn in more than one
  // place, become one definition, and each place a use of it that carries the shape's inherited
  // properties (which the definition's instance inherits from the use). Only shapes directly in
  // groups are looked at; the definition goes into the drawing's first defs element, or a new one.
  void reuseShapes() {
    size_t svg = root();
    if (svg == 0 || nodes_[svg].name != "svg") return;
    const Attr* declared = find(nodes_[svg], "xmlns:xlink");
    if (declared && declared->value != "http://www.w3.org/1999/xlink") return;
    bool xlink = declared != nullptr;
    std::unordered_set<std::string> ids;
    for (const Node& n : nodes_) {
      if (n.text) continue;
      if (&n != &nodes_[svg] && find(n, "xmlns:xlink")) return;
      if (const Attr* id = find(n, "id")) ids.insert(id->value);
    }
    std::vector<size_t> shapes;
    collectShapes(svg, shapes);
    // Shapes by geometry, in the order they first appear.
    std::unordered_map<std::string, size_t> slot;
    std::vector<std::vector<size_t>> groups;
    for (size_t at : shapes) {
      std::string key = nodes_[at].name;
      for (const Attr& a : nodes_[at].attrs) {
        if (isInherited(a.name)) continue;
        key.push_back('\0');
        key += a.name;
        key.push_back('=');
        key.push_back(a.quote);
        key += a.value;
      }
      auto [it, fresh] = slot.emplace(std::move(key), groups.size());
      if (fresh) groups.emplace_back();
      groups[it->second].push_back(at);
    }
    std::vector<size_t> defined;
    size_t next = 0;
    for (const std::vector<size_t>& g : groups) {
      if (g.size() < 2) continue;
      while (ids.contains(shortName(next))) ++next;
      std::string id = shortName(next);
      Node def;
      def.name = nodes_[g[0]].name;
      def.attrs.push_back({"id", id, '"'});
      for (const Attr& a : nodes_[g[0]].attrs) {
        if (!isInherited(a.name)) def.attrs.push_back(a);
      }
      // What the uses cost against the shapes as they stand (a new defs element counted each
      // time, so that a second run finds no more worth doing than the first).
      size_t before = 0, after = writtenSize(def) + 13;
      for (size_t at : g) {
        before += writtenSize(nodes_[at]);
        Node use = useOf(nodes_[at], id);
        after += writtenSize(use);
      }
      if (after >= before) continue;
      ids.insert(id);
      for (size_t at : g) nodes_[at] = useOf(nodes_[at], id);
      nodes_.push_back(std::move(def));
      defined.push_back(nodes_.size() - 1);
    }
    if (defined.empty()) return;
    if (!xlink) nodes_[svg].attrs.push_back({"xmlns:xlink", "http://www.w3.org/1999/xlink", '"'});
    for (size_t k : nodes_[svg].kids) {
      if (!nodes_[k].text && nodes_[k].name == "defs" && nodes_[k].attrs.empty()) {
        nodes_[k].kids.insert(nodes_[k].kids.begin(), defined.begin(), defined.end());
        return;
      }
    }
    Node defs;
    defs.name = "defs";
    defs.kids = std::move(defined);
    nodes_.push_back(std::move(defs));
    std::vector<size_t>& kids = nodes_[svg].kids;
    kids.insert(kids.begin(), nodes_.size() - 1);
  }

  // Definitions that only unused definitions refer to go, like the unused ones the first pass
  // drops, and so do the ids that only they referred to.
  void dropUnusedDefinitions() {
    static const std::unordered_set<std::string_view> kById = {
        "linearGradient", "radialGradient", "filter", "clipPath", "mask",   "pattern", "symbol",
        "marker",         "path",           "g",      "rect",     "circle", "ellipse", "line",
        "polyline",       "polygon",        "image",  "text",     "use"};
    std::vector<size_t> up = parents();
    std::vector<size_t> all = elements();
    std::vector<bool> candidate(nodes_.size(), false);
    for (size_t at : all) {
      if (nodes_[up[at]].name == "defs" && kById.contains(nodes_[at].name) &&
          find(nodes_[at], "id"))
        candidate[at] = true;
    }
    // Referenced from what is drawn or from definitions in use, until nothing more is.
    std::vector<bool> live(nodes_.size(), false);
    std::unordered_set<std::string> refs;
    std::vector<size_t> todo;
    for (size_t k : nodes_[0].kids) todo.push_back(k);
    for (;;) {
      while (!todo.empty()) {
        size_t at = todo.back();
        todo.pop_back();
        if (candidate[at] && !live[at]) continue;
        const Node& n = nodes_[at];
        if (n.text) {
          refsIn(n.name, refs);
          continue;
        }
        for (const Attr& a : n.attrs) refsIn(a.value, refs);
        for (size_t k : n.kids) todo.push_back(k);
      }
      for (size_t at : all) {
        if (candidate[at] && !live[at] && refs.contains(find(nodes_[at], "id")->value)) {
          live[at] = true;
          todo.push_back(at);
        }
      }
      if (todo.empty()) break;
    }
    bool dropped = false;
    for (size_t at : all) {
      if (candidate[at] && !live[at]) {
        remove(at, up);
        dropped = true;
      }
    }
    if (!dropped) return;
    for (size_t at : elements()) {
      std::erase_if(nodes_[at].attrs,
                    [&](const Attr& a) { return a.name == "id" && !refs.contains(a.value); });
    }
  }

  // Gradients alike in every attribute but the id, with the same stops, become the first of
  // them; references to the others name it instead.
  void mergeGradients() {
    for (bool again = true; again;) {
      again = false;
      std::unordered_map<std::string, std::string> first, rename;
      std::vector<size_t> up = parents();
      for (size_t at : elements()) {
        const Node& n = nodes_[at];
        if (n.name != "linearGradient" && n.name != "radialGradient") continue;
        const Attr* id = find(n, "id");
        if (!id) continue;
        Node bare = n;
        std::erase_if(bare.attrs, [](const Attr& a) { return a.name == "id"; });
        std::string key;
        size_t self = nodes_.size();
        nodes_.push_back(bare);
        writeElement(nodes_, self, key);
        nodes_.pop_back();
        if (key.find(" id=") != std::string::npos) continue;
        auto [it, fresh] = first.emplace(std::move(key), id->value);
        if (fresh) continue;
        rename.emplace(id->value, it->second);
        remove(at, up);
      }
      if (rename.empty()) return;
      again = renameReferences(rename);
      if (!again) return;
    }
  }

  // Every id becomes the shortest name free in document order; references follow. Names that
  // something refers to without an element of that id are never given out.
  void shortenIds() {
    std::vector<size_t> order;
    std::unordered_set<std::string> ids, refs;
    for (size_t at : elements()) {
      const Node& n = nodes_[at];
      for (const Attr& a : n.attrs) refsIn(a.value, refs);
      if (const Attr* id = find(n, "id")) {
        if (!ids.insert(id->value).second) return;
        order.push_back(at);
      }
      for (size_t k : n.kids) {
        if (nodes_[k].text) refsIn(nodes_[k].name, refs);
      }
    }
    std::unordered_map<std::string, std::string> rename;
    size_t next = 0;
    for (size_t at : order) {
      std::string name;
      do {
        name = shortName(next++);
      } while (refs.contains(name) && !ids.contains(name));
      rename.emplace(find(nodes_[at], "id")->value, name);
    }
    // Style sheets refer to ids only through url(#id) in their declarations.
    std::vector<std::pair<size_t, std::string>> sheets;
    for (size_t at : elements()) {
      if (nodes_[at].name != "style") continue;
      for (size_t k : nodes_[at].kids) {
        std::string css = nodes_[k].name;
        if (!renameInSheet(css, rename)) return;
        sheets.emplace_back(k, std::move(css));
      }
    }
    std::unordered_map<std::string, std::string> all = rename;
    if (!renameReferences(rename, true)) return;
    for (auto& [k, css] : sheets) nodes_[k].name = std::move(css);
    for (size_t at : order) {
      for (Attr& a : nodes_[at].attrs) {
        if (a.name == "id") a.value = all[a.value];
      }
    }
  }

  // Neighbours that set the same inherited properties go into a new group that sets them once,
  // where that is shorter: the longest saving first, again until none is left. Only in drawn
  // content (not inside definitions or under an id), only elements without ids.
  void groupNeighbours() {
    std::vector<size_t> path;
    groupUnder(0, path);
  }

  // Groups left without attributes go, their content in their place (not in a switch or a
  // link, whose children count one by one), as the first pass does; so do empty defs.
  void spliceBareGroups() { splice(0); }

  // Inherited properties that every child of a group sets to the same value are set once, on
  // the group; where the group would inherit that value anyway, nowhere. Children with ids stay
  // as they are: what uses them inherits from the use, not from the group.
  void hoistProperties() {
    std::vector<size_t> path;
    hoistUnder(0, path);
  }

 private:
  // Rewrites references to the names in `rename`: "#name" that starts a value or follows
  // "url(". A name met anywhere else in an attribute makes it give up first, changing nothing
  // (with `strict`), or leaves that place alone. True when something changed.
  bool renameReferences(const std::unordered_map<std::string, std::string>& rename,
                        bool strict = false) {
    auto scan = [&](bool apply) {
      bool changed = false;
      for (size_t at : elements()) {
        for (Attr& a : nodes_[at].attrs) {
          if (a.value.find('#') == std::string::npos) continue;
          if (strict && a.value.find("&#") != std::string::npos) return false;
          std::string out;
          size_t from = 0;
          for (size_t i = a.value.find('#'); i != std::string::npos; i = a.value.find('#', i + 1)) {
            size_t j = i + 1;
            while (j < a.value.size() && isNameChar(a.value[j])) ++j;
            auto it = rename.find(a.value.substr(i + 1, j - i - 1));
            if (it == rename.end()) continue;
            bool place = i == 0 || (i >= 4 && a.value.compare(i - 4, 4, "url(") == 0);
            if (!place) {
              if (strict) return false;
              continue;
            }
            out.append(a.value, from, i + 1 - from);
            out += it->second;
            from = j;
            changed = true;
          }
          if (apply && from > 0) {
            out.append(a.value, from);
            a.value = std::move(out);
          }
        }
      }
      return apply ? changed : true;
    };
    if (strict && !scan(false)) return false;
    return scan(true);
  }

  void groupUnder(size_t at, std::vector<size_t>& path) {
    const Node& self = nodes_[at];
    if (at != 0 && (find(self, "id") || xml::isReferencedContainer(self.name))) return;
    path.push_back(at);
    std::vector<size_t> kids = self.kids;
    for (size_t k : kids) {
      if (!nodes_[k].text) groupUnder(k, path);
    }
    path.pop_back();
    if (at == 0 || (nodes_[at].name != "g" && nodes_[at].name != "svg")) return;
    static const std::unordered_set<std::string_view> kMembers = {
        "path", "rect", "circle", "ellipse", "line", "polyline", "polygon", "use", "g", "image"};
    auto member = [&](size_t k) {
      const Node& n = nodes_[k];
      return !n.text && kMembers.contains(n.name) && !find(n, "id");
    };
    path.push_back(at);
    for (;;) {
      const std::vector<size_t>& list = nodes_[at].kids;
      // The best run: its start, end and saving.
      size_t bestFrom = 0, bestTo = 0;
      long bestGain = 0;
      for (size_t i = 0; i < list.size(); ++i) {
        if (!member(list[i])) continue;
        for (const Attr& a : nodes_[list[i]].attrs) {
          if (!isInherited(a.name)) continue;
          // Only from the run's first element, so that each run is weighed once.
          if (i > 0 && member(list[i - 1])) {
            const Attr* b = find(nodes_[list[i - 1]], a.name);
            if (b && b->value == a.value) continue;
          }
          size_t j = i;
          while (j < list.size() && member(list[j])) {
            const Attr* b = find(nodes_[list[j]], a.name);
            if (!b || b->value != a.value) break;
            ++j;
          }
          if (j - i < 2 || j - i == list.size()) continue;
          long gain = -7;
          for (const Attr& c : nodes_[list[i]].attrs) {
            if (!isInherited(c.name)) continue;
            bool shared = true;
            for (size_t k = i; k < j && shared; ++k) {
              const Attr* d = find(nodes_[list[k]], c.name);
              shared = d && d->value == c.value;
            }
            if (shared) {
              gain += static_cast<long>((j - i - 1) * (c.name.size() + c.value.size() + 4));
            }
          }
          if (gain > bestGain) bestGain = gain, bestFrom = i, bestTo = j;
        }
      }
      if (bestGain <= 0) break;
      Node g;
      g.name = "g";
      g.kids.assign(list.begin() + static_cast<long>(bestFrom),
                    list.begin() + static_cast<long>(bestTo));
      for (const Attr& c : nodes_[g.kids[0]].attrs) {
        if (!isInherited(c.name)) continue;
        bool shared = true;
        for (size_t k : g.kids) {
          const Attr* d = find(nodes_[k], c.name);
          shared = shared && d && d->value == c.value;
        }
        if (shared) g.attrs.push_back(c);
      }
      for (const Attr& c : g.attrs) {
        for (size_t k : g.kids) {
          std::erase_if(nodes_[k].attrs, [&](const Attr& d) { return d.name == c.name; });
        }
      }
      nodes_.push_back(std::move(g));
      size_t made = nodes_.size() - 1;
      std::vector<size_t>& kids2 = nodes_[at].kids;
      kids2.erase(kids2.begin() + static_cast<long>(bestFrom),
                  kids2.begin() + static_cast<long>(bestTo));
      kids2.insert(kids2.begin() + static_cast<long>(bestFrom), made);
      // Its members may share more among fewer of them.
      groupUnder(made, path);
    }
    path.pop_back();
  }

  void splice(size_t at) {
    std::vector<size_t> kids;
    for (size_t k : nodes_[at].kids) {
      splice(k);
      const Node& n = nodes_[k];
      if (!n.text && n.name == "g" && n.attrs.empty() && nodes_[at].name != "switch" &&
          nodes_[at].name != "a") {
        kids.insert(kids.end(), n.kids.begin(), n.kids.end());
      } else if (!n.text && n.name == "defs" && n.attrs.empty() && n.kids.empty() &&
                 nodes_[at].name != "switch") {
        // An empty defs element defines nothing.
      } else {
        kids.push_back(k);
      }
    }
    nodes_[at].kids = std::move(kids);
  }

  void collectShapes(size_t at, std::vector<size_t>& out) const {
    static const std::unordered_set<std::string_view> kShapes = {
        "path", "rect", "circle", "ellipse", "line", "polyline", "polygon"};
    for (size_t k : nodes_[at].kids) {
      const Node& n = nodes_[k];
      if (n.text) continue;
      if (n.name == "g") {
        if (!find(n, "id")) collectShapes(k, out);
        continue;
      }
      if (!kShapes.contains(n.name) || !n.kids.empty() || find(n, "id") ||
          find(n, "requiredFeatures") || find(n, "requiredExtensions") || find(n, "systemLanguage"))
        continue;
      out.push_back(k);
    }
  }

  static Node useOf(const Node& shape, const std::string& id) {
    Node use;
    use.name = "use";
    use.attrs.push_back({"xlink:href", "#" + id, '"'});
    for (const Attr& a : shape.attrs) {
      if (isInherited(a.name)) use.attrs.push_back(a);
    }
    return use;
  }

  void hoistUnder(size_t at, std::vector<size_t>& path) {
    path.push_back(at);
    // Copied: the recursion may add nothing, but the node's kids are read after it.
    std::vector<size_t> kids = nodes_[at].kids;
    for (size_t k : kids) {
      if (!nodes_[k].text) hoistUnder(k, path);
    }
    path.pop_back();
    Node& g = nodes_[at];
    if (at == 0 || g.name != "g" || find(g, "style") || kids.size() < 2) return;
    for (size_t k : kids) {
      if (nodes_[k].text || find(nodes_[k], "id")) return;
    }
    std::vector<Attr> shared;
    for (const Attr& a : nodes_[kids[0]].attrs) {
      if (!isInherited(a.name)) continue;
      bool same = true;
      for (size_t k : kids) {
        const Attr* b = find(nodes_[k], a.name);
        same = same && b && b->value == a.value;
      }
      if (same) shared.push_back(a);
    }
    for (const Attr& a : shared) {
      for (size_t k : kids) {
        std::erase_if(nodes_[k].attrs, [&](const Attr& b) { return b.name == a.name; });
      }
      std::erase_if(nodes_[at].attrs, [&](const Attr& b) { return b.name == a.name; });
      if (!inheritsAnyway(at, path, a)) nodes_[at].attrs.push_back(a);
    }
  }

  // Whether the group at `at` (whose ancestors are `path`) inherits `a`'s value without it, as
  // the first pass judges it: never under an id or inside content drawn where it is used, the
  // nearest ancestor's value (attribute or plain style) or else the initial value.
  bool inheritsAnyway(size_t at, const std::vector<size_t>& path, const Attr& a) const {
    if (find(nodes_[at], "id")) return false;
    for (size_t i = 1; i < path.size(); ++i) {
      const Node& n = nodes_[path[i]];
      if (find(n, "id") || xml::isReferencedContainer(n.name)) return false;
    }
    for (size_t i = path.size(); i-- > 1;) {
      const Node& n = nodes_[path[i]];
      if (const Attr* style = find(n, "style")) {
        std::string_view v = style->value;
        if (v.find_first_of("\"'\\!{}&") != std::string_view::npos) return false;
        for (size_t p = v.find('('); p != std::string_view::npos; p = v.find('(', p + 1)) {
          if (p < 3 || v.substr(p - 3, 5) != "url(#") return false;
        }
        std::string_view found;
        bool set = false;
        while (!v.empty()) {
          size_t end = v.find(';');
          std::string_view d = v.substr(0, end);
          v = end == std::string_view::npos ? std::string_view() : v.substr(end + 1);
          size_t colon = d.find(':');
          if (colon != std::string_view::npos && d.substr(0, colon) == a.name) {
            found = d.substr(colon + 1);
            set = true;
          }
        }
        if (set) return found == a.value;
      }
      if (const Attr* b = find(n, a.name)) return b->value == a.value;
    }
    xml::Property p = xml::propertyOf(a.name);
    return !p.initial.empty() && a.value == p.initial;
  }

  // Parents of the elements now in the tree.
  std::vector<size_t> parents() const {
    std::vector<size_t> up(nodes_.size(), 0);
    std::vector<size_t> todo = {0};
    while (!todo.empty()) {
      size_t at = todo.back();
      todo.pop_back();
      for (size_t k : nodes_[at].kids) {
        up[k] = at;
        todo.push_back(k);
      }
    }
    return up;
  }

  // The elements now in the tree, in document order.
  std::vector<size_t> elements() const {
    std::vector<size_t> out;
    std::vector<size_t> todo;
    for (size_t i = nodes_[0].kids.size(); i-- > 0;) todo.push_back(nodes_[0].kids[i]);
    while (!todo.empty()) {
      size_t at = todo.back();
      todo.pop_back();
      if (nodes_[at].text) continue;
      out.push_back(at);
      const std::vector<size_t>& kids = nodes_[at].kids;
      for (size_t i = kids.size(); i-- > 0;) todo.push_back(kids[i]);
    }
    return out;
  }

  void remove(size_t at, const std::vector<size_t>& up) { std::erase(nodes_[up[at]].kids, at); }

  std::vector<Node> nodes_;
};

}  // namespace

bool restructureSVG(std::string& doc, bool plain) {
  std::vector<Node> nodes;
  if (!parse(doc, nodes)) return false;
  Tree tree(std::move(nodes));
  if (!plain) {
    tree.shortenIds();
    doc = tree.write();
    return true;
  }
  tree.dropUnusedDefinitions();
  tree.mergeGradients();
  tree.reuseShapes();
  tree.hoistProperties();
  tree.groupNeighbours();
  tree.spliceBareGroups();
  tree.shortenIds();
  doc = tree.write();
  return true;
}

}  // namespace zoze::minify
