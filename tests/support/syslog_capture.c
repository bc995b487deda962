/* Stands in for the system log in tests. Preloaded into a program
 * (LD_PRELOAD), it takes the program's syslog(3) calls and appends each line
 * to the file named by ORBAL_TEST_SYSLOG_FILE, in the form a syslog socket
 * receives it: "<PRI>IDENT[PID]: MESSAGE". Without that variable the lines
 * go nowhere, so that a test never writes to the machine's real log. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

static const char* captureIdent = "";
static int captureOption = 0;
static int captureFacility = LOG_USER;

void openlog(const char* ident, int option, int facility) {
  captureIdent = ident != NULL ? ident : "";
  captureOption = option;
  captureFacility = facility;
}

void closelog(void) { captureIdent = ""; }

void vsyslog(int priority, const char* format, va_list args) {
  const char* path = getenv("ORBAL_TEST_SYSLOG_FILE");
  if (path == NULL) return;
  if ((priority & LOG_FACMASK) == 0) priority |= captureFacility;
  char message[8192];
  vsnprintf(message, sizeof message, format, args);
  char line[8400];
  int n;
  if (captureOption & LOG_PID)
    n = snprintf(line, sizeof line, "<%d>%s[%d]: %s\n", priority, captureIdent, (int)getpid(), message);
  else
    n = snprintf(line, sizeof line, "<%d>%s: %s\n", priority, captureIdent, message);
  if (n < 0) return;
  if ((size_t)n >= sizeof line) n = sizeof line - 1;
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  /* One write, so that lines of several processes never interleave. */
  if (write(fd, line, (size_t)n) < 0) {
  }
  close(fd);
}

void syslog(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsyslog(priority, format, args);
  va_end(args);
}

/* The names a fortified build calls instead. */
void __vsyslog_chk(int priority, int flag, const char* format, va_list args) {
  (void)flag;
  vsyslog(priority, format, args);
}

void __syslog_chk(int priority, int flag, const char* format, ...) {
  (void)flag;
  va_list args;
  va_start(args, format);
  vsyslog(priority, format, args);
  va_end(args);
}
