// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/user_language.h"

#include <libintl.h>

#include <clocale>
#include <system_error>

#include "base/translation.h"

namespace sysmender {

std::filesystem::path catalogueFolder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (error ? std::filesystem::path(".") : self.parent_path()) / ".." / "share" / "locale";
}

void useUserLanguage(bool utf8) {
  // A locale that is not installed leaves its category at "C": the program then speaks
  // English, as the rest of the system does under that setting.
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
  ::bindtextdomain(kTextDomain, catalogueFolder().lexically_normal().c_str());
  if (utf8) ::bind_textdomain_codeset(kTextDomain, "UTF-8");
}

}  // namespace sysmender
