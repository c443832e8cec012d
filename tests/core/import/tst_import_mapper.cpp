#include "core/import/import_mapper.h"
#include "support/test_support.h"

using namespace tavlik;

namespace {

ImportResult mapCsv(const QString &text) { return mapRows(parseCsv(text)); }

} // namespace

Q_DECLARE_METATYPE(ImportFormat)
Q_DECLARE_METATYPE(ItemType)

class TestImportMapper : public QObject {
    Q_OBJECT
private slots:
    void formats_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<ImportFormat>("format");
        QTest::newRow("bitwarden")
            << "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp"
            << ImportFormat::bitwarden;
        QTest::newRow("bitwarden spelled Login_URI") << "Name,Login_URI,Login_Password" << ImportFormat::bitwarden;
        QTest::newRow("tavlik") << "tavlik_type,name" << ImportFormat::tavlik;
        QTest::newRow("apple") << "Title,URL,Username,Password,Notes,OTPAuth" << ImportFormat::applePasswords;
        QTest::newRow("1password") << "Title,Url,Username,Password,OTPAuth-less,Notes" << ImportFormat::onePassword;
        QTest::newRow("chrome four") << "name,url,username,password" << ImportFormat::chrome;
        QTest::newRow("chrome with note") << "name,url,username,password,note" << ImportFormat::chrome;
        QTest::newRow("five unknown") << "name,url,username,password,extra column" << ImportFormat::generic;
        QTest::newRow("lastpass") << "url,username,password,totp,extra,name,grouping,fav" << ImportFormat::lastpass;
        QTest::newRow("keepass web site") << "Group,Title,Username,Password,Web Site,Comments" << ImportFormat::keepass;
        QTest::newRow("keepass account") << "Account,Login Name,Password,Web Site,Comments" << ImportFormat::keepass;
        QTest::newRow("dashlane") << "title,note,category" << ImportFormat::dashlane;
        QTest::newRow("generic") << "foo,bar" << ImportFormat::generic;
    }
    void formats()
    {
        QFETCH(QString, header);
        QFETCH(ImportFormat, format);
        QCOMPARE(detectFormat(header.split(u',')), format);
    }

    void formatLabels()
    {
        QCOMPARE(importFormatLabel(ImportFormat::chrome), QStringLiteral("Chrome / Edge"));
        QCOMPARE(importFormatLabel(ImportFormat::generic), QStringLiteral("CSV"));
        QCOMPARE(importFormatLabel(ImportFormat::tavlik), QStringLiteral("Tavlik (.tvk)"));
    }

    void columnMatching()
    {
        // A whole Bitwarden header: "name" is taken exactly, so the login_*
        // headers land on url, username, password and totp by affix.
        const ColumnMap bitwarden = _mapColumns(
            QStringLiteral(
                "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp")
                .split(u','));
        QCOMPARE(bitwarden[size_t(ImportColumn::name)], 3);
        QCOMPARE(bitwarden[size_t(ImportColumn::url)], 7);
        QCOMPARE(bitwarden[size_t(ImportColumn::username)], 8);
        QCOMPARE(bitwarden[size_t(ImportColumn::password)], 9);
        QCOMPARE(bitwarden[size_t(ImportColumn::totp)], 10);
        // Without a "name" column, "login username" ends with "name" and goes there.
        QCOMPARE(_mapColumns({"login_uri", "login_username"})[size_t(ImportColumn::name)], 1);
        // The affix pass follows table order: "login password" alone goes to username.
        QCOMPARE(_mapColumns({"login password"})[size_t(ImportColumn::username)], 0);
        QCOMPARE(_mapColumns({"one time password"})[size_t(ImportColumn::password)], 0);
        const ColumnMap french = _mapColumns({"Titre", "Identifiant", "Mot de passe", "Hôte"});
        QCOMPARE(french[size_t(ImportColumn::name)], 0);
        QCOMPARE(french[size_t(ImportColumn::username)], 1);
        QCOMPARE(french[size_t(ImportColumn::password)], 2);
        QCOMPARE(french[size_t(ImportColumn::host)], 3);
        QCOMPARE(_norm(QStringLiteral("  E-mail__Address ")), QStringLiteral("e mail address"));
    }

    void rowsBecomeItems_data()
    {
        QTest::addColumn<QString>("csv");
        QTest::addColumn<ItemType>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fields");
        QTest::newRow("website") << "name,url,username,password\nForge,https://forge.example/login,ada,pw"
                                 << ItemType::website << "Forge"
                                 << "url=https://forge.example/login|username=ada|password=pw";
        QTest::newRow("name from host") << "url,username,password\nhttps://Mail.Example.org/x,ada,pw"
                                        << ItemType::website << "mail.example.org"
                                        << "url=https://Mail.Example.org/x|username=ada|password=pw";
        QTest::newRow("port 22") << "url,port,username,password\nbastion.example:2222,22,root,pw" << ItemType::sshServer
                                 << "bastion.example"
                                 << "host=bastion.example|port=22|username=root|password=pw";
        QTest::newRow("ssh url with port")
            << "url,password\nssh://gw.example:2200,pw" << ItemType::sshServer << "gw.example"
            << "host=gw.example|port=2200|password=pw";
        QTest::newRow("note") << "name,url,password,notes\nWifi,,,door code 1234" << ItemType::secureNote << "Wifi"
                              << "body=door code 1234";
        QTest::newRow("mail server type") << "name,type,password\nX,Mail server,pw" << ItemType::sshServer << "X"
                                          << "password=pw";
        QTest::newRow("mail provider") << "url,username,password\nhttps://mail.proton.me,ada@proton.me,pw"
                                       << ItemType::emailAccount << "mail.proton.me"
                                       << "email=ada@proton.me|password=pw";
        QTest::newRow("email without url")
            << "email,password\nada@example.org,pw" << ItemType::emailAccount << "ada@example.org"
            << "email=ada@example.org|password=pw";
        QTest::newRow("api token") << "service,token\nStripe,sk_live_1" << ItemType::apiToken << "Stripe"
                                   << "service=Stripe|token=sk_live_1";
        QTest::newRow("wallet") << "name,seed phrase,network\nCold,word1 word2,BTC" << ItemType::cryptoWallet << "Cold"
                                << "network=BTC|seed_phrase=word1 word2";
        QTest::newRow("ssh key") << "name,private key\nDeploy,-----BEGIN OPENSSH PRIVATE KEY-----" << ItemType::sshKey
                                 << "Deploy"
                                 << "private_key=-----BEGIN OPENSSH PRIVATE KEY-----";
        QTest::newRow("otpauth secret")
            << "url,username,password,totp\nsite.example,u,p,otpauth://totp/x?secret=JBSWY3DP&issuer=X"
            << ItemType::website << "site.example"
            << "url=site.example|username=u|password=p|totp=JBSWY3DP";
        QTest::newRow("grouped totp") << "url,password,totp\nsite.example,p,JBSW Y3DP" << ItemType::website
                                      << "site.example"
                                      << "url=site.example|password=p|totp=JBSWY3DP";
        QTest::newRow("notes and folder") << "name,password,notes,folder\nX,p,n,Work" << ItemType::website << "X"
                                          << "password=p|notes=n|folder=Work";
        QTest::newRow("note with password")
            << "name,password,notes,type\nX,p,n,secure note" << ItemType::secureNote << "X"
            << "body=n\npassword: p";
    }
    void rowsBecomeItems()
    {
        QFETCH(QString, csv);
        QFETCH(ItemType, type);
        QFETCH(QString, name);
        QFETCH(QString, fields);
        const ImportResult result = mapCsv(csv);
        QCOMPARE(result.candidates.size(), 1);
        const ImportCandidate &candidate = result.candidates.first();
        QCOMPARE(candidate.id, QStringLiteral("row-1"));
        QCOMPARE(candidate.type, type);
        QCOMPARE(candidate.data.type, type);
        QCOMPARE(candidate.data.name, name);
        QCOMPARE(test::fieldsText(candidate.data), fields);
        QVERIFY(!candidate.data.favorite && !candidate.data.createdAt);
    }

    void realExports_data()
    {
        QTest::addColumn<QString>("csv");
        QTest::addColumn<ImportFormat>("format");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fields");
        QTest::newRow("Bitwarden")
            << "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n"
               "Work,1,login,Forge,,,0,https://forge.example,ada,pw,JBSWY3DP\n"
            << ImportFormat::bitwarden << "Forge"
            << "url=https://forge.example|username=ada|password=pw|totp=JBSWY3DP|folder=Work";
        QTest::newRow("Chrome") << "name,url,username,password,note\nforge.example,https://forge.example/,ada,pw,\n"
                                << ImportFormat::chrome << "forge.example"
                                << "url=https://forge.example/|username=ada|password=pw";
        QTest::newRow("KeePass") << "\"Account\",\"Login Name\",\"Password\",\"Web "
                                    "Site\",\"Comments\"\n\"Forge\",\"ada\",\"pw\",\"https://forge.example\",\"c\"\n"
                                 << ImportFormat::keepass << "Forge"
                                 << "url=https://forge.example|username=ada|password=pw|notes=c";
        QTest::newRow("LastPass")
            << "url,username,password,totp,extra,name,grouping,fav\nhttps://forge.example,ada,pw,,memo,Forge,Dev,0\n"
            << ImportFormat::lastpass << "Forge"
            << "url=https://forge.example|username=ada|password=pw|notes=memo|folder=Dev";
        QTest::newRow("French semicolons") << "Titre;Identifiant;Mot de passe;Site\nBanque;ada;pw;banque.example\n"
                                           << ImportFormat::generic << "Banque"
                                           << "url=banque.example|username=ada|password=pw";
    }
    void realExports()
    {
        QFETCH(QString, csv);
        QFETCH(ImportFormat, format);
        QFETCH(QString, name);
        QFETCH(QString, fields);
        const ImportResult result = mapCsv(csv);
        QCOMPARE(result.format, format);
        QCOMPARE(result.candidates.size(), 1);
        QCOMPARE(result.candidates.first().data.name, name);
        QCOMPARE(test::fieldsText(result.candidates.first().data), fields);
    }

    void rowsWithoutSecretsAreSkipped()
    {
        const ImportResult result = mapCsv("name,url,username,password\nA,a.example,ada,\nB,b.example,bob,pw\n");
        QCOMPARE(result.format, ImportFormat::chrome);
        QCOMPARE(result.skipped, 1);
        QCOMPARE(result.candidates.size(), 1);
        QCOMPARE(result.candidates.first().id, QStringLiteral("row-2"));
        QCOMPARE(mapRows({}).candidates.size(), 0);
        QCOMPARE(mapRows({{"name", "password"}}).skipped, 0);
    }

    void byTypeKeepsFirstAppearanceOrder()
    {
        const ImportResult result =
            mapCsv("name,url,password,notes,token\nA,a.example,p,,\nN,,,text,\nB,b.example,p,,\nT,,,,tok\n");
        const auto groups = result.byType();
        QCOMPARE(groups.size(), 3);
        QCOMPARE(groups[0].first, ItemType::website);
        QCOMPARE(groups[0].second.size(), 2);
        QCOMPARE(groups[1].first, ItemType::secureNote);
        QCOMPARE(groups[2].first, ItemType::apiToken);
    }

    void retypeMovesForeignFieldsToNotes()
    {
        ImportCandidate candidate =
            mapCsv("name,url,username,password,notes,folder\nX,x.example,ada,pw,remember,Work").candidates.first();
        candidate.retype(ItemType::sshKey);
        QCOMPARE(candidate.data.type, ItemType::sshKey);
        QCOMPARE(candidate.type, ItemType::website);
        QCOMPARE(test::fieldsText(candidate.data),
                 QStringLiteral("notes=url: x.example\nusername: ada\npassword: pw\nnotes: remember\nfolder: Work"));
        candidate.retype(ItemType::website);
        QVERIFY(!candidate.data.fields.contains(QStringLiteral("password")));
        candidate.retype(ItemType::secureNote);
        QVERIFY(candidate.data.fields.find(QStringLiteral("body"))
                    ->startsWith(QStringLiteral("notes: notes: url: x.example")));
    }

    void helpers()
    {
        QVERIFY(_looksLikeMailProvider(QStringLiteral("https://webmail.example")));
        QVERIFY(!_looksLikeMailProvider(QStringLiteral("https://GMAIL.com")));
        QCOMPARE(_totpSecret(QStringLiteral("otpauth://totp/x")), QString());
        QCOMPARE(_hostFromUrl(QStringLiteral("Example.COM/path")), QStringLiteral("example.com"));
        QCOMPARE(_hostFromUrl(QString()), QString());
        RowCells cells;
        QCOMPARE(_nameFrom(cells), QStringLiteral("Import"));
        cells[size_t(ImportColumn::username)] = QStringLiteral("ada");
        QCOMPARE(_nameFrom(cells), QStringLiteral("ada"));
    }
};

QTEST_GUILESS_MAIN(TestImportMapper)
#include "tst_import_mapper.moc"
