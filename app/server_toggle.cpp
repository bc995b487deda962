#include "app/server_toggle.h"

#include <utility>

#include "base/windows1252.h"

namespace orbal::app {

namespace {

constexpr std::string_view kHintActive = "Désactiver e-ORBAL"_w1252;
constexpr std::string_view kHintStopped = "Activer e-ORBAL"_w1252;

}  // namespace

ServerToggle::ServerToggle(EOrbalServer& server, ToggleView& view, ReadSettings read)
    : server_(server), view_(view), read_(std::move(read)) {}

void ServerToggle::Click() {
  const bool wasMarked = marked_;
  marked_ = !marked_;
  view_.SetTogglePressed(wasMarked);
  if (!wasMarked) {
    server_.Stop();
    view_.SetToggleHint(kHintStopped);
    return;
  }
  if (server_.Start(read_())) {
    view_.SetToggleHint(kHintActive);
  } else {
    // The socket stays closed; flag and button go back in step with it
    // before the view ends the program.
    marked_ = true;
    view_.SetTogglePressed(false);
    view_.ShowActivationFailure(EOrbalServer::ActivationFailureText());
  }
}

}  // namespace orbal::app
