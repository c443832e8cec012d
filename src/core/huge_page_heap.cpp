#include "core/huge_page_heap.h"

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace tavlik {

void useHugePageHeap(char **argv)
{
    static constexpr char kVariable[] = "GLIBC_TUNABLES";
    static constexpr char kTunable[] = "glibc.malloc.hugetlb";
    const char *current = std::getenv(kVariable);
    if (current && std::string(current).find(kTunable) != std::string::npos)
        return; // set already: by us before, or by the person
    std::string value = current && *current ? std::string(current) + ':' : std::string();
    value += std::string(kTunable) + "=1";
    if (setenv(kVariable, value.c_str(), 1) != 0)
        return;
    execv("/proc/self/exe", argv);
    unsetenv(kVariable); // not run again: go on as we are
    if (current)
        setenv(kVariable, current, 1);
}

} // namespace tavlik
