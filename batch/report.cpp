/*
 * Builds the French text of the processing report, one function per block, and writes it through
 * OutputFile. The sort step writes the sort block's head, lets the sort component append its
 * duplicate log inside the bracket frame, then writes the tail. The record loop writes the checks
 * heading, one entry per record in error, and the stop or Ctrl-Z lines. The summary comes last and
 * reads the counters without changing them. The fatal-line builders only return text, so callers
 * can both write it to the report and show it elsewhere.
 */
#include "batch/report.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "base/windows1252.h"
#include "components/sortsol/sort_io.h"
#include "platform/fmx_utils.h"
#include "platform/locale_format.h"

namespace orbal::batch {

namespace {

std::string Dashes(std::size_t n) { return std::string(n, '-'); }

// Opens and closes the frame that the sort component's duplicate log is written into.
const std::string kBracketLine = "[" + Dashes(41) + "]";

// Shared by the sort block, for the input, and by the record loop, for the sorted file; lineNumber
// is the last line that was processed.
std::string CtrlZWarning(std::string_view file, std::int64_t lineNumber) {
  return std::string("ATTENTION : caractère Ctrl-Z (fin de fichier) rencontré, la lecture du fichier "_w1252) +
         std::string(file) + " s'arrête après la ligne n°"_w1252.data() + std::to_string(lineNumber) +
         " : la suite n'est pas traitée !"_w1252.data();
}

// For example, what "erreur de lecture", path "a.txt" and ENOENT give "ERREUR FATALE : erreur de
// lecture dans a.txt (fichier ou dossier introuvable) !".
std::string FileFailureLine(std::string_view what, std::string_view path, int errorNumber) {
  return std::string("ERREUR FATALE : "_w1252) + std::string(what) + " dans " + PathForDisplay(path) + " (" +
         FailureReason(errorNumber) + ") !";
}

// Plain digits with no locale grouping. The 24-byte buffer holds any int64, whose longest form is
// 20 characters with its sign.
std::string Decimal(std::int64_t n) {
  char text[24];
  const auto r = std::to_chars(text, text + sizeof text, n);
  return {text, r.ptr};
}

// One line of the breakdown: prefix, n, then n over the records in error and
// over all records.
void WriteCountLine(OutputFile& report, std::string_view prefix, std::int64_t n, std::int64_t inError,
                    std::int64_t read, const QLocale& locale) {
  // For n=3, inError=12 and read=100 this gives "3 (25.0% des erronés soit 3.0% du total)", with
  // the locale's decimal separator in place of the point.
  std::string line(prefix);
  line += Decimal(n);
  line += " (";
  line += FormatPercent(n, inError, locale);
  line += "% des erronés soit "_w1252;
  line += FormatPercent(n, read, locale);
  line += "% du total)";
  report.WriteLine(line);
}

// The int32 counters are summed in int64, so a total above the int32 range still comes out right.
template <std::size_t N>
std::int64_t Total(const std::array<std::int32_t, N>& counters) {
  std::int64_t sum = 0;
  for (const auto c : counters) sum += c;
  return sum;
}

}  // namespace

// The ratio is computed in double, so y must not be zero; every caller in this file passes a
// divisor of at least 1. For example, 1 and 3 give 33.33…, written with one decimal.
std::string FormatPercent(std::int64_t x, std::int64_t y, const QLocale& locale) {
  return FormatOneDecimal(static_cast<double>(x) / static_cast<double>(y) * 100.0, locale);
}

std::string PathForDisplay(std::string_view path) { return Utf8ToWindows1252(path); }

// EACCES and EPERM read the same to the user. Any errno not listed here, including 0, falls back
// to its number.
std::string FailureReason(int errorNumber) {
  switch (errorNumber) {
    case ENOSPC:
      return std::string("disque plein");
    case EDQUOT:
      return std::string("quota disque atteint");
    case EFBIG:
      return std::string("taille maximale de fichier atteinte");
    case EACCES:
    case EPERM:
      return std::string("accès refusé"_w1252);
    case EROFS:
      return std::string("support en lecture seule");
    case ENOENT:
      return std::string("fichier ou dossier introuvable");
    case ENOTDIR:
      return std::string("un élément du chemin n'est pas un dossier"_w1252);
    case EISDIR:
      return std::string("le chemin désigne un dossier"_w1252);
    case EIO:
      return std::string("erreur d'entrée-sortie"_w1252);
    default:
      return "erreur système " + Decimal(errorNumber);
  }
}

// Each call makes its own 69-dash frame. An empty vidHospPath leaves the label with nothing after
// it.
void WriteReportHeader(OutputFile& report, std::string_view vidHospPath) {
  const ProductVersion version = GetProductVersion();
  report.WriteLine(Dashes(69));
  report.WriteLine("                  *** CREATION FICHIER ANO-HOSP ***");
  report.WriteLine();
  // For example, Title "X" with 2, 1 and 7 gives "VERSION : X 2.1.7".
  report.WriteLine("VERSION : " + version.Title + " " + version.Version + "." + version.Release + "." + version.Build);
  // The clock is read again here: the header tells when the report was made,
  // not when the run was asked for.
  report.WriteLine("DATE DE TRAITEMENT : " + FormatLongDateTime(QDateTime::currentDateTime(), QLocale()));
  report.WriteLine("FICHIER VID-HOSP : " + PathForDisplay(vidHospPath));
  report.WriteLine(Dashes(69));
}

std::string WriteFailureLine(std::string_view path, int errorNumber) {
  return FileFailureLine("erreur d'écriture"_w1252, path, errorNumber);
}

std::string ReadFailureLine(std::string_view path, int errorNumber) {
  return FileFailureLine("erreur de lecture", path, errorNumber);
}

// The reason is appended unconverted, because SortFailureReason already returns it in
// Windows-1252.
std::string SortFailureLine(std::string_view reason) {
  return std::string("ERREUR FATALE : le tri du fichier VID-HOSP a échoué ("_w1252) + std::string(reason) + ") !";
}

std::string LinkageRefusedLine(std::int64_t lineNumber) {
  return std::string(
             "ERREUR FATALE : la bibliothèque de chaînage a refusé de calculer le numéro anonyme de la ligne n°"_w1252) +
         Decimal(lineNumber) + " (clé non chargée) !"_w1252.data();
}

// Leaves the frame open: the component's log and then WriteSortBlockTail must follow, with the
// report closed in between.
void WriteSortBlockHead(OutputFile& report) {
  report.WriteLine(Dashes(62));
  report.WriteLine("* PRETRAITEMENT DE VID-HOSP : TRI ET SUPPRESSION DE DOUBLONS *");
  report.WriteLine(Dashes(62));
  report.WriteLine();
  report.WriteLine("- DOUBLONS DETECTES");
  report.WriteLine(kBracketLine);
}

void WriteSortBlockTail(OutputFile& report, const SortBlockEnd& sort) {
  // A failure replaces the "no duplicate" line. When duplicates were found, the component's log
  // already lists them, so nothing is added here.
  if (!sort.failure.empty()) {
    report.WriteLine(sort.failure);
    report.WriteLine("=> Traitement interrompu : aucun fichier ANO-HOSP n'a été créé !"_w1252);
  } else if (sort.filtered == 0) {
    report.WriteLine("=> Aucun doublon détecté"_w1252);
  }
  report.WriteLine(kBracketLine);
  report.WriteLine();

  const std::int64_t p = sort.processed;
  const std::int64_t f = sort.filtered;
  // With no record processed, the divisor is 1, so both percentages read 0.0. For example, p=200
  // and f=5 give 195 correct (97.5%) and 5 duplicates (2.5%).
  const std::int64_t divisor = p != 0 ? p : 1;
  report.WriteLine(Dashes(69));
  report.WriteLine("NOMBRE D'ENREGISTREMENTS LUS      : " + Decimal(p));
  report.WriteLine("NOMBRE D'ENREGISTREMENTS CORRECTS : " + Decimal(p - f) + " (" + FormatPercent(p - f, divisor) +
                   "%)");
  report.WriteLine(std::string("NOMBRE DE DOUBLONS SUR N°HOSP     : "_w1252) + Decimal(f) + " (" +
                   FormatPercent(f, divisor) + "%)");
  report.WriteLine(Dashes(69));
  report.WriteLine();
  // This warning comes after the counts, outside the frame.
  if (sort.stoppedAtCtrlZ) {
    // The lines read are the first p of the input: the last one read holds
    // the Ctrl-Z, or ends just before it.
    report.WriteLine(CtrlZWarning("VID-HOSP", p));
    report.WriteLine();
  }
}

void WriteRecordChecksHead(OutputFile& report, std::string_view sortedPath) {
  const std::string stars(74, '*');
  report.WriteLine(stars);
  report.WriteLine("AVERTISSEMENTS :");
  report.WriteLine("    Les contrôles qui suivent sont réalisés sur le fichier VID-HOSP re-"_w1252);
  report.WriteLine("    traité, i.e. fichier trié par N°HOSP croissant et dans lequel on a "_w1252);
  report.WriteLine("    supprimé toutes les lignes signalées en doublon (sur N°HOSP)."_w1252);
  report.WriteLine();
  report.WriteLine("FICHIER VID-HOSP RETRAITE : " + PathForDisplay(sortedPath));
  report.WriteLine(stars);
  report.WriteLine();
  report.WriteLine(Dashes(50));
  report.WriteLine("* CONTROLE VID-HOSP RETRAITE - CREATION ANO-HOSP *");
  report.WriteLine(Dashes(50));
  report.WriteLine();
}

// lineNumber counts every line read in the sorted file, blank ones included, so it matches the
// file's own line numbers.
void WriteRecordEntry(OutputFile& report, std::int64_t lineNumber, std::string_view record, std::uint64_t lineLength,
                      std::string_view errorText, std::string& scratch) {
  char number[24];
  const auto end = std::to_chars(number, number + sizeof number, lineNumber).ptr;
  scratch.assign("[Ligne n°"_w1252);
  scratch.append(number, end);
  scratch.append("][");
  // A line of any length is one wrong-length record; its copy here stops
  // after a few kilobytes, marked as cut.
  scratch.append(record.substr(0, sortsol::kCopiedRecordBytes));
  // The test uses the record's whole length, not the size of the view it was given, and CutMark is
  // passed that whole length.
  if (lineLength > sortsol::kCopiedRecordBytes) scratch.append(sortsol::CutMark(lineLength));
  scratch.append("]");
  report.WriteLine(scratch);
  // errorText is written exactly as given, followed by a single line end.
  report.Write(errorText);
  report.WriteLine();
}

void WriteSortedCtrlZWarning(OutputFile& report, std::int64_t lineNumber) {
  // The old text-file rule stops at Ctrl-Z; what came after it is not
  // converted, and the reader of the report must know.
  report.WriteLine(CtrlZWarning("VID-HOSP retraité"_w1252, lineNumber));
  report.WriteLine();
}

void WriteRunInterrupted(OutputFile& report, std::string_view failure) {
  report.WriteLine();
  report.WriteLine(failure);
  report.WriteLine("=> Traitement interrompu : le fichier ANO-HOSP incomplet a été supprimé !"_w1252);
  report.WriteLine();
}

void WriteInputMissing(OutputFile& report) {
  report.WriteLine("ERREUR FATALE : le fichier VID-HOSP indiqué est introuvable !"_w1252);
  report.WriteLine("=> Indiquer un nom de fichier correct et recommencer !");
}

// correct is what remains after the ignored (blank) lines and the records in error are taken out.
// For example, read 100, ignored 2 and inError 10 give correct 88 (88.0%).
void WriteReportSummary(OutputFile& report, const ConversionCounters& counters) {
  const QLocale locale;
  const std::int64_t read = counters.RecordsRead;
  const std::int64_t ignored = counters.RecordsIgnored;
  const std::int64_t inError = counters.RecordsInError;
  const std::int64_t correct = read - inError - ignored;
  // Over 1 when nothing was read or nothing was wrong: every percentage then
  // reads 0.0 and nothing is divided by zero.
  const std::int64_t readDivisor = read != 0 ? read : 1;
  const std::int64_t errorDivisor = inError != 0 ? inError : 1;
  const ErrorCounts& e = counters.Errors;

  report.WriteLine(Dashes(69));
  report.WriteLine("NOMBRE D'ENREGISTREMENTS LUS      : " + Decimal(read));
  report.WriteLine("NOMBRE D'ENREGISTREMENTS IGNORES  : " + Decimal(ignored) + " (" +
                   FormatPercent(ignored, readDivisor, locale) + "%)");
  report.WriteLine("NOMBRE D'ENREGISTREMENTS CORRECTS : " + Decimal(correct) + " (" +
                   FormatPercent(correct, readDivisor, locale) + "%)");
  report.WriteLine("NOMBRE D'ENREGISTREMENTS ERRONES  : " + Decimal(inError) + " (" +
                   FormatPercent(inError, readDivisor, locale) + "%)");
  report.WriteLine();
  report.WriteLine("        ** REPARTITION DES ERREURS (NB D'ENREGISTREMENTS) **");
  report.WriteLine();

  // field writes a labelled total; cause writes one indented breakdown line. Both give percentages
  // over the records in error and over all records read.
  const auto field = [&](std::string_view label, std::int64_t n) {
    WriteCountLine(report, label, n, errorDivisor, readDivisor, locale);
  };
  const auto cause = [&](std::int64_t n) { WriteCountLine(report, "        ", n, errorDivisor, readDivisor, locale); };
  const auto plain = [&](std::string_view line) { report.WriteLine(line); };
  // The expected widths come from the markers' sizes, so the text stays in step if a marker
  // changes.
  const std::string widthNir = Decimal(static_cast<std::int64_t>(kNirMarker.size()));
  const std::string widthBirth = Decimal(static_cast<std::int64_t>(kBirthDateMarker.size()));

  field("   - LONGUEUR ENREGISTREMENT : ", e.WrongLength);

  field("   - N° SECURITE SOCIALE     : "_w1252, Total(e.Nir));
  plain("     DONT :");
  plain(std::string("       - [longueur incorrecte (différente de "_w1252) + widthNir + ")]");
  // The four Nir slots are reported in this order: length, missing-value marker, non-digits, first
  // digit not 1 or 2.
  cause(e.Nir[0]);
  plain(std::string("       - [renseigné avec valeur manquante (i.e. '"_w1252) + std::string(kNirMarker) + "')]");
  cause(e.Nir[1]);
  plain("       - [présence illicite de caractères non numériques]"_w1252);
  cause(e.Nir[2]);
  plain("       - [format incorrect (i.e ne commence pas par '1' ou '2')]");
  cause(e.Nir[3]);

  field("   - DATE DE NAISSANCE       : ", Total(e.BirthDate));
  plain("     DONT :");
  plain(std::string("       - [longueur incorrecte (différente de "_w1252) + widthBirth + ")]");
  // The BirthDate slots follow the same order as Nir, except that the last slot is a date that
  // cannot be read as jj/mm/aaaa.
  cause(e.BirthDate[0]);
  plain(std::string("       - [renseignée avec valeur manquante (i.e. '"_w1252) + std::string(kBirthDateMarker) +
        "')]");
  cause(e.BirthDate[1]);
  plain("       - [présence illicite de caractères non numériques]"_w1252);
  cause(e.BirthDate[2]);
  plain("       - [date incorrecte (i.e. ne peut être interprétée en"_w1252);
  plain("         tant que date au format jj/mm/aaaa)]");
  cause(e.BirthDate[3]);

  field("   - SEXE                    : ", Total(e.Sex));
  plain("     DONT :");
  plain(std::string("       - [renseigné avec valeur manquante (i.e. '"_w1252) + std::string(kSexMarker) + "')]");
  cause(e.Sex[0]);
  plain("       - [valeur illicite (i.e. n'appartenant pas à [1,2])]"_w1252);
  cause(e.Sex[1]);

  // A single count with no breakdown, as for the amount and flag fields below.
  field("   - N° IDENT ADMIN SEJ      : "_w1252, e.StayNumberMissing);

  field("   - CODE JUST. TM           : ", Total(e.CodeJustTm));
  plain("     DONT :");
  plain("       - [valeur illicite (i.e. n'appartenant pas à [0,1,2,3,4,5,6,7,8,9,C])]"_w1252);
  cause(e.CodeJustTm[0]);
  plain("       - [renseigné avec valeur manquante (i.e. 'X')]"_w1252);
  cause(e.CodeJustTm[1]);

  // These two blocks have never had a "DONT :" line; readers of old reports
  // compare them line by line.
  field("   - CODE PEC FJ             : ", Total(e.CodePecFj));
  plain("       - [valeur illicite (i.e. n'appartenant pas à [A,L,R])]"_w1252);
  cause(e.CodePecFj[0]);
  plain("       - [renseigné avec valeur manquante (i.e. 'X')]"_w1252);
  cause(e.CodePecFj[1]);

  field("   - NAT ASSUR               : ", Total(e.NatAssur));
  plain("       - [valeur illicite (i.e. n'appartenant pas à [10,13,30,41,90])]"_w1252);
  cause(e.NatAssur[0]);
  plain("       - [renseigné avec valeur manquante (i.e. 'XX')]"_w1252);
  cause(e.NatAssur[1]);

  // These seven fields each have one count, written on its own line with no cause lines.
  field("   - SEJ FACT AM             : ", e.SejFactAm);
  field("   - FACT 18 EURO            : ", e.Fact18Euro);
  field("   - NB VENUES               : ", e.NbVenues);
  field("   - MNT FACT TM             : ", e.MntFactTm);
  field("   - MNT FACT FJ             : ", e.MntFactFj);
  field("   - MNT TOT SEJ REMB AM     : ", e.MntTotSejRembAm);
  field("   - MNT MAJOR PARC SOINS    : ", e.MntMajorParcoursSoins);
  report.WriteLine(Dashes(69));
}

}  // namespace orbal::batch
