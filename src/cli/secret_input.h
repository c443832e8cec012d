#pragma once

#include <QString>

#include <optional>

namespace tavlik::cli {

// Where master passwords, passphrases and recovery keys come from: the
// terminal without echo, or one line per request from a file descriptor
// (--password-fd N, --password-stdin). Never from arguments or the
// environment.
class SecretInput {
public:
    // Reads from the controlling terminal.
    SecretInput() = default;
    // Reads successive lines from `fd`.
    explicit SecretInput(int fd) : fd_(fd) {}

    // True when a person answers (the terminal): confirmations are asked and
    // a wrong password may be typed again.
    bool interactive() const { return !fd_; }

    // One secret; the prompt goes to the terminal, or to stderr when the
    // secret comes from a descriptor. Throws Failure when there is no terminal or the input ends.
    QString ask(const QString &prompt);
    // A new secret: on the terminal asked twice and compared (Failure "the
    // two entries do not match"); from a descriptor read once.
    QString askNew(const QString &prompt, const QString &confirmPrompt);

private:
    QString readTerminal(const QString &prompt);
    QString readDescriptor(const QString &prompt);

    std::optional<int> fd_;
};

} // namespace tavlik::cli
