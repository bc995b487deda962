#pragma once
// Steps 3 to 5 of the local conversion panel. Each works on the files that
// the last run left under tmp/ and looks for them at every click; none keeps
// any state. Every message goes through Dialogs.
#include <QString>
#include <QStringList>

namespace orbal::app {

class Dialogs;

// "Visualiser": the report opened with the desktop's default action, or
// "Rapport introuvable !".
void ViewReport(Dialogs& dialogs);

// Opens the report with the desktop's default action; when no application
// takes it, says where the file is, so that the person can open it by hand.
void OpenReport(Dialogs& dialogs, const QString& report);

// The program that prints a text file on the default printer and ends; the
// report's path is added as its last argument, whole, with no shell between.
struct PrintCommand {
  QString program = QStringLiteral("lp");
  QStringList arguments;
};

// Pages a text file makes on a printer's plain-text defaults (lines wrapped
// at the width of the page, a new page after a page's lines): an estimate,
// for the question before a long print.
long long PrintedPages(const QString& path);

// Beyond this many pages, the report is printed only on a Yes: a report
// copies every record in error, identity included, and a large file in
// error makes thousands of pages.
inline constexpr long long kPagesPrintedWithoutAsking = 50;

// "Imprimer": a long report first asks, with its page count. Then runs the
// command and waits for its end while the windows stay painted and the
// server keeps answering; clicks wait until it is over. Then "Document
// transmis à l'imprimante !", or "Problème d'impression du texte !" when
// the command could not start or reported a failure. Returns whether the
// document went to the printer.
bool PrintReport(Dialogs& dialogs, const PrintCommand& command = {});

// "Exporter": the save dialog, then a copy of the ANO-HOSP work file that
// never leaves a half-written file at the chosen path. A long copy shows its
// progress over the window, and cancelling it is a failure: "Opération
// annulée !", the former file intact.
void ExportAnoHosp(Dialogs& dialogs);

}  // namespace orbal::app
