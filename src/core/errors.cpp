#include "core/errors.h"

namespace tavlik {

TypedError::TypedError(QString name, QString field)
    : name_(std::move(name)), field_(std::move(field)), what_(toString().toUtf8())
{
}

TypeError::TypeError(const QString &message) : std::runtime_error(message.toStdString()) {}

InvalidArgument::InvalidArgument(const QString &message)
    : std::invalid_argument(message.toStdString())
{
}

FormatError::FormatError(const QString &message) : std::runtime_error(message.toStdString()) {}

IoError::IoError(const QString &message) : std::runtime_error(message.toStdString()) {}

StateError::StateError(const QString &code) : std::runtime_error(code.toStdString()) {}

} // namespace tavlik
