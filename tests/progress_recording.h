// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/firmware_engine.h"

namespace sysmender::testing {

// Keeps what a write reported, for fixtures that drive the engine's writes.
class ProgressRecording {
 protected:
  struct Report {
    double fraction;
    std::string sentence;
  };

  // Runs one write given a callback that records its progress (and calls `during` with
  // each fraction). Returns `done`, or the sentence of the UpdateFailure it threw.
  std::string recorded(const std::function<void(const ProgressCallback&)>& write, const std::string& done,
                       const std::function<void(double)>& during = {}) {
    reports.clear();
    try {
      write([&](double f, const std::string& s) {
        reports.push_back({f, s});
        if (during) during(f);
      });
      return done;
    } catch (const UpdateFailure& f) {
      return f.message();
    }
  }

  std::vector<double> fractions() const {
    std::vector<double> out;
    for (const auto& r : reports) out.push_back(r.fraction);
    return out;
  }

  std::vector<Report> reports;
};

}  // namespace sysmender::testing
