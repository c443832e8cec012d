#include "core/huge_page_heap.h"

#include <cstdlib>
#include <string>

#include <climits>
#include <sys/auxv.h>
#include <unistd.h>

namespace tavlik {

namespace {

constexpr char kTunables[] = "GLIBC_TUNABLES";
constexpr char kTunable[] = "glibc.malloc.hugetlb";
// Set for the run again only: holds the person's own GLIBC_TUNABLES ("-" for
// none), given back at once so that programs we start never inherit ours.
constexpr char kMarker[] = "TAVLIK_HEAP_TUNED";

void restore(const char *previous)
{
    if (previous && std::string(previous) != "-")
        setenv(kTunables, previous, 1);
    else
        unsetenv(kTunables);
}

} // namespace

void useHugePageHeap(char **argv)
{
    if (const char *previous = std::getenv(kMarker)) {
        const std::string kept = previous; // unsetenv may free it
        unsetenv(kMarker);
        restore(kept.c_str());
        return; // run again already: never a second time
    }
    // Privileged starts ignore the environment's tunables: running again
    // would change nothing.
    if (getauxval(AT_SECURE) != 0)
        return;
    const char *current = std::getenv(kTunables);
    if (current && std::string(current).find(kTunable) != std::string::npos)
        return; // the person chose
    // The program's own path, so that the process keeps its name.
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return;
    self[length] = '\0';
    const std::string kept = current ? current : "-";
    std::string value = current && *current ? std::string(current) + ':' : std::string();
    value += std::string(kTunable) + "=1";
    if (setenv(kMarker, kept.c_str(), 1) != 0 || setenv(kTunables, value.c_str(), 1) != 0) {
        unsetenv(kMarker);
        restore(kept.c_str());
        return;
    }
    execv(self, argv);
    unsetenv(kMarker); // not run again: go on as we are
    restore(kept.c_str());
}

} // namespace tavlik
