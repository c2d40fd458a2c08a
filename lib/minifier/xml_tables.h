#pragma once
// The SVG minifier's tables (xml_tables.cpp).

#include <string_view>

#include "minifier/xml_tokenizer.h"

namespace zoze::minify::xml {

/// True for editor bookkeeping that no renderer reads (inkscape:, sodipodi:, sketch: names and
/// the namespace declarations of editors and metadata).
bool isEditorName(std::string_view name);

enum class AttrKind { kOther, kPath, kPoints, kNumbers, kColor, kStyle, kTransform };

/// What an SVG attribute holds: path data, a point list, coordinates or lengths, a colour, a
/// style, or anything else.
AttrKind attributeKind(std::string_view name);

/// True for attributes that say what a renderer assumes anyway: properties that are not
/// inherited at their initial value, and positions of 0 where that is the default.
bool isDefaultAttribute(std::string_view element, const Attribute& attr);

}  // namespace zoze::minify::xml

namespace zoze::minify::xml {

/// What the SVG minifier knows of a presentation property: whether a style declaration of it
/// can become an attribute, whether descendants inherit it, and its initial value in the form
/// the minifier writes (empty when it has none worth naming).
struct Property {
  bool presentation = false;
  bool inherited = false;
  int bit = -1;  // the property's place among the inherited ones, for the ancestors' mask
  std::string_view initial;
};

/// The property named `name`, or one with every field unset.
Property propertyOf(std::string_view name);

/// True for elements whose content is drawn only where something refers to it (definitions,
/// symbols, markers, patterns, clipping paths, masks, gradients, filters).
bool isReferencedContainer(std::string_view element);

}  // namespace zoze::minify::xml
