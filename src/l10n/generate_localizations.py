#!/usr/bin/env python3
"""Generates the typed message catalogue from the per-language JSON tables.

messages/<lang>.json maps every key to its text, "{name}" marking a parameter;
messages/parameters.json lists, for each key that has parameters, their names
in call order with their types ("text" or "int"). The build fails when a
language lacks a key, has an extra one, or uses other parameters.

Usage: generate_localizations.py MESSAGES_DIR OUT_DIR
"""
import json
import os
import re
import sys

LANGUAGES = ["fr", "en", "nl", "es", "it"]  # supported order; French is the fallback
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


def main():
    messages_dir, out_dir = sys.argv[1], sys.argv[2]
    params = load(os.path.join(messages_dir, "parameters.json"))
    tables = {lang: load(os.path.join(messages_dir, f"{lang}.json")) for lang in LANGUAGES}
    keys = sorted(tables["en"].keys())
    for key in params:
        if key not in tables["en"]:
            fail(f"parameters.json names unknown key {key}")
    for lang, table in tables.items():
        if sorted(table.keys()) != keys:
            missing = set(keys) - set(table)
            extra = set(table) - set(keys)
            fail(f"{lang}.json: missing {sorted(missing)}, extra {sorted(extra)}")
        for key in keys:
            used = sorted(set(PLACEHOLDER.findall(table[key])))
            declared = sorted(params.get(key, {}).keys())
            if used != declared:
                fail(f"{lang}.json: {key} uses {used}, declared {declared}")
        for key, kinds in params.items():
            for name, kind in kinds.items():
                if kind not in ("text", "int"):
                    fail(f"parameters.json: {key}.{name} has unknown type {kind}")

    os.makedirs(out_dir, exist_ok=True)
    write_header(os.path.join(out_dir, "app_localizations.h"), keys, params)
    write_source(os.path.join(out_dir, "app_localizations_data.cpp"), keys, params, tables)


def signature(kinds):
    args = []
    for name, kind in kinds.items():
        args.append(f"const QString &{name}" if kind == "text" else f"int {name}")
    return ", ".join(args)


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
        "",
        "    // Every key in order, and the unfilled text of key `index` (\"{name}\"",
        "    // where a parameter goes); for tests and tools.",
        "    static std::span<const char *const> keyNames();",
        "    QString rawText(int index) const { return QString::fromUtf16(texts_[index]); }",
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
        "    explicit AppLocalizations(const char16_t *const *texts) : texts_(texts) {}",
        "",
        "private:",
        "    const char16_t *const *texts_;",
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
        lines.append(f"const char16_t *const k{lang.capitalize()}Texts[] = {{")
        lines += [f"    {cpp_string(tables[lang][key])}," for key in keys]
        lines += ["};", ""]
    lines += [
        "} // namespace",
        "",
        "std::span<const char *const> AppLocalizations::keyNames() { return kKeyNames; }",
        "",
    ]
    for lang in LANGUAGES:
        cls = "AppLocalizations" + lang.capitalize()
        lines.append(f"{cls}::{cls}() : AppLocalizations(k{lang.capitalize()}Texts) {{}}")
    lines.append("")
    for i, key in enumerate(keys):
        kinds = params.get(key)
        if not kinds:
            continue
        values = []
        for name, kind in kinds.items():
            value = name if kind == "text" else f"QString::number({name})"
            values.append(f'{{u"{name}", {value}}}')
        lines += [
            f"QString AppLocalizations::{method(key)}({signature(kinds)}) const {{",
            f"    return fillMessage(rawText({i}), {{{', '.join(values)}}});",
            "}",
            "",
        ]
    lines += ["} // namespace tavlik", ""]
    write_if_changed(path, "\n".join(lines))


if __name__ == "__main__":
    main()
