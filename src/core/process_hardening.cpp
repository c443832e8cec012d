/*
 * Turns off core files and marks the process non-dumpable. A failure in either step is reported on
 * stderr and does not stop the other.
 */
#include "core/process_hardening.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace tavlik {

namespace {

void reportFailure(const char *what) { std::fprintf(stderr, "tavlik: cannot %s: %s\n", what, std::strerror(errno)); }

} // namespace

void hardenProcess()
{
    const rlimit noCoreFile{0, 0};
    if (::setrlimit(RLIMIT_CORE, &noCoreFile) != 0)
        reportFailure("disable core dumps");
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        reportFailure("make the process undumpable");
}

} // namespace tavlik
