#pragma once

namespace tavlik {

// Keeps the process's memory, keys and opened items included, out of reach:
// no core file is ever written (RLIMIT_CORE 0) and the process is not
// dumpable, so no crash handler gets a dump and other processes of the same
// user cannot attach to it or read its memory. Called first thing in main;
// a failure is reported on stderr and the program goes on.
void hardenProcess();

} // namespace tavlik
