#!/usr/bin/env python3
"""Generates the typed message catalogue from the per-language JSON tables.

messages/<lang>.json maps every key to its text, "{name}" marking a parameter;
messages/parameters.json lists, for each key that has parameters, their names
in call order with their types: "text", "int", or "count" for the one integer
that chooses between the forms of a text. A key with a count has, in every
language, an object {"one": ..., "other": ...} instead of a text; the language's
rule (PLURAL_ONE) picks the form from the count. The build fails when a
language lacks a key or a form, has an extra one, or uses other parameters.

Usage: generate_localizations.py MESSAGES_DIR OUT_DIR
"""
import json
import os
import re
import sys

LANGUAGES = ["fr", "en", "nl", "es", "it"]  # supported order; French is the fallback
# When a count takes the "one" form, as a C++ condition on n; "other" otherwise.
PLURAL_ONE = {
    "fr": "n == 0 || n == 1",
    "en": "n == 1",
    "nl": "n == 1",
    "es": "n == 1",
    "it": "n == 1",
}
FORMS = ["one", "other"]
KINDS = ("text", "int", "count")
PLACEHOLDER = re.compile(r"\{(\w+)\}")
CPP_KEYWORDS = {"delete", "new", "default", "export", "switch", "case", "this", "register"}


def method(key):
    """The accessor's name: the key, with "_" after a C++ keyword."""
    return key + "_" if key in CPP_KEYWORDS else key


def fail(message):
    sys.exit(f"generate_localizations: {message}")


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def cpp_string(text):
    out = []
    for ch in text:
        if ch in '\\"':
            out.append("\\" + ch)
        elif ch == "\n":
            out.append("\\n")
        elif ord(ch) < 0x20:
            out.append(f"\\x{ord(ch):02x}")
        else:
            out.append(ch)
    return 'u"' + "".join(out) + '"'


def count_of(kinds):
    """The name of the parameter that chooses the form, or None."""
    counts = [name for name, kind in kinds.items() if kind == "count"]
    return counts[0] if counts else None


def check_parameters(params, keys):
    for key, kinds in params.items():
        if key not in keys:
            fail(f"parameters.json names unknown key {key}")
        for name, kind in kinds.items():
            if kind not in KINDS:
                fail(f"parameters.json: {key}.{name} has unknown type {kind}")
        if sum(kind == "count" for kind in kinds.values()) > 1:
            fail(f"parameters.json: {key} has more than one count")


def forms_of(lang, key, value, kinds):
    """The texts of one key in one language: {"one", "other"} or {None}."""
    if count_of(kinds) is None:
        if not isinstance(value, str):
            fail(f"{lang}.json: {key} has no count and must be a single text")
        return {None: value}
    if not isinstance(value, dict):
        fail(f"{lang}.json: {key} has a count and needs the forms {FORMS}")
    if sorted(value) != sorted(FORMS):
        missing = sorted(set(FORMS) - set(value))
        extra = sorted(set(value) - set(FORMS))
        fail(f"{lang}.json: {key} forms: missing {missing}, extra {extra}")
    for form, text in value.items():
        if not isinstance(text, str):
            fail(f"{lang}.json: {key}.{form} must be a text")
    return value


def main():
    messages_dir, out_dir = sys.argv[1], sys.argv[2]
    params = load(os.path.join(messages_dir, "parameters.json"))
    tables = {lang: load(os.path.join(messages_dir, f"{lang}.json")) for lang in LANGUAGES}
    keys = sorted(tables["en"].keys())
    check_parameters(params, keys)
    for lang in LANGUAGES:
        if lang not in PLURAL_ONE:
            fail(f"no plural rule for {lang}")
    for lang, table in tables.items():
        if sorted(table.keys()) != keys:
            missing = set(keys) - set(table)
            extra = set(table) - set(keys)
            fail(f"{lang}.json: missing {sorted(missing)}, extra {sorted(extra)}")
        for key in keys:
            kinds = params.get(key, {})
            declared = sorted(kinds.keys())
            for form, text in forms_of(lang, key, table[key], kinds).items():
                used = sorted(set(PLACEHOLDER.findall(text)))
                if used != declared:
                    where = f"{key}.{form}" if form else key
                    fail(f"{lang}.json: {where} uses {used}, declared {declared}")

    os.makedirs(out_dir, exist_ok=True)
    write_header(os.path.join(out_dir, "app_localizations.h"), keys, params)
    write_source(os.path.join(out_dir, "app_localizations_data.cpp"), keys, params, tables)


def signature(kinds):
    args = []
    for name, kind in kinds.items():
        args.append(f"const QString &{name}" if kind == "text" else f"int {name}")
    return ", ".join(args)


def other_text(value):
    return value["other"] if isinstance(value, dict) else value


