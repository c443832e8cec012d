/*
 * Checks the localization layer against its JSON message tables. Each per-language table is read
 * from TAVLIK_MESSAGES_DIR and compared, key by key and in both plural forms, with the catalogue
 * that lookupAppLocalizations returns. The tests also check that every language has English's keys
 * and placeholders, that count keys choose singular or plural per language, and that parameters
 * fill in correctly. Interface-language resolution, Qt's own standard translations and the mapping
 * of failures and account codes to texts are covered as well. The helpers in the anonymous
 * namespace load tables, pull out placeholder names, pick a form's text and turn a key name into
 * the index that rawText takes; each slot loads its own tables and shares no state with the
 * others.
 */
#include "core/json.h"
#include "l10n/error_texts.h"
#include "l10n/fill_message.h"
#include "l10n/localization.h"
#include "l10n/texts.h"
#include "support/test_support.h"

#include "core/crypto/key_derivation.h"
#include "core/crypto/recovery_key.h"
#include "core/crypto/seal.h"
#include "core/errors.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <array>

using namespace tavlik;

namespace {

// Loads the table `<name>.json`, such as "nl" or "parameters". A missing file stops the whole test
// run through qFatal, not just the current slot.
Json messageTable(const QString &name)
{
    // TAVLIK_MESSAGES_DIR is pasted next to the "/" literal, so it must expand to a quoted path;
    // messageTable("nl") opens `<dir>/nl.json`.
    QFile file(QStringLiteral(TAVLIK_MESSAGES_DIR "/") + name + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file.fileName()));
    return parseJson(file.readAll()).value();
}

// Returns the placeholder names as a set, so order and repeats do not count: "{a} and {a} {b}"
// gives {a, b}. \w matches only word characters, so "{a b}" and "{}" are not placeholders.
QSet<QString> placeholdersOf(const QString &text)
{
    static const QRegularExpression placeholder(QStringLiteral("\\{(\\w+)\\}"));
    QSet<QString> names;
    for (const auto &match : placeholder.globalMatch(text))
        names.insert(match.captured(1));
    return names;
}

// The text of a table entry in `form`: a key without a count has one text.
QString formText(const Json &entry, PluralForm form)
{
    // A plain string serves both forms. An object is keyed "one"/"other", and every form except
    // one reads "other".
    if (!entry.is_object())
        return test::text(entry);
    return test::text(entry.at(form == PluralForm::one ? "one" : "other"));
}

// The two forms that every per-form loop walks. A key without a count gives the same text for both
// through formText.
constexpr std::array kForms{PluralForm::one, PluralForm::other};

// Whether one of the key's parameters is the count that chooses the form.
bool hasCount(const Json &parameters, const std::string &key)
{
    // The parameters table maps each key to an object of parameter name → kind. A key missing from
    // it has no parameters, so it has no count.
    if (!parameters.contains(key))
        return false;
    // One parameter of kind "count" is enough: unlockSubtitle has an owner and a count, and it is
    // a count key.
    for (const auto &[name, kind] : parameters.at(key).items())
        if (kind == "count")
            return true;
    return false;
}

// A count key's text for the number n, through its accessor.
QString countText(const AppLocalizations &l10n, const QString &key, int n)
{
    // Each count key has its own accessor with its own argument list, so the key is dispatched by
    // name. The owner is fixed to "Tavlik" and the importDoneCount total to 3, which is what the
    // expected strings in countsChooseTheirForm_data assume. Adding a count key to those rows
    // needs a branch here, or the run aborts.
    if (key == u"unlockSubtitle")
        return l10n.unlockSubtitle(QStringLiteral("Tavlik"), n);
    if (key == u"importSkipped")
        return l10n.importSkipped(n);
    if (key == u"importDoneCount")
        return l10n.importDoneCount(n, 3);
    if (key == u"entropyBits")
        return l10n.entropyBits(n);
    qFatal("no accessor for %s", qPrintable(key));
}

// Linear search of keyNames(); the position found is the index that rawText takes. An unknown name
// aborts the run instead of returning a sentinel.
int keyIndex(const char *key)
{
    const auto names = AppLocalizations::keyNames();
    for (int i = 0; i < int(names.size()); ++i)
        if (qstrcmp(names[i], key) == 0)
            return i;
    qFatal("no key %s", key);
}

} // namespace

