#include "cli/secret_input.h"

#include "cli/cli_errors.h"
#include "core/crypto/bytes.h"

#include <QByteArray>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace tavlik::cli {

namespace {

// Reads one line byte by byte (no stdio buffer keeps a copy of the secret).
// The line is returned without its end; nothing when the input ended first.
std::optional<QByteArray> readLine(int fd)
{
    QByteArray line;
    constexpr qsizetype kCapacity = 1024;
    line.reserve(kCapacity); // fixed capacity: no reallocation leaves copies behind
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (line.isEmpty())
                return std::nullopt;
            break;
        }
        if (c == '\n')
            break;
        if (line.size() + 1 >= kCapacity) {
            zeroBytes(&line);
            throw Failure(QStringLiteral("a secret line is longer than %1 bytes").arg(kCapacity - 2));
        }
        line.append(c);
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

QString takeText(QByteArray &bytes)
{
    QString text = QString::fromUtf8(bytes);
    zeroBytes(&bytes);
    return text;
}

// Turns terminal echo off for its lifetime.
class EchoOff {
public:
    explicit EchoOff(int fd) : fd_(fd)
    {
        if (::tcgetattr(fd_, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~EchoOff()
    {
        if (active_)
            ::tcsetattr(fd_, TCSAFLUSH, &saved_);
    }

private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

} // namespace

QString SecretInput::ask(const QString &prompt) { return fd_ ? readDescriptor(prompt) : readTerminal(prompt); }

QString SecretInput::askNew(const QString &prompt, const QString &confirmPrompt)
{
    QString first = ask(prompt);
    if (!interactive())
        return first;
    QString second = ask(confirmPrompt);
    const bool same = first == second;
    zeroString(&second);
    if (!same) {
        zeroString(&first);
        throw Failure(QStringLiteral("the two entries do not match"));
    }
    return first;
}

QString SecretInput::readTerminal(const QString &prompt)
{
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0)
        throw Failure(QStringLiteral("no terminal to ask for the password; use --password-fd or --password-stdin"));
    const QByteArray promptBytes = prompt.toUtf8();
    std::optional<QByteArray> line;
    {
        EchoOff quiet(tty);
        (void)!::write(tty, promptBytes.constData(), size_t(promptBytes.size()));
        line = readLine(tty);
        (void)!::write(tty, "\n", 1);
    }
    ::close(tty);
    if (!line)
        throw Failure(QStringLiteral("no password given"));
    return takeText(*line);
}

QString SecretInput::readDescriptor(const QString &prompt)
{
    // On its own line of stderr, so that a script feeding the descriptor
    // sees which secret (which code) is asked next.
    std::fprintf(stderr, "%s\n", prompt.trimmed().toUtf8().constData());
    std::fflush(stderr);
    std::optional<QByteArray> line = readLine(*fd_);
    if (!line)
        throw Failure(QStringLiteral("the password input ended before every secret was read"));
    return takeText(*line);
}

} // namespace tavlik::cli
