/*
 * Redirects file descriptor 2 to an unlinked temporary file while the object lives. text rereads
 * that file with pread, which leaves the shared write offset alone.
 */
#include "support/stderr_capture.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace tavlik::test {

StderrCapture::StderrCapture()
{
    char path[] = "/tmp/tavlik-stderr-XXXXXX";
    fileFd_ = ::mkstemp(path);
    ::unlink(path);
    // Flushing first sends earlier buffered output to the old stderr.
    std::fflush(stderr);
    savedFd_ = ::dup(2);
    ::dup2(fileFd_, 2);
}

StderrCapture::~StderrCapture()
{
    std::fflush(stderr);
    ::dup2(savedFd_, 2);
    ::close(savedFd_);
    ::close(fileFd_);
}

QByteArray StderrCapture::text()
{
    std::fflush(stderr);
    QByteArray out;
    char buffer[4096];
    ssize_t n = 0;
    off_t offset = 0;
    while ((n = ::pread(fileFd_, buffer, sizeof buffer, offset)) > 0) {
        out.append(buffer, n);
        offset += n;
    }
    return out;
}

} // namespace tavlik::test
