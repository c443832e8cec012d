/*
 * Builds a plain-text code message and sends it over SMTP with libcurl, on a pool of one thread.
 * sendCode() counts each message in queued_, drops it past kMaxQueued, and hands deliver() to the
 * pool; the task lowers the count when it ends, whether delivery worked or not. deliver() sets up
 * one curl easy handle per message and feeds the text through readUpload() from an Upload that
 * tracks how much went; afterwards it zeroes its copy of the password and the message. libcurl's
 * global setup runs once per process, from the constructor.
 */
#include "mailer.h"

#include "core/crypto/bytes.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QUrl>
#include <QtConcurrent>

#include <curl/curl.h>

#include <cstdio>
#include <cstring>

namespace tavlik::server {

namespace {

// Messages waiting at most; past this a code is dropped (and logged): the
// attempt limits keep honest use far below it.
constexpr int kMaxQueued = 1000;

// The message and how many of its bytes libcurl has taken so far; sent only grows, up to
// bytes.size().
struct Upload {
    QByteArray bytes;
    qsizetype sent = 0;
};

// libcurl read callback: copies at most size*count bytes from where the last call stopped, and
// returning 0 tells libcurl the upload is over. A 700-byte message read into 512-byte buffers
// gives 512, then 188, then 0.
size_t readUpload(char *into, size_t size, size_t count, void *state)
{
    auto *upload = static_cast<Upload *>(state);
    const size_t room = size * count;
    const size_t left = size_t(upload->bytes.size() - upload->sent);
    const size_t taken = std::min(room, left);
    std::memcpy(into, upload->bytes.constData() + upload->sent, taken);
    upload->sent += qsizetype(taken);
    return taken;
}

void initialiseCurl()
{
    // The static initialiser runs once even when threads race, and its result is kept: after a
    // failed init every later constructor throws too, not only the first.
    static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    if (!done)
        throw std::runtime_error("libcurl could not start");
}

} // namespace

QByteArray codeMessage(const QString &from, const QString &to, const QString &code)
{
    // The C locale keeps day and month names in English whatever the system locale, as the Date
    // header needs.
    const QString date =
        QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    // 16 random bytes as 32 hex characters, joined with the sender's domain below into a
    // Message-ID.
    const QByteArray id = randomBytes(16).toHex();
    // The part after the last '@'; with no '@', lastIndexOf gives -1 and the whole of `from` is
    // used.
    const QString domain = from.mid(from.lastIndexOf(u'@') + 1);
    QString text = QStringLiteral("Date: %1 +0000\r\n"
                                  "From: Tavlik <%2>\r\n"
                                  "To: <%3>\r\n"
                                  "Subject: Your Tavlik code: %4\r\n"
                                  "Message-ID: <%5@%6>\r\n"
                                  "MIME-Version: 1.0\r\n"
                                  "Content-Type: text/plain; charset=utf-8\r\n"
                                  "\r\n"
                                  "Your Tavlik code is %4.\r\n"
                                  "\r\n"
                                  "It works once, for 10 minutes. If you did not ask for it, someone may know\r\n"
                                  "your e-mail address and password: ignore this message and change your\r\n"
                                  "master password.\r\n")
                       .arg(date, from, to, code, QString::fromLatin1(id), domain);
    return text.toUtf8();
}

SmtpMailer::SmtpMailer(ServerConfig::Smtp smtp) : smtp_(std::move(smtp))
{
    initialiseCurl();
    // One thread: messages go out one at a time, in the order they were queued.
    sender_.setMaxThreadCount(1);
}

// Waits for queued tasks, so the `this` they capture still exists while each one runs.
SmtpMailer::~SmtpMailer() { sender_.waitForDone(); }

void SmtpMailer::waitForDone() { sender_.waitForDone(); }

void SmtpMailer::sendCode(const QString &email, const QString &code)
{
    // Counting first and backing out on overflow means two threads at the limit cannot both get
    // in: with 1000 waiting, the next one sees 1001 and backs out.
    if (++queued_ > kMaxQueued) {
        --queued_;
        std::fprintf(stderr, "tavlik-server: too many messages waiting: a code to %s was not sent\n",
                     qPrintable(email));
        return;
    }
    // email and code are captured by value because the task can run after the caller's strings are
    // gone.
    sender_.start([this, email, code] {
        QString error;
        if (!deliver(email, code, &error))
            std::fprintf(stderr, "tavlik-server: could not mail a code to %s: %s\n", qPrintable(email),
                         qPrintable(error));
        // Lowered only after deliver() returned, so the count covers the message being sent too.
        --queued_;
    });
}

bool SmtpMailer::deliver(const QString &email, const QString &code, QString *error) const
{
    CURL *curl = curl_easy_init();
    if (!curl) {
        *error = QStringLiteral("libcurl could not start");
        return false;
    }
    Upload upload{codeMessage(smtp_.from, email, code)};
    char curlError[CURL_ERROR_SIZE] = {};
    const QByteArray url = smtp_.url.toUtf8();
    const QByteArray from = "<" + smtp_.from.toUtf8() + ">";
    const QByteArray to = "<" + email.toUtf8() + ">";
    const QByteArray user = smtp_.user.toUtf8();
    // Not const, so the copy can be zeroed once libcurl is done with it.
    QByteArray password = smtp_.password.toUtf8();
    const QByteArray caFile = QFile::encodeName(smtp_.caFile);
    curl_slist *recipients = curl_slist_append(nullptr, to.constData());
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // CURLUSESSL_ALL makes the transfer fail unless TLS is in use; no TLS only when smtp_.plain is
    // set.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(smtp_.plain ? CURLUSESSL_NONE : CURLUSESSL_ALL));
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    if (!user.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // No signals, since this runs on a pool thread; libcurl's timeouts then work without signal
    // handlers.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // 10 seconds to connect and 60 for the whole exchange, so a stalled server frees the single
    // sender thread.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curlError);
    const CURLcode result = curl_easy_perform(curl);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    zeroBytes(&password);
    zeroBytes(&upload.bytes); // it holds the code
    if (result != CURLE_OK) {
        *error = QString::fromUtf8(curlError[0] ? curlError : curl_easy_strerror(result));
        return false;
    }
    return true;
}

} // namespace tavlik::server
