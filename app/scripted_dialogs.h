#pragma once
// Dialogs for tests: every box and file dialog takes the next scripted
// answer (or a default when the script is empty) and is recorded, so that a
// test can say what the person saw and in which order. Progress boxes wait
// for nobody: they are the real ones, which a test may press or send keys.
#include <QPointer>
#include <QProgressDialog>
#include <QString>

#include <deque>
#include <optional>
#include <vector>

#include "app/dialogs.h"

namespace orbal::app {

class ScriptedDialogs : public Dialogs {
 public:
  struct Shown {
    enum class What { Message, SaveFile, OpenFile, OpenWithDesktop, Progress } what;
    BoxKind kind = BoxKind::Plain;
    Buttons buttons = Buttons::Ok;
    QString text;  // the message, the proposed name, the opened path, or the progress label
    QString filter;
    QString defaultSuffix;
  };

  // Answers for Message, in order. Without one, a box answers Ok or No:
  // the answer that changes nothing.
  void AnswerNext(Answer answer) { answers_.push_back(answer); }
  // Answers for SaveFile and OpenFile, in order; nullopt is a cancel.
  // Without one, the dialog is cancelled.
  void ChooseNext(std::optional<QString> path) { paths_.push_back(std::move(path)); }

  Answer Message(BoxKind kind, const QString& text, Buttons buttons) override;
  std::optional<QString> SaveFile(const FileRequest& request) override;
  std::optional<QString> OpenFile(const FileRequest& request) override;
  bool OpenWithDesktop(const QString& pathOrAddress) override;
  std::unique_ptr<ProgressBox> ShowProgress(const ProgressRequest& request) override;
  void SetBusy(bool busy) override;
  // Whether the desktop takes what is opened; true unless told.
  void DesktopOpens(bool opens) { desktopOpens_ = opens; }

  const std::vector<Shown>& shown() const { return shown_; }
  // The progress box on screen now, null when there is none.
  QProgressDialog* OpenProgress() const { return progress_.data(); }
  // Whether the hourglass is on now, and how often it was turned on.
  bool Busy() const { return busy_; }
  int BusyTimes() const { return busyTimes_; }
  // The texts of the message boxes shown, in order.
  std::vector<QString> Messages() const;
  // Scripted answers that no dialog took: a test that expected a question
  // which never came sees it here.
  std::size_t UnusedAnswers() const { return answers_.size() + paths_.size(); }

 private:
  std::optional<QString> NextPath();

  std::deque<Answer> answers_;
  std::deque<std::optional<QString>> paths_;
  std::vector<Shown> shown_;
  bool desktopOpens_ = true;
  QPointer<QProgressDialog> progress_;
  bool busy_ = false;
  int busyTimes_ = 0;
};

}  // namespace orbal::app
