// The SVG minifier's tables: editor names, what each attribute holds, and attributes at their
// defaults.
#include "minify/xml_tables.h"

#include <unordered_map>

namespace zoze::minify::xml {

// Editor bookkeeping that no renderer reads.
bool isEditorName(std::string_view name) {
  if (name.empty() || (name[0] != 'i' && name[0] != 's' && name[0] != 'x')) return false;
  return name.starts_with("inkscape:") || name.starts_with("sodipodi:") ||
         name.starts_with("sketch:") || name == "xmlns:inkscape" || name == "xmlns:sodipodi" ||
         name == "xmlns:sketch" || name == "xmlns:dc" || name == "xmlns:cc" || name == "xmlns:rdf";
}

// What an SVG attribute holds: path data, a point list, coordinates or lengths (shortened to the
// decimal setting), a colour or a style.
AttrKind attributeKind(std::string_view name) {
  static const auto* kinds = [] {
    auto* m = new std::unordered_map<std::string_view, AttrKind>();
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
                               "viewBox"})
      m->emplace(n, AttrKind::kNumbers);
    for (std::string_view n :
         {"fill", "stroke", "stop-color", "flood-color", "lighting-color", "color"})
      m->emplace(n, AttrKind::kColor);
    m->emplace("d", AttrKind::kPath);
    m->emplace("points", AttrKind::kPoints);
    m->emplace("style", AttrKind::kStyle);
    return m;
  }();
  auto it = kinds->find(name);
  return it == kinds->end() ? AttrKind::kOther : it->second;
}

// Attributes that say what a renderer assumes anyway: properties that are not inherited, at
// their initial value, and positions of 0 where that is the default.
bool isDefaultAttribute(std::string_view element, const Attribute& attr) {
  const std::string& n = attr.name;
  const std::string& v = attr.value;
  if ((n == "opacity" && v == "1") || (n == "display" && v == "inline")) return true;
  if (element == "svg" && (n == "version" || n == "baseProfile")) return true;
  if (element == "style" && n == "type" && v == "text/css") return true;
  if ((n == "x" || n == "y") && v == "0") {
    return element == "svg" || element == "rect" || element == "image" || element == "use" ||
           element == "foreignObject";
  }
  return false;
}

}  // namespace zoze::minify::xml
