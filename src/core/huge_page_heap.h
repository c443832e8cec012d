#pragma once

namespace tavlik {

// Opening a large vault touches tens of megabytes of fresh heap, and each
// 4 KiB page costs a page fault on first touch (dear on virtual machines).
// glibc backs its heap with transparent huge pages when the tunable
// glibc.malloc.hugetlb=1 is set at start, which only the environment of a
// new program can do: when it is not set yet, the program runs itself again
// with it (once: the run again gives the environment back as it was, so
// programs it starts inherit nothing). Called first thing in main;
// GLIBC_TUNABLES=glibc.malloc.hugetlb=0 opts out, privileged starts are left
// alone, and a failure to run again simply goes on.
void useHugePageHeap(char **argv);

} // namespace tavlik
