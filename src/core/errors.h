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

// An operation that the current state does not allow, with a short code
// ("no vault", "throttled", "recovery_key_wrong", "no_recovery", "locked").
class StateError : public std::runtime_error {
public:
    explicit StateError(const QString &code);
    QString code() const { return QString::fromUtf8(what()); }
};

} // namespace tavlik