class TestLocalization : public QObject {
    Q_OBJECT
private slots:
    void interfaceLanguage_data()
    {
        QTest::addColumn<QString>("override"); // "-" for none
        QTest::addColumn<QStringList>("system");
        QTest::addColumn<QString>("expected");
        QTest::newRow("override wins over the system") << "nl" << QStringList{"en-US", "it"} << "nl";
        // The region is dropped from an override: "en-GB" resolves to "en".
        QTest::newRow("override with a region") << "en-GB" << QStringList{"it"} << "en";
        // An unsupported override goes straight to French and does not fall through to the system
        // list: "de" with system "it" gives "fr", not "it".
        QTest::newRow("unsupported override falls back to French") << "de" << QStringList{"it"} << "fr";
        QTest::newRow("first supported system language") << "-" << QStringList{"de-DE", "it-IT", "en"} << "it";
        QTest::newRow("underscore form") << "-" << QStringList{"es_ES"} << "es";
        QTest::newRow("nothing supported") << "-" << QStringList{"de"} << "fr";
        QTest::newRow("no system languages") << "-" << QStringList{} << "fr";
    }
    void interfaceLanguage()
    {
        QFETCH(QString, override);
        QFETCH(QStringList, system);
        QFETCH(QString, expected);
        // "-" becomes nullopt, so the system list alone decides.
        const std::optional<QString> chosen = override == "-" ? std::nullopt : std::optional<QString>(override);
        const QString language = resolveInterfaceLanguage(chosen, system);
        QCOMPARE(language, expected);
        // The resolved code must also be one that lookup accepts, with a matching localeName.
        QCOMPARE(lookupAppLocalizations(language).localeName(), expected);
    }

    void overrideGivesEveryTextInThatLanguage()
    {
        // The "nl" override beats the system's "en", so every nl text must come out exactly as
        // nl.json has it.
        const auto &nl = lookupAppLocalizations(resolveInterfaceLanguage(QStringLiteral("nl"), {"en"}));
        const Json table = messageTable(QStringLiteral("nl"));
        for (int i = 0; i < AppLocalizations::kKeyCount; ++i)
            for (const PluralForm form : kForms)
                QCOMPARE(nl.rawText(i, form), formText(table.at(AppLocalizations::keyNames()[i]), form));
    }

    void unsupportedLookupIsAProgrammingError()
    {
        // Lookup takes only exact supported codes. "en-US" is rejected here even though
        // resolveInterfaceLanguage maps it to "en", so callers must resolve before they look up.
        QVERIFY(test::thrown<InvalidArgument>([] { lookupAppLocalizations(u"de"); }));
        QVERIFY(test::thrown<InvalidArgument>([] { lookupAppLocalizations(u"en-US"); }));
    }

    // Each catalogue is built from its table, has every key of English and the
    // same parameters in each text.
    void everyLanguageHasEveryKeyAndTheSameParameters()
    {
        const Json english = messageTable(QStringLiteral("en"));
        // English has exactly one table entry per catalogue key.
        QCOMPARE(int(english.size()), AppLocalizations::kKeyCount);
        for (const char *language : kSupportedLanguages) {
            const Json table = messageTable(QString::fromLatin1(language));
            const auto &l10n = lookupAppLocalizations(QString::fromLatin1(language));
            // Together with the contains check below, the equal size rules out extra keys, because
            // JSON object keys are unique.
            QCOMPARE(table.size(), english.size());
            for (int i = 0; i < AppLocalizations::kKeyCount; ++i) {
                const char *key = AppLocalizations::keyNames()[i];
                QVERIFY2(table.contains(key), key);
                for (const PluralForm form : kForms) {
                    const QString text = formText(table.at(key), form);
                    // An empty or whitespace-only text fails for that key.
                    QVERIFY2(!text.trimmed().isEmpty(), key);
                    QCOMPARE(l10n.rawText(i, form), text);
                    // Both forms are compared with English's "other" text. A singular must
                    // therefore name the same parameters as English's plural: French "{count}
                    // ligne" still carries {count}.
                    QVERIFY2(placeholdersOf(text) == placeholdersOf(formText(english.at(key), PluralForm::other)),
                             qPrintable(QStringLiteral("%1 in %2").arg(key, language)));
                }
            }
        }
    }

