#include "l10n/fill_message.h"
#include "l10n/localization.h"
#include "l10n/texts.h"
#include "support/test_support.h"

#include "core/errors.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace tavlik;

namespace {

Json messageTable(const QString &name) {
    QFile file(QStringLiteral(TAVLIK_MESSAGES_DIR "/") + name + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(file.fileName()));
    return parseJson(file.readAll()).value();
}

QSet<QString> placeholdersOf(const QString &text) {
    static const QRegularExpression placeholder(QStringLiteral("\\{(\\w+)\\}"));
    QSet<QString> names;
    for (const auto &match : placeholder.globalMatch(text)) names.insert(match.captured(1));
    return names;
}

int keyIndex(const char *key) {
    const auto names = AppLocalizations::keyNames();
    for (int i = 0; i < int(names.size()); ++i)
        if (qstrcmp(names[i], key) == 0) return i;
    qFatal("no key %s", key);
}

} // namespace

class TestLocalization : public QObject {
    Q_OBJECT
private slots:
    void interfaceLanguage_data() {
        QTest::addColumn<QString>("override"); // "-" for none
        QTest::addColumn<QStringList>("system");
        QTest::addColumn<QString>("expected");
        QTest::newRow("override wins over the system") << "nl" << QStringList{"en-US", "it"} << "nl";
        QTest::newRow("override with a region") << "en-GB" << QStringList{"it"} << "en";
        QTest::newRow("unsupported override falls back to French") << "de" << QStringList{"it"} << "fr";
        QTest::newRow("first supported system language") << "-" << QStringList{"de-DE", "it-IT", "en"} << "it";
        QTest::newRow("underscore form") << "-" << QStringList{"es_ES"} << "es";
        QTest::newRow("nothing supported") << "-" << QStringList{"de"} << "fr";
        QTest::newRow("no system languages") << "-" << QStringList{} << "fr";
    }
    void interfaceLanguage() {
        QFETCH(QString, override);
        QFETCH(QStringList, system);
        QFETCH(QString, expected);
        const std::optional<QString> chosen =
            override == "-" ? std::nullopt : std::optional<QString>(override);
        const QString language = resolveInterfaceLanguage(chosen, system);
        QCOMPARE(language, expected);
        QCOMPARE(lookupAppLocalizations(language).localeName(), expected);
    }

    void overrideGivesEveryTextInThatLanguage() {
        const auto &nl = lookupAppLocalizations(resolveInterfaceLanguage(QStringLiteral("nl"), {"en"}));
        const Json table = messageTable(QStringLiteral("nl"));
        for (int i = 0; i < AppLocalizations::kKeyCount; ++i)
            QCOMPARE(nl.rawText(i), test::text(table.at(AppLocalizations::keyNames()[i])));
    }

    void unsupportedLookupIsAProgrammingError() {
        QVERIFY(test::thrown<InvalidArgument>([] { lookupAppLocalizations(u"de"); }));
        QVERIFY(test::thrown<InvalidArgument>([] { lookupAppLocalizations(u"en-US"); }));
    }

    // Each catalogue is built from its table, has every key of English and the
    // same parameters in each text.
    void everyLanguageHasEveryKeyAndTheSameParameters() {
        const Json english = messageTable(QStringLiteral("en"));
        QCOMPARE(int(english.size()), AppLocalizations::kKeyCount);
        for (const char *language : kSupportedLanguages) {
            const Json table = messageTable(QString::fromLatin1(language));
            const auto &l10n = lookupAppLocalizations(QString::fromLatin1(language));
            QCOMPARE(table.size(), english.size());
            for (int i = 0; i < AppLocalizations::kKeyCount; ++i) {
                const char *key = AppLocalizations::keyNames()[i];
                QVERIFY2(table.contains(key), key);
                const QString text = test::text(table.at(key));
                QVERIFY2(!text.trimmed().isEmpty(), key);
                QCOMPARE(l10n.rawText(i), text);
                QVERIFY2(placeholdersOf(text) == placeholdersOf(test::text(english.at(key))),
                         qPrintable(QStringLiteral("%1 in %2").arg(key, language)));
            }
        }
    }

