#include "core/crypto/recovery_key.h"
#include "core/export/paper_pdf.h"
#include "core/export/pdf_writer.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace tavlik;

namespace {

PaperTexts englishTexts()
{
    PaperTexts texts;
    texts.title = QStringLiteral("Paper vault");
    texts.subtitle = QStringLiteral("Every secret of your vault, printed.");
    texts.warning = QStringLiteral("Keep this document in a safe place: it holds your secrets in clear text.");
    texts.generatedOn = QStringLiteral("Generated on");
    texts.columns = {QStringLiteral("Name"), QStringLiteral("Identifier"), QStringLiteral("Secret"),
                     QStringLiteral("Detail")};
    texts.typeLabels = {QStringLiteral("SSH servers"), QStringLiteral("E-mail accounts"),
                        QStringLiteral("Websites"),    QStringLiteral("SSH keys"),
                        QStringLiteral("API tokens"),  QStringLiteral("Crypto wallets"),
                        QStringLiteral("Secure notes")};
    texts.recoveryTitle = QStringLiteral("Recovery");
    texts.recoveryBody = QStringLiteral("A new recovery key was made for this document.");
    texts.recoveryNoKit = QStringLiteral("No recovery key is printed in this document.");
    texts.kitTitle = QStringLiteral("Emergency kit");
    texts.kitIntro = QStringLiteral("This key lets you recover your vault if you forget the master password.");
    texts.qrHint =
        QStringLiteral("Scan with the phone camera: the tavlik:// link opens the app on the recovery screen, offline.");
    texts.pageLabel = [](int page, int pages) { return QStringLiteral("Page %1 / %2").arg(page).arg(pages); };
    texts.markedLegend = QStringLiteral("[U+2713]: a character these fonts cannot print.");
    return texts;
}

ItemData item(ItemType type, const QString &name, std::initializer_list<std::pair<const char *, QString>> fields)
{
    ItemData data;
    data.type = type;
    data.name = name;
    for (const auto &[key, value] : fields)
        data.fields.insert(QString::fromLatin1(key), value);
    return data;
}

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A PDF in a temporary file, read back with poppler's and zbar's tools.
struct Printed {
    QTemporaryDir dir;
    QString path;
    explicit Printed(const QByteArray &pdf) : path(dir.filePath(QStringLiteral("out.pdf")))
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(pdf);
    }
    QString text(int page = 0) const
    {
        QStringList arguments{QStringLiteral("-layout")};
        if (page > 0)
            arguments << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
        return run(QStringLiteral("pdftotext"), arguments << path << QStringLiteral("-"));
    }
    QString info() const { return run(QStringLiteral("pdfinfo"), {path}); }
    QString fonts() const { return run(QStringLiteral("pdffonts"), {path}); }
    // The QR codes zbarimg finds on a page.
    QString qr(int page) const
    {
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("200"), QStringLiteral("-png"),
                                         QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                         QString::number(page), path, dir.filePath(QStringLiteral("page"))});
        const QStringList images = QDir(dir.path()).entryList({QStringLiteral("page*.png")});
        return run(QStringLiteral("zbarimg"),
                   {QStringLiteral("--quiet"), QStringLiteral("--raw"), dir.filePath(images.value(0))})
            .trimmed();
    }
};

// pdftotext may spread letter-spaced headings apart: blanks between letters
// are optional, and a blank in the text matches any run of blanks.
QRegularExpression loosely(const QString &text)
{
    QString pattern;
    for (const QChar c : text)
        pattern += c == u' ' ? QStringLiteral("\\s+") : QRegularExpression::escape(QString(c)) + QStringLiteral("\\s*");
    return QRegularExpression(pattern);
}

