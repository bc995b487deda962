#pragma once
// The key's life in orbal-cli: loaded from drive A: before any subcommand
// runs, wiped before the process ends, whichever way it ends.
#include <string>

namespace orbal::cli {

// Closes the process's memory to other processes, then has brume1 load the
// key image (operation "0"). Returns 0 when the key is loaded. Otherwise
// writes the French fatal message of that result on standard error (UTF-8)
// and returns the exit status the program ends with (non-zero); the key is
// then not loaded and needs no wipe.
int LoadKeyOrExplain();

// What to tell when the key image was not found because drive A: itself is
// not there: programDirectory + "dosdevices/a:" missing, or a symbolic link
// to a folder that does not exist (the key medium not mounted). Empty when
// drive A: is there, so that the message then stands alone.
std::string DriveAHint(const std::string& programDirectory);

// The wipe of WipeKey() (engine/key_operations.h), usable inside a signal
// handler: it only calls the library,
// which touches nothing but its own static memory.
void WipeKeyFromSignal();

// Default handling of SIGINT, SIGTERM and SIGHUP: wipe the key, then
// _exit(128 + signal). A subcommand that must do more before the wipe (the
// server stops listening first) installs its own handlers with sigaction
// afterwards, which replaces these; it then wipes through WipeKey() or
// WipeKeyFromSignal() itself.
void InstallWipeOnSignals();

}  // namespace orbal::cli