def one_text(value):
    return cpp_string(value["one"]) if isinstance(value, dict) else "nullptr"


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def write_header(path, keys, params):
    lines = [
        "// Generated from src/l10n/messages by generate_localizations.py; do not edit.",
        "#pragma once",
        "",
        "#include <QString>",
        "",
        "#include <span>",
        "",
        "namespace tavlik {",
        "",
        "// The form a text takes for a count (\"1 item\", \"2 items\").",
        "enum class PluralForm { one, other };",
        "",
        "// The interface texts of one language, one accessor per message key.",
        "class AppLocalizations {",
        "public:",
        f"    static constexpr int kKeyCount = {len(keys)};",
        "    virtual ~AppLocalizations() = default;",
        "    AppLocalizations(const AppLocalizations &) = delete;",
        "    AppLocalizations &operator=(const AppLocalizations &) = delete;",
        "",
        "    // The language code: \"fr\", \"en\", \"nl\", \"es\" or \"it\".",
        "    virtual QString localeName() const = 0;",
        "    // The form this language gives a text for the count n.",
        "    virtual PluralForm pluralForm(int n) const = 0;",
        "",
        "    // Every key in order, and the unfilled text of key `index` in `form`",
        "    // (\"{name}\" where a parameter goes; a key without a count has one",
        "    // text for both forms); for tests and tools.",
        "    static std::span<const char *const> keyNames();",
        "    QString rawText(int index, PluralForm form = PluralForm::other) const {",
        "        const char16_t *one = oneTexts_[index];",
        "        return QString::fromUtf16(form == PluralForm::one && one ? one : texts_[index]);",
        "    }",
        "",
    ]
    for i, key in enumerate(keys):
        kinds = params.get(key)
        if kinds:
            lines.append(f"    QString {method(key)}({signature(kinds)}) const;")
        else:
            lines.append(f"    QString {method(key)}() const {{ return rawText({i}); }}")
    lines += [
        "",
        "protected:",
        "    // `texts`: the text or the \"other\" form of each key; `oneTexts`: the",
        "    // \"one\" form, null for keys without a count.",
        "    AppLocalizations(const char16_t *const *texts, const char16_t *const *oneTexts)",
        "        : texts_(texts), oneTexts_(oneTexts) {}",
        "",
        "private:",
        "    const char16_t *const *texts_;",
        "    const char16_t *const *oneTexts_;",
        "};",
        "",
    ]
    for lang in LANGUAGES:
        cls = "AppLocalizations" + lang.capitalize()
        lines += [
            f"class {cls} final : public AppLocalizations {{",
            "public:",
            f"    {cls}();",
            f"    QString localeName() const override {{ return QStringLiteral(\"{lang}\"); }}",
            "    PluralForm pluralForm(int n) const override {",
            f"        return {PLURAL_ONE[lang]} ? PluralForm::one : PluralForm::other;",
            "    }",
            "};",
            "",
        ]
    lines += ["} // namespace tavlik", ""]
    write_if_changed(path, "\n".join(lines))


def write_source(path, keys, params, tables):
    lines = [
        "// Generated from src/l10n/messages by generate_localizations.py; do not edit.",
        '#include "app_localizations.h"',
        "",
        '#include "l10n/fill_message.h"',
        "",
        "namespace tavlik {",
        "",
        "namespace {",
        "const char *const kKeyNames[] = {",
    ]
    lines += [f'    "{key}",' for key in keys]
    lines += ["};", ""]
    for lang in LANGUAGES:
        table = tables[lang]
        lines.append(f"const char16_t *const k{lang.capitalize()}Texts[] = {{")
        lines += [f"    {cpp_string(other_text(table[key]))}," for key in keys]
        lines += ["};", ""]
        lines.append(f"const char16_t *const k{lang.capitalize()}OneTexts[] = {{")
        lines += [f"    {one_text(table[key])}," for key in keys]
        lines += ["};", ""]
    lines += [
        "} // namespace",
        "",
        "std::span<const char *const> AppLocalizations::keyNames() { return kKeyNames; }",
        "",
    ]
    for lang in LANGUAGES:
        cls = "AppLocalizations" + lang.capitalize()
        lines.append(f"{cls}::{cls}() : AppLocalizations(k{lang.capitalize()}Texts, k{lang.capitalize()}OneTexts) {{}}")
    lines.append("")
    for i, key in enumerate(keys):
        kinds = params.get(key)
        if not kinds:
            continue
        values = []
        for name, kind in kinds.items():
            value = name if kind == "text" else f"QString::number({name})"
            values.append(f'{{u"{name}", {value}}}')
        count = count_of(kinds)
        text = f"rawText({i}, pluralForm({count}))" if count else f"rawText({i})"
        lines += [
            f"QString AppLocalizations::{method(key)}({signature(kinds)}) const {{",
            f"    return fillMessage({text}, {{{', '.join(values)}}});",
            "}",
            "",
        ]
    lines += ["} // namespace tavlik", ""]
    write_if_changed(path, "\n".join(lines))


if __name__ == "__main__":
    main()
