#pragma once
// What the "e-ORBAL" button showed of itself, kept for the tests that press
// it against a real server.
#include <string>
#include <string_view>
#include <vector>

#include "app/server_toggle.h"

namespace orbal::app::testing {

class ToggleViewRecorder : public ToggleView {
 public:
  void SetTogglePressed(bool down) override { pressed.push_back(down); }
  void SetToggleHint(std::string_view text) override { hints.emplace_back(text); }
  void ShowActivationFailure(std::string_view message) override { failures.emplace_back(message); }

  std::vector<bool> pressed;
  std::vector<std::string> hints;
  std::vector<std::string> failures;
};

}  // namespace orbal::app::testing
