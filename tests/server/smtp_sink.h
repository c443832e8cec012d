#pragma once

// A mail server for tests on a free port of 127.0.0.1: enough SMTP for one
// client (EHLO, STARTTLS with the test's certificate, AUTH PLAIN, MAIL,
// RCPT, DATA, QUIT). It keeps what each connection did.

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

namespace tavlik::server::test {

class SmtpSink : public QTcpServer {
public:
    struct Mail {
        QByteArray from;
        QByteArray to;
        QByteArray data;
        QByteArray credentials; // AUTH PLAIN, decoded
        bool encrypted = false; // the whole transaction ran over TLS
    };

    SmtpSink(QSslConfiguration tls, bool offerStartTls) : tls_(std::move(tls)), offerStartTls_(offerStartTls)
    {
        listen(QHostAddress::LocalHost, 0);
    }

    QList<Mail> mails;
    QList<QByteArray> commands; // every command line of every connection
    int closed = 0;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setSslConfiguration(tls_);
        auto *state = new Session{socket};
        connect(socket, &QSslSocket::readyRead, this, [this, state] { read(*state); });
        connect(socket, &QSslSocket::disconnected, this, [this, socket, state] {
            ++closed;
            delete state;
            socket->deleteLater();
        });
        socket->write("220 sink ESMTP\r\n");
    }

private:
    struct Session {
        QSslSocket *socket;
        QByteArray buffer;
        Mail mail;
        bool inData = false;
        bool awaitingCredentials = false;
    };

    void read(Session &session)
    {
        QSslSocket *socket = session.socket;
        session.buffer += socket->readAll();
        qsizetype end;
        while ((end = session.buffer.indexOf("\r\n")) >= 0) {
            const QByteArray line = session.buffer.left(end);
            session.buffer.remove(0, end + 2);
            if (session.inData) {
                if (line == ".") {
                    session.inData = false;
                    session.mail.encrypted = socket->isEncrypted();
                    mails.append(session.mail);
                    socket->write("250 queued\r\n");
                } else {
                    session.mail.data += (line.startsWith("..") ? line.mid(1) : line) + "\r\n";
                }
                continue;
            }
            commands.append(line);
            const QByteArray verb = (line.contains(' ') ? line.left(line.indexOf(' ')) : line).toUpper();
            if (session.awaitingCredentials) {
                session.awaitingCredentials = false;
                session.mail.credentials = QByteArray::fromBase64(line);
                socket->write("235 accepted\r\n");
            } else if (verb == "EHLO") {
                socket->write(offerStartTls_ && !socket->isEncrypted()
                                  ? "250-sink\r\n250-STARTTLS\r\n250 AUTH PLAIN\r\n"
                                  : "250-sink\r\n250 AUTH PLAIN\r\n");
            } else if (verb == "STARTTLS") {
                socket->write("220 go ahead\r\n");
                socket->startServerEncryption();
            } else if (verb == "AUTH") {
                const QList<QByteArray> parts = line.split(' ');
                if (parts.size() >= 3) {
                    session.mail.credentials = QByteArray::fromBase64(parts.at(2));
                    socket->write("235 accepted\r\n");
                } else {
                    session.awaitingCredentials = true;
                    socket->write("334 \r\n");
                }
            } else if (verb == "MAIL") {
                session.mail.from = line.mid(line.indexOf(':') + 1);
                socket->write("250 ok\r\n");
            } else if (verb == "RCPT") {
                session.mail.to = line.mid(line.indexOf(':') + 1);
                socket->write("250 ok\r\n");
            } else if (verb == "DATA") {
                session.inData = true;
                socket->write("354 end with a dot\r\n");
            } else if (verb == "QUIT") {
                socket->write("221 bye\r\n");
                socket->disconnectFromHost();
            } else {
                socket->write("250 ok\r\n");
            }
        }
    }

    QSslConfiguration tls_;
    bool offerStartTls_;
};

} // namespace tavlik::server::test