QList<ItemData> sampleVault()
{
    return {
        item(ItemType::secureNote, QStringLiteral("Door"), {{"body", QStringLiteral("code 4711")}}),
        item(ItemType::website, QStringLiteral("forge"),
             {{"url", QStringLiteral("https://forge.example")},
              {"username", QStringLiteral("ada")},
              {"password", QStringLiteral("s3cret-pw")},
              {"totp", QStringLiteral("JBSWY3DP")}}),
        item(ItemType::website, QStringLiteral("Bank"),
             {{"email", QStringLiteral("ada@bank.example")}, {"password", QStringLiteral("b4nk")}}),
        item(ItemType::sshKey, QStringLiteral("Deploy"),
             {{"public_key",
               QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHLongLongLongKeyMaterial comment@host")},
              {"private_key", QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY----- SECRETMATERIAL")}}),
        item(ItemType::sshServer, QStringLiteral("Bastion"),
             {{"host", QStringLiteral("10.0.0.1")},
              {"port", QStringLiteral("2222")},
              {"password", QStringLiteral("root-pw")}}),
        item(ItemType::sshServer, QStringLiteral("Gateway"),
             {{"host", QStringLiteral("10.0.0.2")},
              {"port", QStringLiteral("22")},
              {"password", QStringLiteral("gw-pw")}}),
        item(ItemType::cryptoWallet, QStringLiteral("Cold"),
             {{"pin", QStringLiteral("1234")}, {"seed_phrase", QStringLiteral("abandon ability able")}}),
    };
}

} // namespace

class TestPaperPdf : public QObject {
    Q_OBJECT
private slots:
    void recoveryLinks_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("kit");
        QTest::addColumn<QString>("link");
        QTest::newRow("nothing") << ""
                                 << ""
                                 << "tavlik://recover";
        QTest::newRow("email") << "ada@example.org"
                               << ""
                               << "tavlik://recover?email=ada%40example.org";
        QTest::newRow("both") << "a b+c@x.y"
                              << "ABCD-EFGH"
                              << "tavlik://recover?email=a+b%2Bc%40x.y&kit=ABCD-EFGH";
        QTest::newRow("kit only") << ""
                                  << "0000-…"
                                  << "tavlik://recover?kit=0000-%E2%80%A6";
        QTest::newRow("unreserved kept") << "a-b.c_d~e"
                                         << ""
                                         << "tavlik://recover?email=a-b.c_d~e";
    }
    void recoveryLinks()
    {
        QFETCH(QString, email);
        QFETCH(QString, kit);
        QFETCH(QString, link);
        QCOMPARE(recoveryLink(email.isEmpty() ? std::nullopt : std::optional(email),
                              kit.isEmpty() ? std::nullopt : std::optional(kit)),
                 link);
    }

    void tableCells_data()
    {
        QTest::addColumn<ItemData>("data");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("detail");
        const QList<ItemData> vault = sampleVault();
        QTest::newRow("note") << vault[0] << ""
                              << "code 4711"
                              << "";
        QTest::newRow("website") << vault[1] << "ada"
                                 << "s3cret-pw"
                                 << "https://forge.example TOTP JBSWY3DP";
        QTest::newRow("identifier from email") << vault[2] << "ada@bank.example"
                                               << "b4nk"
                                               << "";
        QTest::newRow("ssh key") << vault[3] << ""
                                 << "(key)"
                                 << "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHLo";
        QTest::newRow("port 2222") << vault[4] << ""
                                   << "root-pw"
                                   << "10.0.0.1 :2222";
        QTest::newRow("port 22") << vault[5] << ""
                                 << "gw-pw"
                                 << "10.0.0.2";
        QTest::newRow("wallet") << vault[6] << ""
                                << "PIN 1234\nabandon ability able"
                                << "";
        QTest::newRow("key with passphrase")
            << item(ItemType::sshKey, "K", {{"passphrase", QStringLiteral("pp")}}) << ""
            << "pp"
            << "";
    }
    void tableCells()
    {
        QFETCH(ItemData, data);
        QFETCH(QString, identifier);
        QFETCH(QString, secret);
        QFETCH(QString, detail);
        QCOMPARE(identifierOf(data), identifier);
        QCOMPARE(secretOf(data), secret);
        QCOMPARE(detailOf(data), detail);
        QVERIFY(detailOf(data).size() <= 60);
    }

    void paperVaultWithKit()
    {
        const QString key = formatRecoveryKey(newRecoveryKey());
        const QString email = QStringLiteral("ada@example.org");
        const QDateTime when(QDate(2026, 12, 16), QTime(9, 5), Qt::LocalTime);
        const Printed printed(test::run(buildPaperVaultPdf(email, sampleVault(), key, englishTexts(), when)));

        const QString info = printed.info();
        QVERIFY2(info.contains(QRegularExpression("Author:\\s+Tavlik")), qPrintable(info));
        QVERIFY(info.contains(QRegularExpression("Title:\\s+Paper vault")));
        QVERIFY(info.contains(QRegularExpression("Pages:\\s+2")));
        const QString fonts = printed.fonts();
        QVERIFY2(!fonts.contains(QRegularExpression("\\byes\\s+(yes|no)\\s+(yes|no)\\s+\\d+")),
                 qPrintable(fonts)); // "emb" column
        QVERIFY(fonts.contains(QStringLiteral("Helvetica")) && fonts.contains(QStringLiteral("Courier")));

        const QString first = printed.text(1);
        QVERIFY(first.contains(QStringLiteral("TAVLIK")));
        QVERIFY(first.contains(QStringLiteral("Generated on 16/12/2026 09:05 · ada@example.org")));
        QVERIFY(first.contains(QStringLiteral("Page 1 / 2")));
        // Groups in the fixed type order; items by lower-case name.
        const QStringList order{"SSH SERVERS 2", "WEBSITES 2", "SSH KEYS 1", "CRYPTO WALLETS 1", "SECURE NOTES 1"};
        qsizetype at = -1;
        for (const QString &heading : order) {
            const qsizetype next = first.indexOf(loosely(heading));
            QVERIFY2(next > at, qPrintable(heading));
            at = next;
        }
        QVERIFY(first.indexOf(QStringLiteral("Bank")) < first.indexOf(QStringLiteral("forge")));
        QVERIFY(first.contains(QStringLiteral("(key)")));
        QVERIFY(!first.contains(QStringLiteral("SECRETMATERIAL")));
        QVERIFY(first.contains(QStringLiteral(":2222")));
        QVERIFY(first.contains(QStringLiteral("code 4711")));

        const QString second = printed.text(2);
        QVERIFY(second.contains(QStringLiteral("Recovery")));
        QVERIFY(second.contains(QStringLiteral("A new recovery key was made")));
        for (const QString &group : key.split(u'-'))
            QVERIFY(second.contains(group));
        QVERIFY(second.contains(QStringLiteral("tavlik://recover?email=ada%40example.org&kit=…")));
        QVERIFY(second.contains(QStringLiteral("Page 2 / 2")));
        QCOMPARE(printed.qr(2), recoveryLink(email, key));
    }

    void paperVaultWithoutKit()
    {
        const Printed printed(test::run(buildPaperVaultPdf(std::nullopt, {}, std::nullopt, englishTexts())));
        const QString text = printed.text();
        QVERIFY(text.contains(QStringLiteral("No recovery key is printed")));
        QVERIFY(!text.contains(QStringLiteral("Emergency kit")));
        QVERIFY(text.contains(QStringLiteral("tavlik://recover")));
        QCOMPARE(printed.qr(2), QStringLiteral("tavlik://recover"));
    }

    void longVaultsFlowOverPagesWithRepeatedHeaders()
    {
        QList<ItemData> items;
        for (int i = 0; i < 150; ++i)
            items.append(
                item(ItemType::website, QStringLiteral("Site %1").arg(i, 3, 10, QChar(u'0')),
                     {{"username", QStringLiteral("user%1").arg(i)}, {"password", QStringLiteral("pw-%1").arg(i)}}));
        const Printed printed(test::run(buildPaperVaultPdf(std::nullopt, items, std::nullopt, englishTexts())));
        const QString info = printed.info();
        const int pages = QRegularExpression("Pages:\\s+(\\d+)").match(info).captured(1).toInt();
        QVERIFY2(pages >= 4, qPrintable(info));
        for (int page = 1; page < pages; ++page) {
            const QString text = printed.text(page);
            QVERIFY2(text.contains(QStringLiteral("Identifier")), qPrintable(QString::number(page)));
            QVERIFY(text.contains(QStringLiteral("Page %1 / %2").arg(page).arg(pages)));
            QVERIFY(text.contains(QStringLiteral("Keep this document in a safe place")));
        }
        QVERIFY(printed.text().contains(QStringLiteral("Site 149")));
    }

    void recoveryKit()
    {
        const QString key = formatRecoveryKey(newRecoveryKey());
        const Printed printed(test::run(buildRecoveryKitPdf(QStringLiteral("a b@example.org"), key, englishTexts(),
                                                            QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::LocalTime))));
        QVERIFY(printed.info().contains(QRegularExpression("Pages:\\s+1")));
        QVERIFY(printed.info().contains(QRegularExpression("Title:\\s+Emergency kit")));
        const QString text = printed.text();
        QVERIFY(text.contains(QStringLiteral("Generated on 02/01/2026 · a b@example.org")));
        for (const QString &group : key.split(u'-'))
            QVERIFY(text.contains(group));
        QCOMPARE(printed.qr(1), recoveryLink(QStringLiteral("a b@example.org"), key));
    }

    // What WinAnsi lacks prints as its code point, never as "?".
    void printableForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("printed");
        QTest::newRow("WinAnsi as is") << QStringLiteral("é€…· ~ÿ") << QStringLiteral("é€…· ~ÿ");
        QTest::newRow("check mark") << QStringLiteral("p@ss✓") << QStringLiteral("p@ss[U+2713]");
        QTest::newRow("Cyrillic") << QStringLiteral("пар") << QStringLiteral("[U+043F][U+0430][U+0440]");
        QTest::newRow("Greek") << QStringLiteral("Ωμ") << QStringLiteral("[U+03A9][U+03BC]");
        QTest::newRow("CJK") << QStringLiteral("日本") << QStringLiteral("[U+65E5][U+672C]");
        QTest::newRow("emoji, one code point") << QStringLiteral("a🔐b") << QStringLiteral("a[U+1F510]b");
        QTest::newRow("combining accent") << QStringLiteral("e\u0301") << QStringLiteral("e[U+0301]");
        QTest::newRow("a literal marker") << QStringLiteral("[U+2713]") << QStringLiteral("[U+005B]U+2713]");
        QTest::newRow("a bracket alone") << QStringLiteral("[x] [U") << QStringLiteral("[x] [U");
        QTest::newRow("control character") << QStringLiteral("a\tb") << QStringLiteral("a[U+0009]b");
        QTest::newRow("lone surrogate") << QString(QChar(0xD83D)) << QStringLiteral("[U+D83D]");
    }
    void printableForm()
    {
        QFETCH(QString, text);
        QFETCH(QString, printed);
        QCOMPARE(PdfWriter::printable(text), printed);
        QVERIFY(!PdfWriter::toWinAnsi(PdfWriter::printable(text)).contains('?'));
    }

    // Names and secrets in any script read back in the marked form, with
    // the legend on the pages that use it (and only there).
    void paperVaultMarksWhatItCannotPrint()
    {
        const QList<ItemData> items{
            item(ItemType::website, QStringLiteral("Почта ✓"),
                 {{"username", QStringLiteral("δοκιμή")}, {"password", QStringLiteral("p@ss✓日本🔐e\u0301")}}),
        };
        const Printed printed(test::run(buildPaperVaultPdf(std::nullopt, items, std::nullopt, englishTexts())));
        const QString first = printed.text(1);
        // The cells wrap between markers, never inside one.
        for (const char *piece : {"[U+041F][U+043E][U+0447]", "[U+0442][U+0430] [U+2713]", "[U+03B4][U+03BF]",
                                  "p@ss[U+2713][U+65E5][U+672C]", "[U+1F510]e[U+0301]"})
            QVERIFY2(first.contains(QLatin1StringView(piece)), piece);
        QVERIFY(!first.contains(u'?'));
        QVERIFY(first.contains(QStringLiteral("a character these fonts cannot print")));
        // The recovery page prints nothing outside WinAnsi: no legend there.
        QVERIFY(!printed.text(2).contains(QStringLiteral("a character these fonts cannot print")));
        const Printed plain(test::run(buildPaperVaultPdf(std::nullopt, sampleVault(), std::nullopt, englishTexts())));
        QVERIFY(!plain.text().contains(QStringLiteral("a character these fonts cannot print")));
    }

    // A word cut for its line never splits a character nor a literal "[U+".
    void wrappingKeepsMarkersAndCharactersWhole()
    {
        PdfWriter pdf(QStringLiteral("t"), QDateTime::currentDateTime());
        const QString word = QStringLiteral("abcdefg[U+2713]hij🔐🔐🔐klm[U+1F510]");
        for (float width = 8; width <= 120; width += 3) {
            const QStringList lines = pdf.wrap(PdfFont::courier, 10, word, width);
            QCOMPARE(lines.join(QString()), word);
            for (const QString &line : lines) {
                QVERIFY2(!line.endsWith(u'[') && !line.endsWith(QStringLiteral("[U")), qPrintable(line));
                QVERIFY2(!line.startsWith(QStringLiteral("U+")) && !line.startsWith(u'+'), qPrintable(line));
                QVERIFY(!line.front().isLowSurrogate() && !line.back().isHighSurrogate());
            }
        }
    }

    void recoveryKitMarksAnAddressItCannotPrint()
    {
        const QString key = formatRecoveryKey(newRecoveryKey());
        const Printed printed(test::run(buildRecoveryKitPdf(QStringLiteral("пётр@example.org"), key, englishTexts())));
        const QString text = printed.text();
        QVERIFY2(text.contains(QStringLiteral("[U+043F][U+0451][U+0442][U+0440]@example.org")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("a character these fonts cannot print")));
        QCOMPARE(printed.qr(1), recoveryLink(QStringLiteral("пётр@example.org"), key)); // the code keeps it whole
    }

    void textOutsideWinAnsiPrintsAsQuestionMarks()
    {
        QCOMPARE(PdfWriter::toWinAnsi(QStringLiteral("é€…·")), QByteArray("\xe9\x80\x85\xb7"));
        QCOMPARE(PdfWriter::toWinAnsi(QStringLiteral("日本🔐")), QByteArray("???"));
    }
};

QTEST_GUILESS_MAIN(TestPaperPdf)
#include "tst_paper_pdf.moc"
