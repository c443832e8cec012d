#!/usr/bin/env python3
"""The catalogue generator refuses tables that would give a wrong or missing
text: each case spoils a copy of the real tables in one way."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

L10N_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "l10n")
GENERATOR = os.path.join(L10N_DIR, "generate_localizations.py")
MESSAGES = os.path.join(L10N_DIR, "messages")


def set_text(lang, key, value):
    def change(tables):
        tables[lang][key] = value
    return change


def set_form(lang, key, form, value):
    def change(tables):
        tables[lang][key][form] = value
    return change


def drop_form(lang, key, form):
    def change(tables):
        del tables[lang][key][form]
    return change


def drop_key(lang, key):
    def change(tables):
        del tables[lang][key]
    return change


def set_kind(key, name, kind):
    def change(tables):
        tables["parameters"][key][name] = kind
    return change


def real_tables():
    tables = {}
    for name in os.listdir(MESSAGES):
        with open(os.path.join(MESSAGES, name), encoding="utf-8") as f:
            tables[name[:-len(".json")]] = json.load(f)
    return tables


class GeneratorChecks(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.work)

    def generate(self, tables):
        """Runs the generator on `tables`; returns the run and its output folder."""
        case = tempfile.mkdtemp(dir=self.work)
        messages = os.path.join(case, "messages")
        os.makedirs(messages)
        for name, table in tables.items():
            with open(os.path.join(messages, name + ".json"), "w", encoding="utf-8") as f:
                json.dump(table, f, ensure_ascii=False)
        out = os.path.join(case, "out")
        return subprocess.run([sys.executable, GENERATOR, messages, out], capture_output=True, text=True), out

    def test_real_tables_generate_form_choosing_accessors(self):
        run, out = self.generate(real_tables())
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(os.path.join(out, "app_localizations_data.cpp"), encoding="utf-8") as f:
            source = f.read()
        self.assertIn("pluralForm(count)), {{u\"owner\", owner}", source)
        self.assertIn("pluralForm(done)), {{u\"done\"", source)

    def test_spoiled_tables_fail(self):
        cases = [
            ("missing one form", drop_form("nl", "unlockSubtitle", "one"), "nl.json: unlockSubtitle forms: missing ['one']"),
            ("missing other form", drop_form("fr", "importSkipped", "other"), "fr.json: importSkipped forms: missing ['other']"),
            ("unknown form", set_form("it", "seedWordCount", "few", "{count} parole"), "extra ['few']"),
            ("single text for a count", set_text("es", "entropyBits", "≈ {bits} bits"), "es.json: entropyBits has a count"),
            ("forms without a count", set_text("en", "appName", {"one": "Tavlik", "other": "Tavlik"}),
             "en.json: appName has no count"),
            ("form without a parameter", set_form("en", "importSummary", "one", "{count} item detected."),
             "en.json: importSummary.one uses ['count'], declared ['count', 'file', 'source']"),
            ("form with an unknown parameter", set_form("fr", "copied", "other", "Copié ({secs} s)."),
             "fr.json: copied.other uses ['secs']"),
            ("plain text with an unknown parameter", set_text("it", "addedOn", "Aggiunto il {day}"),
             "it.json: addedOn uses ['day']"),
            ("missing key", drop_key("es", "tabVault"), "es.json: missing ['tabVault']"),
            ("two counts", set_kind("importDoneCount", "total", "count"), "importDoneCount has more than one count"),
            ("unknown type", set_kind("paperPage", "page", "number"), "paperPage.page has unknown type number"),
        ]
        for name, spoil, message in cases:
            with self.subTest(name):
                tables = real_tables()
                spoil(tables)
                run, _ = self.generate(tables)
                self.assertNotEqual(run.returncode, 0)
                self.assertIn(message, run.stderr)


if __name__ == "__main__":
    unittest.main()