    void parameterisedTexts_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("skipped1");
        QTest::addColumn<QString>("page2of5");
        QTest::addColumn<QString>("deleteBank");
        QTest::addColumn<QString>("summary");
        QTest::newRow("en") << "en"
                            << "1 row skipped (no secret)."
                            << "Page 2 / 5"
                            << "Delete \"Bank\"?"
                            << "a.csv: 3 items detected (Bitwarden).";
        QTest::newRow("fr") << "fr"
                            << "1 ligne ignorée (aucun secret)."
                            << "Page 2 / 5"
                            << "Supprimer « Bank » ?"
                            << "a.csv : 3 éléments détectés (Bitwarden).";
    }
    void parameterisedTexts()
    {
        QFETCH(QString, language);
        const auto &l10n = lookupAppLocalizations(language);
        // With 1 the "one" form is chosen: "1 row skipped" in English and "1 ligne ignorée" in
        // French.
        QTEST(l10n.importSkipped(1), "skipped1");
        QTEST(l10n.paperPage(2, 5), "page2of5");
        QTEST(l10n.deleteConfirmTitle(QStringLiteral("Bank")), "deleteBank");
        QTEST(l10n.importSummary(QStringLiteral("a.csv"), 3, QStringLiteral("Bitwarden")), "summary");
    }

    void parametersGoInTheirOwnPlaces()
    {
        const auto &en = lookupAppLocalizations(u"en");
        // Two numbers in one text: 2 fills {done} and 7 fills {total}, and 2 selects the plural
        // form.
        QCOMPARE(en.importDoneCount(2, 7), QStringLiteral("2 of 7 imported"));
        QCOMPARE(en.unlockSubtitle(QStringLiteral("a@b.c"), 12), QStringLiteral("a@b.c · 12 items"));
        QCOMPARE(en.copied(30), QStringLiteral("Copied. Clipboard will clear in 30 s."));
        // A value that looks like a placeholder is inserted as it is.
        QCOMPARE(en.importSummary(QStringLiteral("{count}.csv"), 4, QStringLiteral("{file}")),
                 QStringLiteral("{count}.csv: 4 items detected ({file})."));
        QCOMPARE(en.delete_(), QStringLiteral("Delete"));
    }

    // French gives 0 and 1 the singular; the other languages only 1. For
    // importDoneCount the number done decides ("1 sur 3 importé").
    void countsChooseTheirForm_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("expected");
        // Adds one row per text, with the text's index as the number: texts[0] is expected for 0,
        // texts[1] for 1 and texts[2] for 2. Row names read like "fr importSkipped 1".
        const auto rows = [](const char *language, const char *key, const QStringList &texts) {
            for (int n = 0; n < int(texts.size()); ++n)
                QTest::addRow("%s %s %d", language, key, n) << language << key << n << texts[n];
        };
        rows("en", "unlockSubtitle", {"Tavlik · 0 items", "Tavlik · 1 item", "Tavlik · 2 items"});
        rows("fr", "unlockSubtitle", {"Tavlik · 0 élément", "Tavlik · 1 élément", "Tavlik · 2 éléments"});
        rows("nl", "unlockSubtitle", {"Tavlik · 0 items", "Tavlik · 1 item", "Tavlik · 2 items"});
        rows("es", "unlockSubtitle", {"Tavlik · 0 elementos", "Tavlik · 1 elemento", "Tavlik · 2 elementos"});
        rows("it", "unlockSubtitle", {"Tavlik · 0 elementi", "Tavlik · 1 elemento", "Tavlik · 2 elementi"});
        rows("en", "importSkipped",
             {"0 rows skipped (no secret).", "1 row skipped (no secret).", "2 rows skipped (no secret)."});
        rows("fr", "importSkipped",
             {"0 ligne ignorée (aucun secret).", "1 ligne ignorée (aucun secret).",
              "2 lignes ignorées (aucun secret)."});
        rows("nl", "importSkipped",
             {"0 rijen overgeslagen (geen geheim).", "1 rij overgeslagen (geen geheim).",
              "2 rijen overgeslagen (geen geheim)."});
        rows("es", "importSkipped",
             {"0 filas omitidas (sin secreto).", "1 fila omitida (sin secreto).", "2 filas omitidas (sin secreto)."});
        rows("it", "importSkipped",
             {"0 righe ignorate (nessun segreto).", "1 riga ignorata (nessun segreto).",
              "2 righe ignorate (nessun segreto)."});
        rows("en", "importDoneCount", {"0 of 3 imported", "1 of 3 imported", "2 of 3 imported"});
        // French takes the singular for 0 and 1; with 2 it switches to "importés". The total of 3
        // plays no part in the choice.
        rows("fr", "importDoneCount", {"0 sur 3 importé", "1 sur 3 importé", "2 sur 3 importés"});
        rows("nl", "importDoneCount", {"0 van 3 geïmporteerd", "1 van 3 geïmporteerd", "2 van 3 geïmporteerd"});
        // Spanish takes the singular only for 1, so 0 reads "importados".
        rows("es", "importDoneCount", {"0 de 3 importados", "1 de 3 importado", "2 de 3 importados"});
        rows("it", "importDoneCount", {"0 di 3 importati", "1 di 3 importato", "2 di 3 importati"});
        rows("en", "entropyBits", {"≈ 0 bits of entropy", "≈ 1 bit of entropy", "≈ 2 bits of entropy"});
        rows("fr", "entropyBits", {"≈ 0 bit d'entropie", "≈ 1 bit d'entropie", "≈ 2 bits d'entropie"});
        rows("nl", "entropyBits", {"≈ 0 bits entropie", "≈ 1 bit entropie", "≈ 2 bits entropie"});
        rows("es", "entropyBits", {"≈ 0 bits de entropía", "≈ 1 bit de entropía", "≈ 2 bits de entropía"});
        rows("it", "entropyBits", {"≈ 0 bit di entropia", "≈ 1 bit di entropia", "≈ 2 bit di entropia"});
    }
    void countsChooseTheirForm()
    {
        QFETCH(QString, language);
        QFETCH(QString, key);
        QFETCH(int, number);
        // The number both fills the text and chooses its form inside the accessor.
        QTEST(countText(lookupAppLocalizations(language), key, number), "expected");
    }

    // A key whose parameters include a count has both forms in every language;
    // every other key has a single text.
    void countKeysHaveBothFormsEverywhere()
    {
        const Json parameters = messageTable(QStringLiteral("parameters"));
        for (const char *language : kSupportedLanguages) {
            const Json table = messageTable(QString::fromLatin1(language));
            // Walks every key of every supported language's table, not only the catalogue's keys.
            for (const auto &[key, entry] : table.items()) {
                const QString where = QStringLiteral("%1 in %2").arg(QString::fromStdString(key), language);
                // Keys without a count must be plain strings. An object here would mean forms that
                // no accessor chooses.
                if (!hasCount(parameters, key)) {
                    QVERIFY2(entry.is_string(), qPrintable(where));
                    continue;
                }
                // A count key's object must have exactly two members, "one" and "other", and
                // neither may be blank.
                QVERIFY2(entry.is_object() && entry.size() == 2, qPrintable(where));
                for (const char *form : {"one", "other"})
                    QVERIFY2(entry.contains(form) && !test::text(entry.at(form)).trimmed().isEmpty(),
                             qPrintable(where));
            }
        }
    }

    // The count keys' English and French texts for several things, as they
    // were before the singular forms came: they must not change.
    void otherFormKeepsTheReferenceText_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("french");
        const auto row = [](const char *key, const char *english, const char *french) {
            QTest::newRow(key) << key << english << french;
        };
        row("breachCompromised",
            "Compromised password: seen {count} times in breaches. Change it on the account concerned.",
            "Mot de passe compromis : vu {count} fois dans des fuites. Changez-le sur le compte concerné.");
        row("copied", "Copied. Clipboard will clear in {seconds} s.",
            "Copié. Le presse-papiers sera vidé dans {seconds} s.");
        row("entropyBits", "≈ {bits} bits of entropy", "≈ {bits} bits d'entropie");
        row("importDoneCount", "{done} of {total} imported", "{done} sur {total} importés");
        row("importSelectedAction", "Import selection ({count})", "Importer la sélection ({count})");
        row("importSelectedCount", "{count} selected", "{count} sélectionnés");
        row("importSkipped", "{count} rows skipped (no secret).", "{count} lignes ignorées (aucun secret).");
        row("importSummary", "{file}: {count} items detected ({source}).",
            "{file} : {count} éléments détectés ({source}).");
        row("seedWordCount", "{count} words", "{count} mots");
        row("settingsAutoLockValue", "{minutes} min", "{minutes} min");
        row("settingsClipboardValue", "{seconds} s", "{seconds} s");
        row("unlockAutoLockNote", "Auto-lock after {minutes} min of inactivity",
            "Verrouillage auto. après {minutes} min d'inactivité");
        row("unlockRetryIn", "Incorrect master password. Next attempt in {seconds} s.",
            "Mot de passe maître incorrect. Nouvel essai possible dans {seconds} s.");
        row("unlockSubtitle", "{owner} · {count} items", "{owner} · {count} éléments");
    }
    void otherFormKeepsTheReferenceText()
    {
        QFETCH(QString, key);
        // The test aborts if a row names a key that the catalogue lacks.
        const int index = keyIndex(qPrintable(key));
        QTEST(lookupAppLocalizations(u"en").rawText(index, PluralForm::other), "english");
        QTEST(lookupAppLocalizations(u"fr").rawText(index, PluralForm::other), "french");
        // Also checks that every row's key really is a count key according to the parameters
        // table.
        QVERIFY(hasCount(messageTable(QStringLiteral("parameters")), key.toStdString()));
    }

    void fillMessageLeavesUnknownAndUnclosedBraces()
    {
        // Only closed, known names are filled: both "{a}" would be replaced, "{b}" stays because
        // it has no value, and the trailing "{a" stays because it has no closing brace.
        QCOMPARE(fillMessage(QStringLiteral("{a} {b} {a"), {{u"a", QStringLiteral("1")}}), QStringLiteral("1 {b} {a"));
        // With no values and no braces, the text is returned unchanged.
        QCOMPARE(fillMessage(QStringLiteral("no braces"), {}), QStringLiteral("no braces"));
    }

    void sharedTexts_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("sameAs");
        QTest::newRow("importTitle") << "importTitle"
                                     << "settingsImport";
        QTest::newRow("tabSettings") << "tabSettings"
                                     << "settingsTitle";
        QTest::newRow("emailLabel") << "emailLabel"
                                    << "fieldEmail";
        QTest::newRow("masterPasswordLabel") << "masterPasswordLabel"
                                             << "createMasterLabel";
        QTest::newRow("masterPasswordHint") << "masterPasswordHint"
                                            << "createMasterLabel";
        QTest::newRow("newMasterPasswordLabel") << "newMasterPasswordLabel"
                                                << "recoverNewPassword";
        QTest::newRow("fieldPassword") << "fieldPassword"
                                       << "generatorPassword";
        QTest::newRow("generatorTitle") << "generatorTitle"
                                        << "tabGenerator";
    }
    void sharedTexts()
    {
        QFETCH(QString, key);
        QFETCH(QString, sameAs);
        for (const char *language : kSupportedLanguages) {
            const auto &l10n = lookupAppLocalizations(QString::fromLatin1(language));
            // Checked in every supported language, so a translation that differs for one pair
            // fails with that language's code as the message.
            QVERIFY2(l10n.rawText(keyIndex(qPrintable(key))) == l10n.rawText(keyIndex(qPrintable(sameAs))), language);
        }
    }

    void paperTextsComeFromTheCatalogue()
    {
        const auto &fr = lookupAppLocalizations(u"fr");
        const PaperTexts texts = paperTexts(fr);
        // The paper vault's title, column headers and type labels come from the French catalogue
        // and not from fixed strings.
        QCOMPARE(texts.title, QStringLiteral("Coffre papier (PDF)"));
        QCOMPARE(texts.columns, (QStringList{"Nom", "Identifiant", "Secret", "Détail"}));
        QCOMPARE(texts.typeLabels[int(ItemType::emailAccount)], QStringLiteral("Messagerie"));
        QCOMPARE(texts.kitTitle, fr.recoveryKitTitle());
        // pageLabel fills the current page and the total into the same pattern as paperPage: "Page
        // 3 / 4".
        QCOMPARE(texts.pageLabel(3, 4), QStringLiteral("Page 3 / 4"));
    }

    void qtStandardControlsFollowTheLanguage()
    {
        // The order matters. Applying "it" after "fr" replaces the French strings, and a failed
        // apply of "xx" returns false and leaves Qt's source text "Cancel".
        QtStandardTranslations translations;
        QVERIFY(translations.apply(QStringLiteral("fr")));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annuler"));
        QVERIFY(translations.apply(QStringLiteral("it")));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annulla"));
        QVERIFY(!translations.apply(QStringLiteral("xx")));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    }

    // One mapping of failures to texts, for the screens and the CLI.
    void errorsReadAsTheirTexts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no vault") << int(StateCode::noVault) << "There is no vault yet.";
        QTest::newRow("locked") << int(StateCode::locked) << "Unlock the vault first.";
        QTest::newRow("read only")
            << int(StateCode::readOnly)
            << "Another program is changing this vault. Tavlik shows it read-only until it is done.";
        QTest::newRow("throttled") << int(StateCode::throttled) << "Too many wrong passwords. Try again later.";
        QTest::newRow("kit wrong") << int(StateCode::recoveryKeyWrong) << "This kit does not open this vault.";
        QTest::newRow("no kit") << int(StateCode::noRecovery) << "No recovery kit is linked to this vault.";
        // kitStale and accountUnavailable have no text of their own and read as the generic
        // message.
        QTest::newRow("stale kit") << int(StateCode::kitStale) << "Something went wrong. Try again.";
        QTest::newRow("no account") << int(StateCode::accountUnavailable) << "Something went wrong. Try again.";
        // Negative kinds pick an exception other than StateError in errorsReadAsTheirTexts; kinds
        // of 0 and above are cast back to StateCode.
        QTest::newRow("kit format") << -1 << "The kit must have 52 characters (13 groups of 4).";
        QTest::newRow("hostile kdf") << -2 << "Unreadable file";
        QTest::newRow("anything else") << -3 << "Something went wrong. Try again.";
    }
    void errorsReadAsTheirTexts()
    {
        QFETCH(int, kind);
        QFETCH(QString, expected);
        const AppLocalizations &en = lookupAppLocalizations(u"en");
        // Takes any std::exception, so StateError, the kit and KDF exceptions and a plain
        // runtime_error all go through the one errorText.
        const auto textOf = [&](const std::exception &error) { return errorText(en, error); };
        QString text;
        if (kind >= 0)
            text = textOf(StateError(StateCode(kind)));
        else if (kind == -1)
            text = textOf(RecoveryKeyFormatException(QStringLiteral("expected 52 symbols, got 51")));
        else if (kind == -2)
            text = textOf(KdfException(QStringLiteral("kdf parameters out of range")));
        else
            text = textOf(std::runtime_error("disk on fire"));
        // A runtime_error such as "disk on fire" gets the generic text and its own message never
        // reaches the user.
        QCOMPARE(text, expected);
        // Every language has a text of its own for each of them.
        for (const char *language : {"fr", "nl", "es", "it"})
            QVERIFY(!errorText(lookupAppLocalizations(QString::fromLatin1(language)), StateError(StateCode::locked))
                         .isEmpty());
    }

    // The codes of the sync service as the account screens say them; the
    // codes a service may send later read as the generic text.
    void accountCodesReadAsTheirTexts_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");
        QTest::newRow("credentials") << "invalid_credentials"
                                     << "Incorrect credentials.";
        QTest::newRow("taken") << "email_taken"
                               << "An account already exists with this address.";
        QTest::newRow("totp") << "totp_required"
                              << "Enter your authentication code.";
        QTest::newRow("mail code") << "email_code_required"
                                   << "A 6-digit code was sent to ada@example.org. Enter it to authorize this device.";
        QTest::newRow("code") << "invalid_code"
                              << "Incorrect or expired code.";
        QTest::newRow("unverified") << "email_unverified"
                                    << "Verify your address";
        QTest::newRow("attempts") << "too_many_attempts"
                                  << "Too many attempts. Wait a few minutes, then try again.";
        QTest::newRow("restored service")
            << "revision_ahead"
            << "The sync service was restored from a backup; this device is sending its items again.";
        QTest::newRow("signed out") << "signed_out"
                                    << "You were signed out of your account on this device. Sign in again to sync.";
        // An http_ code reads as the generic text followed by the code in parentheses.
        QTest::newRow("http status") << "http_502"
                                     << "Something went wrong. Try again. (http_502)";
        QTest::newRow("offline") << "offline"
                                 << "Offline. Check your connection.";
        // A code that has no mapping reads as the generic text without the code.
        QTest::newRow("unknown") << "vault_missing"
                                 << "Something went wrong. Try again.";
    }
    void accountCodesReadAsTheirTexts()
    {
        QFETCH(QString, code);
        QFETCH(QString, expected);
        // The address is filled only into texts that name it, such as email_code_required; the
        // other codes leave it out.
        QCOMPARE(accountErrorText(lookupAppLocalizations(u"en"), code, QStringLiteral("ada@example.org")), expected);
        const QString french = accountErrorText(lookupAppLocalizations(u"fr"), code, QStringLiteral("ada@example.org"));
        // French must be non-empty and differ from English. Only for http_ codes is a French text
        // equal to English's allowed.
        QVERIFY(!french.isEmpty() && (french != expected || code.startsWith(u"http_")));
    }
};

// Runs under QCoreApplication without a GUI, which is enough for QCoreApplication::translate in
// qtStandardControlsFollowTheLanguage.
QTEST_GUILESS_MAIN(TestLocalization)
#include "tst_localization.moc"
