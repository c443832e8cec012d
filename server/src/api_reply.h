#pragma once

// What the service answers: {"data": …} on success, {"error": {"code",
// "message"}} on failure, with the HTTP status; and the one exception type
// that handlers throw to answer an error.

#include "core/json.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <exception>

namespace tavlik::server {

struct ApiReply {
    int status = 200;
    Json body = Json::object();
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray text; // the whole body when written directly

    static ApiReply data(Json data, int status = 200);
    // A success whose data member is already JSON text (large answers are
    // written directly, without a Json tree).
    static ApiReply dataText(std::string_view data);
    static ApiReply error(int status, const QString &code, const QString &message = {});
    QByteArray bodyBytes() const;
};

// Ends a request with an error answer.
class ApiError : public std::exception {
public:
    ApiError(int status, QString code, QString message = {}, int retryAfterSeconds = 0)
        : status_(status),
          code_(std::move(code)),
          message_(std::move(message)),
          retryAfter_(retryAfterSeconds)
    {}
    const char *what() const noexcept override { return "api error"; }
    ApiReply reply() const;
    int status() const { return status_; }
    const QString &code() const { return code_; }

private:
    int status_;
    QString code_;
    QString message_;
    int retryAfter_;
};

} // namespace tavlik::server
