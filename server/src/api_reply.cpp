/*
 * Builds the service's answers: data and error put their payload under "data" or "error" in the
 * body, dataText writes the data envelope directly around ready JSON text, and bodyBytes uses that
 * text when present. ApiError::reply adds Retry-After when its seconds are positive.
 */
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

ApiReply ApiReply::dataText(std::string_view data)
{
    ApiReply reply;
    // 9 extra bytes: 8 for {"data": and 1 for the closing brace. For example, data "[]" gives
    // {"data":[]}, which is 11 bytes.
    reply.text.reserve(qsizetype(data.size()) + 9);
    reply.text.append("{\"data\":");
    reply.text.append(data.data(), qsizetype(data.size()));
    reply.text.append('}');
    return reply;
}

QByteArray ApiReply::bodyBytes() const
{
    if (!text.isEmpty())
        return text;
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
