#pragma once
// The one place where the desktop program speaks to the person: message
// boxes, questions, file dialogs and the desktop's default action on a
// document or a web address. The window is given QtDialogs; tests give
// ScriptedDialogs, which answers from a script and keeps what was shown, so
// that no test ever blocks on a real modal box.
#include <QString>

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

  // The error box of failures that no handler catches (a refused write of
  // the parameter file, a socket error): one place, one look.
  void ShowError(const QString& text) { Message(BoxKind::Error, text, Buttons::Ok); }
};

}  // namespace orbal::app
