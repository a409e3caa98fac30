/*
 * stop_signals.h - ends the run in order when the program is told to stop.
 *
 * A command runs in a process group of its own, so a SIGTERM or SIGINT meant
 * for the program never reaches it: left alone it would outlive the program.
 * Once HandleStopSignals has run, either signal at once ends the running
 * command's process group (StopRunningCommand, process_runner.h), and no
 * further command starts. The main thread, back from the command, then calls
 * EndRunIfStopped, which logs the stop, closes the log and ends the program by
 * the same signal, so whoever started it sees what it would have seen without
 * the handling.
 */
#ifndef FW_UNINSTALLER_STOP_SIGNALS_H
#define FW_UNINSTALLER_STOP_SIGNALS_H

#include "platform/c_api.h"

FW_BEGIN_DECLS

/* Blocks SIGTERM and SIGINT in the calling thread and starts the thread that
 * takes them. Call it first in main, before any other thread starts, so that
 * every thread inherits the blocked signals (children start with none
 * blocked). Returns 0, or the Win32 code of the failure; the signals then
 * keep their default action. */
FW_API int HandleStopSignals(void);

/* Returns when no stop signal came. Otherwise writes "main : Stopped by
 * signal %d; the run ends \n" at ERROR, closes the log (DeInitLogger) and
 * ends the process by that signal; it does not return then. Call it from the
 * main thread. */
FW_API void EndRunIfStopped(void);

FW_END_DECLS

#endif /* FW_UNINSTALLER_STOP_SIGNALS_H */