    void parameterisedTexts_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("skipped1");
        QTest::addColumn<QString>("page2of5");
        QTest::addColumn<QString>("deleteBank");
        QTest::addColumn<QString>("summary");
        QTest::newRow("en") << "en" << "1 rows skipped (no secret)." << "Page 2 / 5" << "Delete \"Bank\"?"
                            << "a.csv: 3 items detected (Bitwarden).";
        QTest::newRow("fr") << "fr" << "1 lignes ignorées (aucun secret)." << "Page 2 / 5"
                            << "Supprimer « Bank » ?" << "a.csv : 3 éléments détectés (Bitwarden).";
    }
    void parameterisedTexts() {
        QFETCH(QString, language);
        const auto &l10n = lookupAppLocalizations(language);
        QTEST(l10n.importSkipped(1), "skipped1");
        QTEST(l10n.paperPage(2, 5), "page2of5");
        QTEST(l10n.deleteConfirmTitle(QStringLiteral("Bank")), "deleteBank");
        QTEST(l10n.importSummary(QStringLiteral("a.csv"), 3, QStringLiteral("Bitwarden")), "summary");
    }

    void parametersGoInTheirOwnPlaces() {
        const auto &en = lookupAppLocalizations(u"en");
        QCOMPARE(en.importDoneCount(2, 7), QStringLiteral("2 of 7 imported"));
        QCOMPARE(en.unlockSubtitle(QStringLiteral("a@b.c"), 12), QStringLiteral("a@b.c · 12 items"));
        QCOMPARE(en.copied(30), QStringLiteral("Copied. Clipboard will clear in 30 s."));
        // A value that looks like a placeholder is inserted as it is.
        QCOMPARE(en.importSummary(QStringLiteral("{count}.csv"), 4, QStringLiteral("{file}")),
                 QStringLiteral("{count}.csv: 4 items detected ({file})."));
        QCOMPARE(en.delete_(), QStringLiteral("Delete"));
    }

    void fillMessageLeavesUnknownAndUnclosedBraces() {
        QCOMPARE(fillMessage(QStringLiteral("{a} {b} {a"), {{u"a", QStringLiteral("1")}}),
                 QStringLiteral("1 {b} {a"));
        QCOMPARE(fillMessage(QStringLiteral("no braces"), {}), QStringLiteral("no braces"));
    }

    void sharedTexts_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("sameAs");
        QTest::newRow("importTitle") << "importTitle" << "settingsImport";
        QTest::newRow("tabSettings") << "tabSettings" << "settingsTitle";
        QTest::newRow("emailLabel") << "emailLabel" << "fieldEmail";
        QTest::newRow("masterPasswordLabel") << "masterPasswordLabel" << "createMasterLabel";
        QTest::newRow("masterPasswordHint") << "masterPasswordHint" << "createMasterLabel";
        QTest::newRow("newMasterPasswordLabel") << "newMasterPasswordLabel" << "recoverNewPassword";
        QTest::newRow("fieldPassword") << "fieldPassword" << "generatorPassword";
        QTest::newRow("generatorTitle") << "generatorTitle" << "tabGenerator";
    }
    void sharedTexts() {
        QFETCH(QString, key);
        QFETCH(QString, sameAs);
        for (const char *language : kSupportedLanguages) {
            const auto &l10n = lookupAppLocalizations(QString::fromLatin1(language));
            QVERIFY2(l10n.rawText(keyIndex(qPrintable(key))) == l10n.rawText(keyIndex(qPrintable(sameAs))),
                     language);
        }
    }

    void paperTextsComeFromTheCatalogue() {
        const auto &fr = lookupAppLocalizations(u"fr");
        const PaperTexts texts = paperTexts(fr);
        QCOMPARE(texts.title, QStringLiteral("Coffre papier (PDF)"));
        QCOMPARE(texts.columns, (QStringList{"Nom", "Identifiant", "Secret", "Détail"}));
        QCOMPARE(texts.typeLabels[int(ItemType::emailAccount)], QStringLiteral("Messagerie"));
        QCOMPARE(texts.kitTitle, fr.recoveryKitTitle());
        QCOMPARE(texts.pageLabel(3, 4), QStringLiteral("Page 3 / 4"));
    }

    void qtStandardControlsFollowTheLanguage() {
        QtStandardTranslations translations;
        QVERIFY(translations.apply(QStringLiteral("fr")));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annuler"));
        QVERIFY(translations.apply(QStringLiteral("it")));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annulla"));
        QVERIFY(!translations.apply(QStringLiteral("xx")));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    }
};

QTEST_GUILESS_MAIN(TestLocalization)
#include "tst_localization.moc"
