#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <stdexcept>

namespace tavlik {

// Base of the program's typed errors. Each carries one short field (a code or a
// message) and prints as "Name(field)". Never put a secret in the field.
class TypedError : public std::exception {
public:
    TypedError(QString name, QString field);

    QString toString() const { return name_ + u'(' + field_ + u')'; }
    const char *what() const noexcept override { return what_.constData(); }

protected:
    const QString &field() const { return field_; }

private:
    QString name_;
    QString field_;
    QByteArray what_;
};

// A value of the wrong type or shape: a JSON field that is missing or not of
// the expected kind, or a JSON document that is not an object.
class TypeError : public std::runtime_error {
public:
    explicit TypeError(const QString &message);
};

// An argument outside what an operation accepts ("seal key must be 32 bytes").
class InvalidArgument : public std::invalid_argument {
public:
    explicit InvalidArgument(const QString &message);
};

// Input that is well-formed JSON but not what it claims to be ("not a tavlik
// vault"), or text that does not decode (bad base64 in a file).
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const QString &message);
};

// A file-system operation failed; the message names the file and the reason.
class IoError : public std::runtime_error {
public:
    explicit IoError(const QString &message);
};

// Why the current state does not allow an operation: one closed set, so
// that every caller (screens, CLI) can map each to its text.
enum class StateCode {
    noVault,            // "no vault": no vault file yet
    locked,             // "locked": needs the unlocked vault
    readOnly,           // "read_only": another program writes the vault
    throttled,          // "throttled": too many wrong passwords; wait
    recoveryKeyWrong,   // "recovery_key_wrong": the kit opens another vault
    noRecovery,         // "no_recovery": no recovery envelope in this vault
    kitStale,           // "kit_stale": a prepared kit of a vault since replaced
    accountUnavailable, // "account_unavailable": no account service here
    vaultExists,        // "vault_exists": only a new installation adopts an account
};

// The code's wire text (in messages to the log and the service's codes).
QString stateCodeText(StateCode code);

// An operation that the current state does not allow.
class StateError : public std::runtime_error {
public:
    explicit StateError(StateCode code);
    StateCode code() const { return code_; }
    QString codeText() const { return stateCodeText(code_); }

private:
    StateCode code_;
};

} // namespace tavlik
