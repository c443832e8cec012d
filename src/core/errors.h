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

} // namespace tavlik
