// The SVG minifier's tables: editor names, what each attribute holds, and attributes at their
// defaults.
#include "minifier/xml_tables.h"

#include <unordered_map>

namespace zoze::minify::xml {

// Editor bookkeeping that no renderer reads.
bool isEditorName(std::string_view name) {
  // The first letter settles most names cheaply: "fill" is turned away after one comparison. A
  // name added below must start with i, s or x, or this line rejects it first. The empty test has
  // to come before name[0].
  if (name.empty() || (name[0] != 'i' && name[0] != 's' && name[0] != 'x')) return false;
  // The three prefixes take in whatever follows the colon, while the xmlns names must match whole,
  // so "xmlns:xlink" gives false.
  return name.starts_with("inkscape:") || name.starts_with("sodipodi:") ||
         name.starts_with("sketch:") || name == "xmlns:inkscape" || name == "xmlns:sodipodi" ||
         name == "xmlns:sketch" || name == "xmlns:dc" || name == "xmlns:cc" || name == "xmlns:rdf";
}

// What an SVG attribute holds: path data, a point list, coordinates or lengths (shortened to the
// decimal setting), a colour or a style.
AttrKind attributeKind(std::string_view name) {
  // Built once, on the first call, and never deleted, so lookups stay valid even during program
  // exit. The keys are views of string literals, which live as long as the program.
  static const auto* kinds = [] {
    auto* m = new std::unordered_map<std::string_view, AttrKind>();
    // emplace keeps the entry already there, so a name also put in a later list would stay
    // kNumbers.
    for (std::string_view n : {"x",
                               "y",
                               "x1",
                               "y1",
                               "x2",
                               "y2",
                               "cx",
                               "cy",
                               "r",
                               "rx",
                               "ry",
                               "fx",
                               "fy",
                               "dx",
                               "dy",
                               "width",
                               "height",
                               "stroke-width",
                               "font-size",
                               "stroke-dashoffset",
                               "stroke-dasharray",
                               "refX",
                               "refY",
                               "markerWidth",
                               "markerHeight",
                               "viewBox",
                               "opacity",
                               "fill-opacity",
                               "stroke-opacity",
                               "stop-opacity",
                               "flood-opacity",
                               "stroke-miterlimit",
                               "offset"})
      m->emplace(n, AttrKind::kNumbers);
    // The kind does not promise a colour: fill and stroke may also hold "none" or a url()
    // reference.
    for (std::string_view n :
         {"fill", "stroke", "stop-color", "flood-color", "lighting-color", "color"})
      m->emplace(n, AttrKind::kColor);
    m->emplace("d", AttrKind::kPath);
    m->emplace("points", AttrKind::kPoints);
    m->emplace("style", AttrKind::kStyle);
    for (std::string_view n : {"transform", "gradientTransform", "patternTransform"})
      m->emplace(n, AttrKind::kTransform);
    return m;
  }();
  // find leaves the shared map unchanged for unknown names, where operator[] would insert them;
  // "id" gives kOther.
  auto it = kinds->find(name);
  return it == kinds->end() ? AttrKind::kOther : it->second;
}

// Attributes that say what a renderer assumes anyway: properties that are not inherited, at
// their initial value, and positions of 0 where that is the default.
bool isDefaultAttribute(std::string_view element, const Attribute& attr) {
  const std::string& n = attr.name;
  const std::string& v = attr.value;
  // Values are compared as text, so "1.0" is not recognised and stays. An inherited property does
  // not belong here: fill="#000" inside a group with another fill changes the drawing.
  if ((n == "opacity" && v == "1") || (n == "display" && v == "inline")) return true;
  // The value is not looked at here, unlike in the other tests.
  if (element == "svg" && (n == "version" || n == "baseProfile")) return true;
  if (element == "style" && n == "type" && v == "text/css") return true;
  // The element matters: on mask and filter a missing x means -10%, and on tspan x="0" moves the
  // text, so for those the answer is false.
  if ((n == "x" || n == "y") && v == "0") {
    return element == "svg" || element == "rect" || element == "image" || element == "use" ||
           element == "foreignObject";
  }
  return false;
}

namespace {

// Row order carries meaning, since propertyOf numbers the inherited rows by position: adding or
// moving one shifts the bits of others.
struct PropertyRow {
  std::string_view name;
  bool inherited;
  // Spelled in shortened form, "#000" rather than "black" and "400" rather than "normal" for
  // font-weight; a longer spelling would not compare equal to it.
  std::string_view initial;
};

// The presentation attributes, whether they inherit and their initial values. Values that
// depend on the element (overflow) or on the font have none here.
constexpr PropertyRow kProperties[] = {
    {"alignment-baseline", false, ""},
    {"baseline-shift", false, "baseline"},
    {"clip", false, ""},
    {"clip-path", false, "none"},
    {"clip-rule", true, "nonzero"},
    {"color", true, ""},
    {"color-interpolation", true, "sRGB"},
    {"color-interpolation-filters", true, "linearRGB"},
    {"color-profile", true, ""},
    {"color-rendering", true, "auto"},
    {"cursor", true, ""},
    {"direction", true, "ltr"},
    {"display", false, "inline"},
    {"dominant-baseline", true, ""},
    {"enable-background", false, ""},
    {"fill", true, "#000"},
    {"fill-opacity", true, "1"},
    {"fill-rule", true, "nonzero"},
    {"filter", false, "none"},
    {"flood-color", false, "#000"},
    {"flood-opacity", false, "1"},
    {"font-family", true, ""},
    {"font-size", true, ""},
    {"font-size-adjust", true, "none"},
    {"font-stretch", true, "normal"},
    {"font-style", true, "normal"},
    {"font-variant", true, "normal"},
    {"font-weight", true, "400"},
    {"glyph-orientation-horizontal", true, ""},
    {"glyph-orientation-vertical", true, ""},
    {"image-rendering", true, "auto"},
    {"kerning", true, ""},
    {"letter-spacing", true, "normal"},
    {"lighting-color", false, "#fff"},
    {"marker-end", true, "none"},
    {"marker-mid", true, "none"},
    {"marker-start", true, "none"},
    {"mask", false, "none"},
    {"opacity", false, "1"},
    {"overflow", false, ""},
    {"pointer-events", true, ""},
    {"shape-rendering", true, "auto"},
    {"stop-color", false, "#000"},
    {"stop-opacity", false, "1"},
    {"stroke", true, "none"},
    {"stroke-dasharray", true, "none"},
    {"stroke-dashoffset", true, "0"},
    {"stroke-linecap", true, "butt"},
    {"stroke-linejoin", true, "miter"},
    {"stroke-miterlimit", true, "4"},
    {"stroke-opacity", true, "1"},
    {"stroke-width", true, "1"},
    {"text-anchor", true, "start"},
    {"text-decoration", false, ""},
    {"text-rendering", true, "auto"},
    {"unicode-bidi", false, ""},
    {"visibility", true, "visible"},
    {"word-spacing", true, "normal"},
    {"writing-mode", true, ""},
};

}  // namespace

// Scans the table and counts the inherited rows passed. "fill" has 15 rows before it, 6 of them
// not inherited, so its bit is 9. The last row, "writing-mode", gets 41, so a mask of these bits
// needs a type wider than 32 bits.
Property propertyOf(std::string_view name) {
  int bit = 0;
  for (const PropertyRow& row : kProperties) {
    // A property that is not inherited gets -1, which must not be used as a shift count.
    if (row.name == name) return {true, row.inherited, row.inherited ? bit : -1, row.initial};
    // Adds 1 for an inherited row and 0 otherwise, after the name test, so that a row's own bit
    // counts only those before it.
    bit += row.inherited;
  }
  // Here presentation is false, which tells an unknown name from a listed property with an empty
  // initial value, such as "clip".
  return {};
}

bool isReferencedContainer(std::string_view e) {
  // The match is exact and respects case: "clipPath" is found, "clippath" and a prefixed
  // "svg:defs" are not.
  for (std::string_view n : {"defs", "symbol", "marker", "pattern", "clipPath", "mask",
                             "linearGradient", "radialGradient", "filter"}) {
    if (n == e) return true;
  }
  return false;
}

}  // namespace zoze::minify::xml
