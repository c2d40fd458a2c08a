#include "base/error.h"

#include <cctype>
#include <cstring>

namespace zoze {

std::string errnoText(int errnum) {
  std::string text = std::strerror(errnum);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

Error pathError(std::string_view op, std::string_view path, int errnum) {
  std::string text;
  text.append(op).append(" ").append(path).append(": ").append(errnoText(errnum));
  return Error(std::move(text), errnum);
}

}  // namespace zoze
