#pragma once

#include <QByteArray>

namespace tavlik::test {

// Collects what is written to stderr (file descriptor 2) while it lives.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    // Everything written so far.
    QByteArray text();

private:
    int savedFd_ = -1;
    int fileFd_ = -1;
};

} // namespace tavlik::test
