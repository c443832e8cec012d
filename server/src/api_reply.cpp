#include "api_reply.h"

namespace tavlik::server {

ApiReply ApiReply::data(Json data, int status)
{
    ApiReply reply;
    reply.status = status;
    reply.body = Json::object();
    reply.body["data"] = std::move(data);
    return reply;
}

ApiReply ApiReply::error(int status, const QString &code, const QString &message)
{
    ApiReply reply;
    reply.status = status;
    Json error = Json::object();
    error["code"] = toStd(code);
    error["message"] = toStd(message);
    reply.body["error"] = std::move(error);
    return reply;
}

QByteArray ApiReply::bodyBytes() const
{
    const std::string text = dumpJson(body);
    return QByteArray(text.data(), qsizetype(text.size()));
}

ApiReply ApiError::reply() const
{
    ApiReply answer = ApiReply::error(status_, code_, message_);
    if (retryAfter_ > 0)
        answer.headers.append({QByteArrayLiteral("Retry-After"), QByteArray::number(retryAfter_)});
    return answer;
}

} // namespace tavlik::server
