/*
 * Writes the log to a file and sends it to a printer. SaveLog writes the lines as CR LF-terminated
 * Windows-1252 bytes through a QSaveFile, which replaces the target only when it commits. PrintLog
 * draws the nine-line header and then each log line, indented by kIndent, in a monospace font. It
 * starts a new page when the next baseline would pass the page height, and reports the outcome
 * through Dialogs.
 */
#include "app/log_file.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>
#include <QSaveFile>

#include "app/dialogs.h"
#include "app/log_model.h"
#include "base/windows1252.h"
#include "platform/locale_format.h"

namespace orbal::app {

namespace {

const QString kIndent(5, QLatin1Char(' '));

QString FromBytes(std::string_view windows1252) { return QString::fromStdString(Windows1252ToUtf8(windows1252)); }

}  // namespace

bool SaveLog(const LogModel& log, const QString& path, QString* error) {
  QSaveFile file(path);
  bool ok = file.open(QIODevice::WriteOnly);
  std::string chunk;
  for (std::size_t i = 0; ok && i < log.LineCount(); ++i) {
    chunk.append(log.Line(i));
    chunk.append("\r\n");
    // Lines collect in a chunk that is written at 1 MiB or after the last line, so memory stays
    // bounded whatever the log's size; an empty log writes nothing and commits an empty file.
    if (chunk.size() >= (1u << 20) || i + 1 == log.LineCount()) {
      ok = file.write(chunk.data(), static_cast<qint64>(chunk.size())) == static_cast<qint64>(chunk.size());
      chunk.clear();
    }
  }
  // Only a successful commit replaces the target; after a failed open or write, commit is skipped
  // and the existing file stays as it was.
  if (ok) ok = file.commit();
  if (!ok && error) *error = QStringLiteral("Impossible d'écrire dans %1").arg(path);
  return ok;
}

QStringList PrintedLogHeader(const ProductVersion& version, const QDateTime& now) {
  const QString hyphens = kIndent + QString(57, QLatin1Char('-'));
  return {QString(),
          QString(),
          hyphens,
          QString(19, QLatin1Char(' ')) + "*** RAPPORT DE TRAITEMENT ***" + QString(14, QLatin1Char(' ')),
          QString(),
          kIndent + "VERSION : " +
              FromBytes(version.Title + " " + version.Version + "." + version.Release + "." + version.Build),
          kIndent + "DATE D'IMPRESSION : " + FromBytes(FormatLongDateTime(now)),
          hyphens,
          QString()};
}

void PrintLog(const LogModel& log, QPrinter* target, Dialogs& dialogs, const ProductVersion& version,
              const QDateTime& now) {
  QPainter painter;
  if (target == nullptr || !painter.begin(target)) {
    dialogs.ShowError(QStringLiteral("Problème d'impression du texte !"));
    return;
  }
  QPrinter& printer = *target;
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::Monospace);
  painter.setFont(font);
  const QFontMetrics metrics(font, &printer);
  const int lineHeight = metrics.lineSpacing();
  const QRect page = painter.viewport();
  // y is always the baseline of the next line to draw; the first line sits one ascent below the
  // top of the viewport.
  int y = metrics.ascent();
  auto write = [&](const QString& line) {
    // The check comes before drawing, so a page break happens only when another line is actually
    // due.
    if (y > page.height()) {
      printer.newPage();
      y = metrics.ascent();
    }
    painter.drawText(0, y, line);
    y += lineHeight;
  };
  for (const QString& line : PrintedLogHeader(version, now)) write(line);
  for (std::size_t i = 0; i < log.LineCount(); ++i) write(kIndent + FromBytes(log.Line(i)));
  if (!painter.end()) {
    dialogs.ShowError(QStringLiteral("Problème d'impression du texte !"));
    return;
  }
  dialogs.Message(BoxKind::Information, QStringLiteral("Document envoyé à l'imprimante !"));
}

}  // namespace orbal::app
