// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include <QString>

#include "base/translation.h"

namespace sysmender {

// The window's texts come from the same catalogue as the engine's, marked the same way:
// _("English") gives UTF-8, which QString takes as it is. A text with placeholders
// ("%1$s", "%2$s"…) is filled here from QStrings.
inline QString filled(const char* pattern, std::initializer_list<QString> values) {
  std::vector<std::string> utf8;
  for (const QString& value : values) utf8.push_back(value.toStdString());
  const std::vector<std::string_view> views(utf8.begin(), utf8.end());
  return QString::fromStdString(fill(pattern, views));
}

// Two sentences one after the other, as the user's language joins them.
inline QString joinedSentences(const QString& first, const QString& second) {
  return QString::fromStdString(joinedSentences(first.toStdString(), second.toStdString()));
}

}  // namespace sysmender
