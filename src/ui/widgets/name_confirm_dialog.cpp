/*
 * A centred overlay that enables its danger button only once the typed text, trimmed, equals the
 * expected name, also trimmed. ask creates the dialog, opens it with the field focused and awaits
 * its result, mapping kDismissed to no value and the two local codes to true and false. The dialog
 * deletes itself once finished, so callers keep only the awaited value.
 */
#include "ui/widgets/name_confirm_dialog.h"

#include "ui/app_scope/app_scope.h"
#include "ui/widgets/button.h"

#include <QLabel>
#include <QLineEdit>

namespace tavlik {

namespace {
// Result codes passed to finish; Overlay's kDismissed (-1) is the third possible outcome.
constexpr int kConfirmed = 1;
constexpr int kCancelled = 0;
} // namespace

NameConfirmDialog::NameConfirmDialog(AppScope &scope, QWidget *host, Texts texts)
    : Overlay(scope, host, Placement::centre),
      texts_(std::move(texts)),
      field_(new QLineEdit(panel())),
      cancel_(new Button(scope, scope.l10n().cancel(), looks::textButton, panel())),
      confirm_(new Button(scope, {}, looks::dangerButton, panel()))
{
    QLabel *title = dialogTitle(texts_.title);
    QLabel *message = dialogBody(texts_.message);
    bindText(confirm_, texts_.confirmLabel);
    // Cancel is bound as well, so its text follows later language changes.
    bindText(cancel_, [this] { return this->scope().l10n().cancel(); });
    field_->setPlaceholderText(texts_.expectedName);
    field_->setAccessibleName(texts_.expectedName);

    layOutQuestion(title, message, field_, cancel_, confirm_);

    connect(field_, &QLineEdit::textChanged, this, &NameConfirmDialog::refresh);
    // Return goes through the same enabled check as the button, so a name that does not match does
    // nothing.
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (confirm_->isEnabled())
            finish(kConfirmed);
    });
    connect(cancel_, &QPushButton::clicked, this, [this] { finish(kCancelled); });
    connect(confirm_, &QPushButton::clicked, this, [this] { finish(kConfirmed); });
    // Sets the initial state before the first edit.
    refresh();
}

void NameConfirmDialog::refresh() { confirm_->setEnabled(field_->text().trimmed() == texts_.expectedName.trimmed()); }

QCoro::Task<std::optional<bool>> NameConfirmDialog::ask(AppScope &scope, QWidget *host, Texts texts)
{
    auto *dialog = new NameConfirmDialog(scope, host, std::move(texts));
    dialog->open(dialog->field());
    // result() connects to finished before the await starts. The dialog may already be deleted
    // when the await resumes, so nothing after it touches dialog.
    QCoro::Task<int> waiting = dialog->result();
    const int result = co_await waiting;
    if (result == Overlay::kDismissed)
        co_return std::nullopt;
    co_return result == kConfirmed;
}

} // namespace tavlik
