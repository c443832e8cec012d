/*
 * Reads widget trees into comparable text lines and opens each named screen the way a person
 * reaches it. `snapshot` walks a root and its descendants, turning each widget into one line of
 * class, visibility, type-specific texts and colours, accessible texts, tool tip and style sheet,
 * so two builds of a page can be compared line by line. `openScreen` drives an `AppHarness`
 * through clicks and model calls, starting or restarting the app each time, and returns the page
 * to inspect. `screenNames` lists the names `openScreen` understands, so a test can loop over
 * every screen.
 */
#pragma once

// Reads what a person sees on a page: every widget's texts and colours as
// lines (to compare a page switched live with one built fresh), the keyboard
// order, and the screens of the app opened the way a person opens them.

#include "main/app_harness.h"
#include "ui/screens/generator_panel.h"
#include "ui/screens/home_shell.h"
#include "ui/screens/item_detail_view.h"
#include "ui/screens/key_groups.h"
#include "ui/screens/new_item_chooser.h"
#include "ui/screens/recover_screen.h"
#include "ui/screens/recovery_kit_screen.h"
#include "ui/screens/unlock_screen.h"
#include "ui/screens/vault_screen.h"
#include "ui/screens/warning_box.h"
#include "ui/screens/welcome_screen.h"
#include "ui/theme/brand_mark.h"
#include "ui/widgets/breach_badge.h"
#include "ui/widgets/button.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/limited_label.h"
#include "ui/widgets/name_confirm_dialog.h"
#include "ui/widgets/password_prompt_dialog.h"
#include "ui/widgets/spinner.h"
#include "ui/widgets/strength_gauge.h"
#include "ui/widgets/title_bar.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace tavlik::test {

// Hex ARGB keeps the alpha, so two colours differing only in transparency give different text.
inline QString colorText(const QColor &color) { return color.name(QColor::HexArgb); }

// One line per widget under `root` (itself included), in creation order.
inline QStringList snapshot(QWidget *root)
{
    QStringList lines;
    // The root comes first, then every descendant, since `findChildren` searches recursively by
    // default.
    QList<QWidget *> widgets{root};
    widgets += root->findChildren<QWidget *>();
    // The generator's strength reading follows its random text: skipped.
    const auto random = [](QWidget *w) {
        // Walks from the widget up through its ancestors, so anything inside the gauge is skipped
        // too, not just the gauge itself.
        for (QWidget *up = w; up; up = up->parentWidget())
            if (qobject_cast<StrengthGauge *>(up) && up->parentWidget() &&
                qobject_cast<GeneratorPanel *>(up->parentWidget()->parentWidget()))
                return true;
        return false;
    };
    for (QWidget *w : widgets) {
        if (random(w))
            continue;
        QString line = QString::fromLatin1(w->metaObject()->className());
        // Visibility relative to `root`, so the result does not depend on whether the top-level
        // window is currently shown.
        line += w->isVisibleTo(root) ? QStringLiteral(" shown") : QStringLiteral(" hidden");
        const auto add = [&line](const QString &part) { line += QStringLiteral(" | ") + part; };
        // Only the first matching branch of this chain runs, so a widget gets at most one set of
        // type-specific parts.
        if (auto *label = qobject_cast<QLabel *>(w)) {
            add(label->text());
            add(colorText(label->palette().color(QPalette::WindowText)));
            add(label->styleSheet());
        } else if (auto *button = qobject_cast<Button *>(w)) {
            add(button->text());
            add(colorText(button->contentColor()));
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            add(button->text());
        } else if (auto *field = qobject_cast<QLineEdit *>(w)) {
            add(field->placeholderText());
        } else if (auto *field = qobject_cast<QPlainTextEdit *>(w)) {
            add(field->placeholderText());
        } else if (auto *mark = qobject_cast<BrandMark *>(w)) {
            add(colorText(mark->bodyColor()));
            add(colorText(mark->keyholeColor()));
        } else if (auto *spinner = qobject_cast<Spinner *>(w)) {
            add(colorText(spinner->color()));
        } else if (auto *limited = qobject_cast<LimitedLabel *>(w)) {
            add(limited->text());
        } else if (auto *box = qobject_cast<WarningBox *>(w)) {
            add(box->text());
        } else if (auto *bar = qobject_cast<TitleBar *>(w)) {
            add(bar->title());
        }
        // A separate `if`, so an icon button's glyph colour is added on top of whatever the chain
        // above recorded.
        if (auto *icon = qobject_cast<IconButton *>(w))
            add(colorText(icon->glyphColor()));
        if (!qobject_cast<KeyGroups *>(w)) {
            // The key's description is the random key itself.
            add(w->accessibleName());
            add(w->accessibleDescription());
        }
        // Every part is appended even when empty, so lines of the same class keep the same number
        // of " | " fields, e.g. a label with no tool tip still ends "| |" before its style sheet.
        add(w->toolTip());
        add(w->styleSheet());
        lines.append(line);
    }
    return lines;
}

