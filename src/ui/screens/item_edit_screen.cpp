/*
 * Builds the page that creates or changes one vault item and writes it back through the model. The
 * constructor fills a name field, one FieldEditor per schema field of the type, a strength and
 * breach row under the password, the favourite switch and two save buttons from the stored item or
 * the prefill, and sets fields outside the schema aside in otherFields_ so they are written back
 * unchanged. Saving runs as a coroutine that is handed a QPointer to the page, so after each await
 * it can tell whether the page still exists. saving_ blocks a second save while one is running,
 * and refresh() shows that state on the buttons. After a failed write, adoptKeptChange moves
 * target_, copyId_ and base_ onto whatever the model kept, so a retry continues from it.
 */
#include "ui/screens/item_edit_screen.h"

#include "core/crypto/bytes.h"
#include "core/detached_task.h"
#include "core/totp/totp.h"
#include "l10n/texts.h"
#include "ui/screens/field_editor.h"
#include "ui/screens/generator_panel.h"
#include "ui/screens/item_actions.h"
#include "ui/theme/fonts.h"
#include "ui/widgets/breach_badge.h"
#include "ui/widgets/button.h"
#include "ui/widgets/category_badge.h"
#include "ui/widgets/centered_column.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/overlay.h"
#include "ui/widgets/strength_gauge.h"
#include "ui/widgets/switch_toggle.h"
#include "ui/widgets/title_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QUuid>
#include <QVBoxLayout>

