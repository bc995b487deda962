#pragma once
// Saving and printing the log's lines.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "platform/fmx_utils.h"

class QPrinter;

namespace orbal::app {

class Dialogs;
class LogModel;

// Writes every line followed by CR LF, as Windows-1252 bytes, replacing the
// file. On failure returns false and sets *error to "Impossible d'écrire dans <path>".
bool SaveLog(const LogModel& log, const QString& path, QString* error);

// The nine lines that head a printed log.
QStringList PrintedLogHeader(const ProductVersion& version, const QDateTime& now);

// Prints the header and every line after five blanks on `printer`, then
// tells the person "Document envoyé à l'imprimante !", or "Problème
// d'impression du texte !" when there is no printer or it could not be used.
void PrintLog(const LogModel& log, QPrinter* printer, Dialogs& dialogs,
              const ProductVersion& version = GetProductVersion(), const QDateTime& now = QDateTime::currentDateTime());

}  // namespace orbal::app