// The name a screen reader announces.
inline QString accessibleNameOf(QWidget *w)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w);
    // A widget with no accessibility interface gives an empty name, not a crash.
    return face ? face->text(QAccessible::Name) : QString();
}

// The screens and dialogs a person can have open, by name; each opened the
// way a person opens it. Returns the page to look at (dialogs live on their
// page).
inline QStringList screenNames()
{
    // Every name here has a path in `openScreen`; "kit-prompt" has no branch of its own and
    // reaches the final section, which returns the shell.
    return {QStringLiteral("welcome"),      QStringLiteral("create"),    QStringLiteral("unlock"),
            QStringLiteral("recover"),      QStringLiteral("kit"),       QStringLiteral("kit-prompt"),
            QStringLiteral("name-confirm"), QStringLiteral("offer-pdf"), QStringLiteral("password-prompt"),
            QStringLiteral("chooser"),      QStringLiteral("editor"),    QStringLiteral("vault"),
            QStringLiteral("detail"),       QStringLiteral("generator")};
}

inline QWidget *openScreen(AppHarness &h, const QString &name, QSize size = QSize(1280, 820))
{
    // These two start with no vault file, so the welcome screen is the root.
    if (name == u"welcome" || name == u"create") {
        h.start(size);
        auto *welcome = h.root<WelcomeScreen>();
        if (name == u"welcome")
            return welcome;
        welcome->createButton()->click();
        return h.app->pages().top();
    }
    if (name == u"unlock" || name == u"recover") {
        h.startWithLockedVault(size);
        auto *unlock = h.root<UnlockScreen>();
        if (name == u"unlock")
            return unlock;
        unlock->forgotButton()->click();
        return h.top<RecoverScreen>();
    }
    h.start(size);
    // The recovery key from creating the vault is what the kit screen shows.
    const QString key = run(h.app->model().createVault(kMaster));
    if (name == u"kit" || name == u"offer-pdf") {
        auto *kit = new RecoveryKitScreen(h.app->scope(), key);
        h.app->pages().push(kit);
        if (name == u"offer-pdf") {
            kit->printButton()->click();
            // Lets queued work run so the PDF offer is up before the page is returned.
            QTest::qWait(0); // the document is built first
        }
        return kit;
    }
    if (name == u"vault" || name == u"detail" || name == u"generator") {
        // Clearing the flag keeps the kit prompt off the shell for these screens; the final
        // section sets it to true instead.
        h.app->model().setKitUnconfirmed(false);
        h.app->pages().popToRoot();
        auto *shell = h.root<HomeShell>();
        ItemData item;
        item.type = ItemType::website;
        item.name = QStringLiteral("Bank");
        item.fields.insert(QStringLiteral("username"), QStringLiteral("alice"));
        item.fields.insert(QStringLiteral("password"), QStringLiteral("pw"));
        // The saved item's id is needed by both the detail page and the vault pane below.
        const QString id = run(h.app->model().saveItem(std::nullopt, item));
        if (name == u"generator") {
            shell->selectTab(1);
            return shell;
        }
        if (name == u"detail") {
            // The item's own page, as the narrow layout opens it.
            h.app->pages().push(new ItemDetailScreen(h.app->scope(), id));
            return h.app->pages().top();
        }
        shell->findChild<VaultScreen *>()->openItem(id); // selected: the pane shows it
        // Lets the selection reach the detail pane before the shell is returned.
        QTest::qWait(0);
        return shell;
    }
    if (name == u"chooser" || name == u"editor") {
        h.app->model().setKitUnconfirmed(false);
        h.app->pages().popToRoot();
        auto *shell = h.root<HomeShell>();
        shell->findChild<VaultScreen *>()->newItem();
        if (name == u"chooser")
            return shell;
        // A website: name, fields with generator and eyes, the strength row.
        shell->findChild<Overlay *>(QStringLiteral("newItemChooser"))->findChildren<TypeChoiceRow *>().at(2)->click();
        QTest::qWait(0);
        return h.app->pages().top();
    }
    // Reached by "kit-prompt", "password-prompt", "name-confirm" and any unknown name: the vault
    // is open, still on the page pushed after creation, with the kit marked unconfirmed.
    h.app->model().setKitUnconfirmed(true);
    auto *shell = h.root<HomeShell>();
    if (name == u"password-prompt") {
        // Clicks the first `Button` found inside the kit prompt to raise the password prompt.
        shell->kitPrompt()->findChild<Button *>()->click();
    } else if (name == u"name-confirm") {
        AppScope &scope = h.app->scope();
        // The lambdas capture the app's scope by reference, so they stay valid only while `h.app`
        // lives.
        auto *dialog =
            new NameConfirmDialog(scope, shell,
                                  {[&scope] { return scope.l10n().deleteConfirmTitle(QStringLiteral("Bank")); },
                                   [&scope] { return scope.l10n().deleteConfirmBody(); }, QStringLiteral("Bank"),
                                   [&scope] { return scope.l10n().delete_(); }});
        dialog->open(dialog->field());
    }
    return shell;
}

} // namespace tavlik::test
