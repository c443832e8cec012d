// The service's e-mail codes by SMTP (STARTTLS, or nothing sent) and its own
// HTTPS, against a mail server and a certificate the test makes.

#include "server_client.h"
#include "smtp_sink.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSslKey>

#include <QTest>

using namespace tavlik;
using namespace tavlik::server;
using namespace tavlik::server::test;

class TestServerMailTls : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString certificate_;
    QString key_;
    QSslConfiguration sinkTls_;

private slots:
    // A self-signed certificate for 127.0.0.1, made by openssl.
    void initTestCase()
    {
        certificate_ = dir_.filePath(QStringLiteral("cert.pem"));
        key_ = dir_.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                       QStringLiteral("-nodes"), QStringLiteral("-keyout"), key_, QStringLiteral("-out"), certificate_,
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1")});
        QVERIFY(openssl.waitForFinished(30000));
        QVERIFY2(openssl.exitCode() == 0, openssl.readAllStandardError().constData());
        sinkTls_ = QSslConfiguration::defaultConfiguration();
        sinkTls_.setLocalCertificateChain(QSslCertificate::fromPath(certificate_));
        QFile keyFile(key_);
        QVERIFY(keyFile.open(QIODevice::ReadOnly));
        sinkTls_.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
        sinkTls_.setPeerVerifyMode(QSslSocket::VerifyNone);
    }

    // The code goes by mail over STARTTLS, after the sign-in to the mail
    // server, and it is the code that verifies the account.
    void codesGoByMailOverStartTls()
    {
        SmtpSink sink(sinkTls_, true);
        Service service([&](ServerConfig &config) {
            config.smtp.url = QStringLiteral("smtp://127.0.0.1:%1").arg(sink.serverPort());
            config.smtp.from = QStringLiteral("codes@tavlik.example");
            config.smtp.user = QStringLiteral("mailer");
            config.smtp.password = QStringLiteral("mail-password");
            config.smtp.caFile = certificate_;
        });
        QVERIFY(service.server->mailsCodes());
        QCOMPARE(service.call("POST", QStringLiteral("/auth/register"), registration()).status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(sink.mails.size(), 1, 20000);
        const SmtpSink::Mail &mail = sink.mails.first();
        QVERIFY(mail.encrypted);
        QCOMPARE(mail.from, QByteArray("<codes@tavlik.example>"));
        QCOMPARE(mail.to, QByteArray("<alice@example.org>"));
        QCOMPARE(mail.credentials, QByteArray("\0mailer\0mail-password", 21));
        // Nothing but EHLO and STARTTLS before the connection was encrypted.
        QCOMPARE(sink.commands.mid(0, 2).join(' ').left(4), QByteArray("EHLO"));
        QVERIFY(sink.commands.at(1).startsWith("STARTTLS"));
        QVERIFY(mail.data.contains("Subject: Your Tavlik code: "));
        QVERIFY(mail.data.contains("\r\nDate: ") || mail.data.startsWith("Date: "));
        const QRegularExpressionMatch code =
            QRegularExpression(QStringLiteral("code is (\\d{6})\\.")).match(QString::fromUtf8(mail.data));
        QVERIFY(code.hasMatch());
        QVERIFY(service.codes.isEmpty()); // not in the log's place either

        Json login = loginBody();
        login["code"] = toStd(code.captured(1));
        QCOMPARE(service.call("POST", QStringLiteral("/auth/login"), login).status, 200);
    }

    // A mail server that cannot encrypt gets nothing: no sender, no
    // recipient, no code.
    void nothingGoesWithoutTls()
    {
        SmtpSink sink(sinkTls_, false);
        Service service([&](ServerConfig &config) {
            config.smtp.url = QStringLiteral("smtp://127.0.0.1:%1").arg(sink.serverPort());
            config.smtp.from = QStringLiteral("codes@tavlik.example");
            config.smtp.caFile = certificate_;
        });
        QCOMPARE(service.call("POST", QStringLiteral("/auth/register"), registration()).status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(sink.closed, 1, 20000);
        service.server->flushMail();
        QVERIFY(sink.mails.isEmpty());
        for (const QByteArray &command : sink.commands)
            QVERIFY2(!command.startsWith("MAIL") && !command.startsWith("RCPT") && !command.startsWith("AUTH"),
                     command.constData());
    }

    // Plain SMTP only to this computer, and only when asked for.
    void configurationOfMail_data()
    {
        QTest::addColumn<QString>("lines");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("STARTTLS") << "smtp_url=smtp://mail.example:587\nsmtp_from=a@b.example" << true;
        QTest::newRow("TLS from the start") << "smtp_url=smtps://mail.example:465\nsmtp_from=a@b.example" << true;
        QTest::newRow("no sender") << "smtp_url=smtp://mail.example:587" << false;
        QTest::newRow("plain to another computer")
            << "smtp_url=smtp://mail.example:25\nsmtp_from=a@b.example\nsmtp_plain=true" << false;
        QTest::newRow("plain to this one")
            << "smtp_url=smtp://127.0.0.1:25\nsmtp_from=a@b.example\nsmtp_plain=true" << true;
        QTest::newRow("password in the address")
            << "smtp_url=smtp://u:p@mail.example:587\nsmtp_from=a@b.example" << false;
        QTest::newRow("not SMTP") << "smtp_url=http://mail.example\nsmtp_from=a@b.example" << false;
        QTest::newRow("certificate without key") << "tls_certificate=/etc/hostname" << false;
    }

    void configurationOfMail()
    {
        QFETCH(QString, lines);
        QFETCH(bool, accepted);
        const QString path = dir_.filePath(QStringLiteral("mail.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("[server]\ndata=%1\n%2\n").arg(dir_.path(), lines).toUtf8());
        file.close();
        const auto loaded = loadServerConfig({QStringLiteral("--config"), path});
        QCOMPARE(std::holds_alternative<ServerConfig>(loaded), accepted);
    }

    // HTTPS with the configured certificate: a client that trusts it is
    // answered; plain HTTP on that port gets nothing.
    void servesHttps()
    {
        Service service([&](ServerConfig &config) {
            config.tlsCertificate = certificate_;
            config.tlsKey = key_;
        });
        QVERIFY(service.server->servesTls());
        service.trusted = QSslCertificate::fromPath(certificate_);
        QVERIFY(service.url({}).scheme() == u"https");
        QCOMPARE(service.call("POST", QStringLiteral("/auth/prelogin"), Json{{"email", "a@example.org"}}).status, 200);
        QCOMPARE(service.call("POST", QStringLiteral("/auth/register"), registration()).status, 200);

        QTcpSocket plain;
        plain.connectToHost(QHostAddress::LocalHost, service.server->port());
        QVERIFY(plain.waitForConnected(5000));
        plain.write("POST /v1/auth/prelogin HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}");
        plain.waitForReadyRead(2000);
        QVERIFY(!plain.readAll().contains("HTTP/1.1 200"));

        // A client that does not trust the certificate is refused.
        service.trusted.clear();
        service.http.clearConnectionCache();
        QCOMPARE(service.call("POST", QStringLiteral("/auth/prelogin"), Json{{"email", "a@example.org"}}).status, 0);
    }
};

QTEST_GUILESS_MAIN(TestServerMailTls)
#include "tst_server_mail_tls.moc"
