/*
 * Builds errors from errno values: pathError words the reason through errnoText and keeps the
 * number as the error's code.
 */
#include "base/error.h"

#include <cstring>

#include "base/text.h"

namespace zoze {

std::string errnoText(int errnum) { return lowerFirst(std::strerror(errnum)); }

Error pathError(std::string_view op, std::string_view path, int errnum) {
  std::string text;
  text.append(op).append(" ").append(path).append(": ").append(errnoText(errnum));
  return Error(std::move(text), errnum);
}

}  // namespace zoze