namespace tavlik {

namespace {

// Makes the brace-less UUID strings used for the id of a new item and for the id of a conflict
// copy.
QString newItemId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Linear scan of the type's field specs; the constructor uses it to send each source field either
// to an editor or to otherFields_.
bool schemaKey(ItemType type, const QString &key)
{
    for (const FieldSpec &spec : fieldSpecs(type))
        if (spec.key == key)
            return true;
    return false;
}

} // namespace

ItemEditScreen::ItemEditScreen(AppScope &scope, ItemType type, std::optional<QString> id,
                               std::optional<ItemData> initial, QWidget *parent)
    : Screen(scope, parent),
      type_(type),
      id_(std::move(id)),
      target_(id_.value_or(newItemId())),
      copyId_(newItemId()),
      name_(new QLineEdit),
      favorite_(new SwitchToggle(scope)),
      errorLabel_(nullptr),
      save_(new Button(scope, {}, looks::filledButton)),
      titleSave_(new Button(scope, {}, looks::textButton))
{
    // The source: the stored item being edited, else the prefill.
    ItemData source;
    // If the id is not found, source stays empty and createdAt_ stays unset, but base_ is still
    // taken from the model.
    if (id_) {
        if (const ItemData *stored = model().items().find(*id_)) {
            source = *stored;
            createdAt_ = stored->createdAt;
        }
        base_ = model().itemVersion(*id_);
    } else if (initial) {
        source = std::move(*initial);
    }
    // Keys that no editor shows, such as a "notes" field on a type without one, are kept here so
    // that saving does not drop them.
    for (const auto &[key, value] : source.fields)
        if (!schemaKey(type_, key))
            otherFields_.insert(key, value);

    auto *bar = new TitleBar(
        scope, [this] { return categoryLabel(type_, l10n()); }, true, this);
    bar->addLeading(new CategoryBadge(scope, type_, 30), 10);
    bar->addTrailing(titleSave_);

    auto *body = new CenteredColumn(560, this);
    QVBoxLayout *column = body->column();
    column->setSpacing(14);

    auto *nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(6);
    nameBlock->addWidget(
        label([this] { return l10n().fieldName().toUpper(); }, [this] { return labelSmallCaps(tokens()); }));
    name_->setText(source.name);
    name_->setFont(textFont(15));
    nameBlock->addWidget(name_);
    column->addLayout(nameBlock);

    // Each editor starts from the source's value for its key, so an empty or missing field gives
    // an empty editor.
    for (const FieldSpec &spec : fieldSpecs(type_)) {
        auto *editor = new FieldEditor(scope, spec, source.field(QString(spec.key)));
        editors_.append(editor);
        column->addWidget(editor);
        connect(editor, &FieldEditor::generatorRequested, this, [this, editor] { pickGenerated(editor); });
        // A recovery phrase shows here only after the master password, as on
        // the detail page.
        if (editor->key() == u"seed_phrase" && !editor->text().isEmpty()) {
            editor->conceal();
            connect(editor, &FieldEditor::revealRequested, this, [this, editor] { revealPhrase(this, editor); });
        }
        if (editor->key() != u"password")
            continue;
        // Under the password: its strength and breach state, while it is not empty.
        strengthRow_ = new QWidget;
        gauge_ = new StrengthGauge(scope, strengthRow_);
        breach_ = new BreachBadge(scope, false, strengthRow_);
        auto *row = new QHBoxLayout(strengthRow_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(gauge_, 1);
        row->addWidget(breach_, 0, Qt::AlignTop);
        column->addWidget(strengthRow_);
        connect(editor, &FieldEditor::textChanged, this, &ItemEditScreen::followPassword);
    }
    source.wipe();

    favorite_->setChecked(source.favorite);
    column->addWidget(favorite_);
    errorLabel_ =
        label([this] { return error_; }, [this] { return theme().text.bodyMedium.withColor(tokens().danger); });
    column->addWidget(errorLabel_);
    column->addWidget(save_);

    setContent(body, bar);
    connect(save_, &QPushButton::clicked, this, &ItemEditScreen::save);
    connect(titleSave_, &QPushButton::clicked, this, &ItemEditScreen::save);
    connect(name_, &QLineEdit::returnPressed, this, &ItemEditScreen::save);
    // WidgetWithChildrenShortcut makes Ctrl+S act only while the focus is inside this page.
    auto *saveKeys = new QShortcut(QKeySequence::Save, this);
    saveKeys->setContext(Qt::WidgetWithChildrenShortcut);
    connect(saveKeys, &QShortcut::activated, this, [this] {
        // Not while a dialog of the page (the generator) is open.
        if (!Overlay::openOn(this))
            save();
    });

    // Typing order: name, each field with its buttons, favourite, save; then
    // the bar (back, save).
    QWidget *previous = name_;
    // Null widgets, such as an editor without a generator or eye button, are skipped, so the chain
    // carries on from the last real widget.
    const auto chain = [&previous](QWidget *next) {
        if (next) {
            setTabOrder(previous, next);
            previous = next;
        }
    };
    for (FieldEditor *editor : editors_) {
        chain(editor->input());
        chain(editor->generatorButton());
        chain(editor->eyeButton());
    }
    chain(favorite_);
    chain(save_);
    chain(bar->backButton());
    chain(titleSave_);
    // Run once here so the strength row starts hidden when the password is empty; refresh then
    // sets the localised texts.
    followPassword();
    refresh();
}

ItemEditScreen::~ItemEditScreen()
{
    // The kept extra values are zeroed when the page goes, since they never passed through an
    // editor.
    for (auto &[key, value] : otherFields_)
        zeroString(&value);
}

// Gives null when there is no page stack, or when an id is given whose item the model does not
// know or has in the trash.
ItemEditScreen *ItemEditScreen::open(AppScope &scope, ItemType type, std::optional<QString> id,
                                     std::optional<ItemData> initial)
{
    PageStack *pages = scope.pages();
    if (!pages)
        return nullptr;
    // Only live items are edited (a trashed one is restored first).
    if (id) {
        const std::optional<AppModel::ItemVersion> version = scope.model().itemVersion(*id);
        if (!version || version->trashed)
            return nullptr;
    }
    auto *editor = new ItemEditScreen(scope, type, std::move(id), std::move(initial));
    pages->push(editor);
    return editor;
}

// Gives the first editor with that key, or null.
FieldEditor *ItemEditScreen::editor(const QString &key) const
{
    for (FieldEditor *editor : editors_)
        if (editor->key() == key)
            return editor;
    return nullptr;
}

// Only a new item or a duplicate moves the focus to the name; an edit keeps the focus where it is.
void ItemEditScreen::shown()
{
    // A new item (or a duplicate) starts with its name.
    if (!id_)
        name_->setFocus(Qt::OtherFocusReason);
}

// Each change of the password text is passed to the gauge and the badge; the row shows only while
// the text is non-empty.
void ItemEditScreen::followPassword()
{
    FieldEditor *password = editor(QStringLiteral("password"));
    if (!password)
        return;
    const QString text = password->text();
    strengthRow_->setVisible(!text.isEmpty());
    gauge_->setPassword(text);
    breach_->setPassword(text);
}

// Texts are read again on every refresh, so a language change reaches them. While saving_ is set,
// the main button shows busy and the title button is disabled.
void ItemEditScreen::refresh()
{
    Screen::refresh();
    const AppLocalizations &text = l10n();
    name_->setAccessibleName(text.fieldName());
    favorite_->setText(text.fieldFavorite());
    save_->setText(text.save());
    save_->setBusy(saving_);
    titleSave_->setText(text.save());
    titleSave_->setEnabled(!saving_);
    errorLabel_->setVisible(!error_.isEmpty());
}

void ItemEditScreen::pickGenerated(FieldEditor *editor) { askGenerator(this, editor); }

// The generator is asked for a PIN when the field's key is "pin". After the await, the text is set
// only if the page and the editor both still exist, and the chosen value is zeroed either way.
QCoro::Task<> ItemEditScreen::askGenerator(QPointer<ItemEditScreen> self, QPointer<FieldEditor> editor)
{
    const bool pin = editor->key() == u"pin";
    QCoro::Task<std::optional<QString>> asking = showGeneratorSheet(self->scope(), self.data(), pin);
    std::optional<QString> chosen = co_await asking;
    if (chosen && self && editor)
        editor->setText(*chosen);
    if (chosen)
        zeroString(&*chosen);
}

// A save already running makes this a no-op; runSave sets saving_ before its first await.
void ItemEditScreen::save()
{
    if (saving_)
        return;
    runSave(this);
}

// The phrase is shown only if the confirmation succeeded and both the page and the editor outlived
// the wait.
QCoro::Task<> ItemEditScreen::revealPhrase(QPointer<ItemEditScreen> self, QPointer<FieldEditor> editor)
{
    QCoro::Task<bool> confirming = confirmForRecoveryPhrase(self->scope(), self.data());
    const bool right = co_await confirming;
    if (right && self && editor)
        editor->reveal();
}

// holds checks whether the stored item at an id has the sent name, fields and favourite flag. If
// the target holds the sent data, base_ moves to its current version, so a retry is not taken as a
// conflict. If instead the copy id holds "Mail" plus the conflict suffix for a sent name "Mail",
// the kept change became the copy: saving moves there, a fresh copy id is chosen, and the name
// field shows the copy's name. Otherwise nothing changes.
void ItemEditScreen::adoptKeptChange(const ItemData &sent)
{
    const auto holds = [this, &sent](const QString &id, const QString &name) {
        const ItemData *stored = model().items().find(id);
        return stored && stored->name == name && stored->fields == sent.fields && stored->favorite == sent.favorite;
    };
    if (holds(target_, sent.name)) {
        base_ = model().itemVersion(target_);
    } else if (const QString copyName = sent.name + kConflictSuffix.toString(); holds(copyId_, copyName)) {
        // The kept change is the copy: the retry saves the copy again.
        target_ = copyId_;
        copyId_ = newItemId();
        base_ = model().itemVersion(target_);
        name_->setText(copyName);
    }
}

QCoro::Task<> ItemEditScreen::runSave(QPointer<ItemEditScreen> self)
{
    AppScope &scope = self->scope();
    // A name that is empty after trimming stops the save with an error before saving_ is set.
    const QString name = self->name_->text().trimmed();
    if (name.isEmpty()) {
        self->error_ = scope.l10n().nameRequired();
        self->refresh();
        co_return;
    }
    self->saving_ = true;
    self->error_.clear();
    self->refresh();

    ItemData item;
    item.type = self->type_;
    item.name = name;
    item.favorite = self->favorite_->isChecked();
    // Only an edit carries the creation time forward; a new item or a duplicate sends none.
    item.createdAt = self->id_ ? self->createdAt_ : std::nullopt;
    // normalizeTotpSecret may throw. The partly built item is then wiped and the error reads as
    // the field's label followed by the generic error.
    try {
        for (FieldEditor *editor : self->editors_) {
            QString value = editor->text().trimmed();
            // Only the authenticator key is normalised, and values left empty after trimming are
            // not stored, so clearing a field removes it.
            if (editor->key() == u"totp" && !value.isEmpty())
                value = normalizeTotpSecret(value);
            if (!value.isEmpty())
                item.fields.insert(editor->key(), value);
        }
    } catch (const TotpException &) {
        item.wipe();
        self->saving_ = false;
        self->error_ = scope.l10n().fieldTotp() + QStringLiteral(": ") + scope.l10n().errorGeneric();
        self->refresh();
        co_return;
    }
    // The kept non-schema fields are added after the editor fields; their keys never match an
    // editor's, because schemaKey sorted them apart.
    for (const auto &[key, value] : self->otherFields_)
        item.fields.insert(key, value);

    // A change of the stored item since the page opened is never
    // overwritten: the model saves the edit as a copy beside it.
    const ItemData sent = item;
    AppModel::SavedEdit saved;
    try {
        // The model is given the starting version and the pre-chosen copy id. The page may be
        // closed during this await, so the catch checks self before using it.
        saved = co_await scope.model().saveEdit(self->target_, std::move(item), self->base_, self->copyId_);
    } catch (const std::exception &error) {
        qWarning("tavlik: saving an item failed: %s", qPrintable(describeError(error)));
        if (self) {
            self->adoptKeptChange(sent);
            self->saving_ = false;
            self->error_ = scope.l10n().errorGeneric();
            self->refresh();
        }
        co_return;
    }
    // The conflict message is shown even if the page is already gone.
    if (saved.copied)
        scope.showMessage(scope.l10n().editConflictCopy());
    if (!self)
        co_return; // saved; the page went with a lock
    self->saving_ = false;
    emit self->saved(saved.id);
    // The page is popped only while it is still on top, so a page pushed above it is never closed
    // instead.
    if (PageStack *pages = scope.pages(); pages && pages->top() == self)
        pages->pop();
}

} // namespace tavlik
