#include "app/scripted_dialogs.h"

#include <QProgressDialog>

#include "app/qt_dialogs.h"

namespace orbal::app {

Answer ScriptedDialogs::Message(BoxKind kind, const QString& text, Buttons buttons) {
  shown_.push_back({Shown::What::Message, kind, buttons, text, {}, {}});
  if (!answers_.empty()) {
    const Answer answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  // With the script empty, a Yes/No question gets No and any other box gets Ok.
  return buttons == Buttons::YesNo ? Answer::No : Answer::Ok;
}

std::optional<QString> ScriptedDialogs::NextPath() {
  // The answer is taken out as a QString, not as a moved optional, which
  // GCC's -O3 takes for a read of an uninitialised string.
  if (paths_.empty()) return std::nullopt;
  // A nullopt entry is a cancel; the entry is popped either way, so the next dialog takes the next
  // entry.
  const bool chosen = paths_.front().has_value();
  QString path = chosen ? std::move(*paths_.front()) : QString();
  paths_.pop_front();
  if (!chosen) return std::nullopt;
  return path;
}

std::optional<QString> ScriptedDialogs::SaveFile(const FileRequest& request) {
  shown_.push_back({Shown::What::SaveFile, BoxKind::Plain, Buttons::Ok, request.proposedName, request.filter,
                    request.defaultSuffix});
  return NextPath();
}

std::optional<QString> ScriptedDialogs::OpenFile(const FileRequest& request) {
  shown_.push_back({Shown::What::OpenFile, BoxKind::Plain, Buttons::Ok, request.proposedName, request.filter,
                    request.defaultSuffix});
  return NextPath();
}

bool ScriptedDialogs::OpenWithDesktop(const QString& pathOrAddress) {
  shown_.push_back({Shown::What::OpenWithDesktop, BoxKind::Plain, Buttons::Ok, pathOrAddress, {}, {}});
  return desktopOpens_;
}

std::unique_ptr<ProgressBox> ScriptedDialogs::ShowProgress(const ProgressRequest& request) {
  shown_.push_back({Shown::What::Progress, BoxKind::Plain, Buttons::Ok, request.label, {}, {}});
  auto box = std::make_unique<QtProgressBox>(request, nullptr);
  // progress_ is a QPointer, so it reads null once this dialog object is deleted.
  progress_ = &box->Dialog();
  return box;
}

void ScriptedDialogs::SetBusy(bool busy) {
  // Only a change from not busy to busy is counted: two SetBusy(true) calls in a row count once.
  if (busy && !busy_) ++busyTimes_;
  busy_ = busy;
}

std::vector<QString> ScriptedDialogs::Messages() const {
  std::vector<QString> texts;
  for (const Shown& s : shown_)
    if (s.what == Shown::What::Message) texts.push_back(s.text);
  return texts;
}

}  // namespace orbal::app
