#pragma once

#include <QString>

#include <stdexcept>

namespace tavlik::cli {

// Wrong use of the command line: exit code 2.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// The operation could not be done (wrong password, no such item…): exit code 1.
class Failure : public std::runtime_error {
public:
    explicit Failure(const QString &message) : std::runtime_error(message.toStdString()) {}
};

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

} // namespace tavlik::cli
