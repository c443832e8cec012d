#pragma once

// Delivery of e-mail codes by SMTP (libcurl): STARTTLS is required on
// smtp:// (smtps:// is TLS from the start); no TLS only to a mail server on
// this computer. Messages go out on a thread of their own, so a slow mail
// server never holds up a request; a failure is logged without the code.

#include "server_config.h"

#include <QThreadPool>

#include <atomic>

namespace tavlik::server {

class SmtpMailer {
public:
    explicit SmtpMailer(ServerConfig::Smtp smtp);
    ~SmtpMailer();

    // Queues the message with `code` to `email`.
    void sendCode(const QString &email, const QString &code);
    // Sends it now; the reason of a failure in `error`.
    bool deliver(const QString &email, const QString &code, QString *error) const;
    // Waits until every queued message went (or failed).
    void waitForDone();

private:
    ServerConfig::Smtp smtp_;
    QThreadPool sender_;
    std::atomic<int> queued_{0};
};

// The message of a code, headers included (CRLF line ends).
QByteArray codeMessage(const QString &from, const QString &to, const QString &code);

} // namespace tavlik::server
