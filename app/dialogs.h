#pragma once
// The one place where the desktop program speaks to the person: message
// boxes, questions, file dialogs, progress boxes, the hourglass and the
// desktop's default action on a document or a web address. The window is given QtDialogs; tests give
// ScriptedDialogs, which answers from a script and keeps what was shown, so
// that no test ever blocks on a real modal box.
#include <QString>

#include <memory>
#include <optional>

namespace orbal::app {

// The kind of a box sets its caption ("Information", "Confirmation",
// "Erreur", "Avertissement") and its icon; a plain box has neither.
enum class BoxKind { Information, Confirmation, Error, Warning, Plain };
enum class Buttons { Ok, OkCancel, YesNo };
// Closing a box from its title bar answers Cancel (or No for Yes/No).
enum class Answer { Ok, Cancel, Yes, No };

struct FileRequest {
  // Entries in the "Description|pattern|Description|pattern" form the
  // program's texts use, e.g. "Fichiers Texte (*.txt)|*.txt|Tous (*.*)|*.*".
  QString filter;
  QString proposedName;
  // Added to a typed name without one (save only); empty: none.
  QString defaultSuffix;
};

// What a long step shows while it goes on.
struct ProgressRequest {
  QString title;
  QString label;
  // Empty: no cancel button, and neither Escape nor the window manager's
  // close request dismiss the box; it goes when the step ends.
  QString cancelText;
  // 0: the step gives no figures, and the box shows movement.
  int maximum = 0;
  // At once and over the whole program (a run, while nothing else may be
  // clicked); otherwise over the window, once the step has lasted half a
  // second, so that a short one shows nothing.
  bool wholeProgram = false;
};

// A progress box on screen; it goes when destroyed.
class ProgressBox {
 public:
  virtual ~ProgressBox() = default;
  virtual void SetLabel(const QString& label) = 0;
  // maximum as in ProgressRequest.
  virtual void SetValue(int value, int maximum) = 0;
  // True once the person pressed the cancel button.
  virtual bool Cancelled() const = 0;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  virtual Answer Message(BoxKind kind, const QString& text, Buttons buttons = Buttons::Ok) = 0;
  // The chosen path, or nothing when cancelled. A save asks before it
  // overwrites a file and requires an existing folder.
  virtual std::optional<QString> SaveFile(const FileRequest& request) = 0;
  virtual std::optional<QString> OpenFile(const FileRequest& request) = 0;
  // The desktop's default action (a document, a web address). False when
  // the desktop could not do it (no application for the document); the
  // caller says what the person can do instead.
  virtual bool OpenWithDesktop(const QString& pathOrAddress) = 0;
  virtual std::unique_ptr<ProgressBox> ShowProgress(const ProgressRequest& request) = 0;
  // The hourglass over every window of the program, until SetBusy(false).
  // Setting the state it already has changes nothing.
  virtual void SetBusy(bool busy) = 0;

  // The error box of failures that no handler catches (a refused write of
  // the parameter file, a socket error): one place, one look.
  void ShowError(const QString& text) { Message(BoxKind::Error, text, Buttons::Ok); }
};

}  // namespace orbal::app
