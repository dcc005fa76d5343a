// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/space_text.h"

#include <iterator>

#include "base/translation.h"

namespace sysmender {

std::string spaceText(std::uint64_t bytes, bool roundUp) {
  if (bytes < 1000) {
    return fill(P_("%1$s byte", "%1$s bytes", static_cast<unsigned long>(bytes)), {std::to_string(bytes)});
  }
  // TRANSLATORS: amounts of space with one decimal, "2.9 MB": decimal kilobytes,
  // megabytes and gigabytes. %1$s is the number, such as 2.9.
  const char* const units[] = {N_("%1$s kB"), N_("%1$s MB"), N_("%1$s GB")};
  std::uint64_t unit = 1000;
  std::size_t index = 0;
  std::uint64_t tenths = 0;
  for (;;) {
    const std::uint64_t tenth = unit / 10;
    tenths = roundUp ? (bytes + tenth - 1) / tenth : bytes / tenth;
    // 999.96 kB rounded up is 1.0 MB, not 1000.0 kB.
    if (tenths < 10000 || index + 1 == std::size(units)) break;
    unit *= 1000;
    ++index;
  }
  // Whole numbers, not printf's "%.1f": that follows the C library's numeric locale, which
  // the window's toolkit sets from the environment and the command and the page leave at
  // "C", and the three must write the same size alike.
  return fill(_(units[index]), {std::to_string(tenths / 10) + "." + std::to_string(tenths % 10)});
}

}  // namespace sysmender
