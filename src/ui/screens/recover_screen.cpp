/*
 * Lets someone set a new master password with their recovery kit, using an e-mail address, the kit
 * text, a new password with its confirmation and, when required, a two-factor code. The
 * constructor lays out and wires the fields. submit validates the passwords, marks the screen busy
 * and starts the static recover coroutine. That coroutine calls the model and reports back through
 * recovered or failed only if the screen still exists. refresh applies texts, visibility and busy
 * state from error_, busy_ and needsCode_, and submit and failed call it after changing them.
 */
#include "ui/screens/recover_screen.h"

#include "core/crypto/recovery_key.h"
#include "core/errors.h"
#include "l10n/error_texts.h"
#include "ui/screens/new_password_input.h"
#include "ui/theme/brand_mark.h"
#include "ui/theme/fonts.h"
#include "ui/widgets/button.h"
#include "ui/widgets/centered_column.h"
#include "ui/widgets/code_field.h"
#include "ui/widgets/password_field.h"
#include "ui/widgets/title_bar.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tavlik {

// An empty e-mail counts as none, so the field then stays editable and emailShown falls back to
// the vault document.
RecoverScreen::RecoverScreen(AppScope &scope, std::optional<QString> email, std::optional<QString> kit, QWidget *parent)
    : Screen(scope, parent),
      givenEmail_(email && !email->isEmpty() ? email : std::nullopt),
      email_(new QLineEdit(this)),
      kit_(new QPlainTextEdit(this)),
      password_(new NewPasswordInput(scope, l10n().recoverNewPassword(), 15, this)),
      confirm_(new PasswordField(scope, l10n().createMasterConfirm(), 15, this)),
      code_(new QLineEdit(this)),
      codeCaption_(nullptr),
      emailCaption_(nullptr),
      errorLabel_(nullptr),
      recover_(new Button(scope, l10n().recoverButton(), looks::filledButton, this))
{
    auto *bar = new TitleBar(scope, {}, true, this);
    auto *body = new CenteredColumn(440, this);
    QVBoxLayout *column = body->column();
    column->addWidget(brandMark(64), 0, Qt::AlignHCenter);
    column->addWidget(label([this] { return l10n().recoverTitle(); }, [this] { return theme().text.headlineMedium; },
                            Qt::AlignCenter));
    column->addWidget(label([this] { return l10n().recoverIntro(); },
                            [this] { return theme().text.bodyMedium.withColor(tokens().textMuted); }, Qt::AlignCenter));
    // Shared builder for the small-caps field captions.
    const auto caption = [this](std::function<QString()> text) {
        return label(std::move(text), [this] { return labelSmallCaps(tokens()); });
    };

    emailCaption_ = caption([this] { return l10n().emailLabel(); });
    column->addWidget(emailCaption_);
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    email_->setFont(textFont(15));
    // An e-mail passed in is shown but made read-only.
    if (givenEmail_) {
        email_->setText(*givenEmail_);
        email_->setReadOnly(true);
    }
    column->addWidget(email_);

    column->addWidget(caption([this] { return l10n().recoverKitLabel(); }));
    kit_->setPlaceholderText(QStringLiteral("XXXX-XXXX-XXXX-\u2026"));
    kit_->setFont(secretStyle(tokens(), 16).font);
    kit_->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    kit_->setTabChangesFocus(true);
    kit_->setFixedHeight(QFontMetrics(kit_->font()).lineSpacing() * 2 + 28); // up to 2 lines
    // The filter turns Enter in the kit box into a move to the new password field; see
    // eventFilter.
    kit_->installEventFilter(this);
    if (kit)
        kit_->setPlainText(*kit);
    column->addWidget(kit_);

    column->addWidget(caption([this] { return l10n().recoverNewPassword(); }));
    column->addWidget(password_);
    column->addWidget(caption([this] { return l10n().createMasterConfirm(); }));
    column->addWidget(confirm_);

    // The code caption and field start hidden; refresh shows them only once needsCode_ is set.
    codeCaption_ = caption([this] { return l10n().account2faCodeHint(); });
    column->addWidget(codeCaption_);
    makeCodeField(code_);
    column->addWidget(code_);

    // Its text callable returns error_, and refresh hides the label while that string is empty.
    errorLabel_ =
        label([this] { return error_; }, [this] { return theme().text.bodyMedium.withColor(tokens().danger); });
    column->addWidget(errorLabel_);
    column->addWidget(recover_);
    column->addWidget(
        label([this] { return l10n().recoverWarning(); }, [this] { return theme().text.bodySmall; }, Qt::AlignCenter));

    setContent(body, bar);
    // Typing order follows the column; the back control comes last.
    setTabOrder(email_, kit_);
    setTabOrder(kit_, password_->field());
    setTabOrder(password_->field(), confirm_);
    setTabOrder(confirm_, code_);
    setTabOrder(code_, recover_);
    setTabOrder(recover_, bar);
    connect(kit_, &QPlainTextEdit::textChanged, this, [this] {
        // Capital letters, as the kit is printed.
        const QString text = kit_->toPlainText();
        // Setting the upper-cased text fires textChanged again, but then the text equals its upper
        // case and the branch ends the loop. For example, typing "ab" gives "AB" with the cursor
        // kept at 2. The position is clamped to the old length in case upper-casing changed it.
        if (text != text.toUpper()) {
            const int position = kit_->textCursor().position();
            kit_->setPlainText(text.toUpper());
            QTextCursor cursor = kit_->textCursor();
            cursor.setPosition(qMin(position, int(text.size())));
            kit_->setTextCursor(cursor);
        }
    });
    // Enter in the confirmation field or the code field submits, as does the button.
    connect(confirm_, &QLineEdit::returnPressed, this, &RecoverScreen::submit);
    connect(code_, &QLineEdit::returnPressed, this, &RecoverScreen::submit);
    connect(recover_, &QPushButton::clicked, this, &RecoverScreen::submit);
    refresh();
}

PasswordField *RecoverScreen::passwordField() const { return password_->field(); }

RecoverScreen::~RecoverScreen()
{
    // On destruction both password fields are wiped, and a copy of the kit text is zeroed before
    // the box is cleared.
    password_->field()->wipe();
    confirm_->wipe();
    QString kit = kit_->toPlainText();
    zeroString(&kit);
    kit_->clear();
}

bool RecoverScreen::emailShown() const
{
    // Left out for a local-only vault when no e-mail came with the screen.
    const VaultDocument *doc = model().doc();
    // Example: a loaded document without accountEmail and no e-mail given hides the field. With no
    // document loaded, localOnly is false and the field shows.
    const bool localOnly = doc && !doc->accountEmail;
    return givenEmail_.has_value() || !localOnly;
}

void RecoverScreen::shown() { kit_->setFocus(); }

bool RecoverScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == kit_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            password_->field()->setFocus(); // the kit is one value; Enter moves on
            return true;
        }
    }
    // Other keys and other watched objects go on to the base filter.
    return Screen::eventFilter(watched, event);
}

void RecoverScreen::submit()
{
    // A second submit while a recovery is running is ignored.
    if (busy_)
        return;
    const QString password = password_->field()->text();
    // error_ is overwritten on every submit, so a corrected problem clears the old message.
    error_ = NewPasswordInput::problem(password, confirm_->text(), l10n());
    if (error_.isEmpty()) {
        busy_ = true;
        refresh();
        // A hidden e-mail field contributes nothing, and an empty or blank e-mail becomes nullopt
        // in the request.
        const QString email = emailShown() ? email_->text().trimmed() : QString();
        Request request{email.isEmpty() ? std::nullopt : std::optional(email), password, kit_->toPlainText(),
                        needsCode_ ? std::optional(code_->text().trimmed()) : std::nullopt};
        // Started and not awaited; it gets a guarded pointer because the screen may be destroyed
        // before it finishes.
        recover(this, &model(), std::move(request));
        return;
    }
    refresh();
}

QCoro::Task<> RecoverScreen::recover(QPointer<RecoverScreen> self, AppModel *model, Request request)
{
    std::optional<QString> failure;
    // The scope is taken before the first wait, for building error texts afterwards.
    AppScope *scope = self ? &self->scope() : nullptr;
    try {
        QCoro::Task<> recovering = model->recoverWithKit(request.email, request.newPassword, request.kit, request.code);
        co_await recovering;
    } catch (const std::exception &error) {
        failure = errorText(scope->l10n(), error);
    } catch (...) {
        failure = scope->l10n().errorGeneric();
    }
    // The request's secret copies are zeroed on both outcomes, before anything is reported.
    zeroString(&request.newPassword);
    zeroString(&request.kit);
    // A screen closed meanwhile gets no report.
    if (!self)
        co_return;
    if (failure)
        self->failed(*failure, false);
    else
        self->recovered();
}

void RecoverScreen::recovered()
{
    busy_ = false;
    // On success a message is shown and the page stack returns to its root.
    scope().showMessage(l10n().recoverDone());
    scope().pages()->popToRoot();
}

void RecoverScreen::failed(const QString &message, bool needsCode)
{
    busy_ = false;
    // Once a code has been asked for, the field stays shown; a later call with false does not hide
    // it.
    needsCode_ = needsCode_ || needsCode;
    error_ = message;
    refresh();
}

void RecoverScreen::refresh()
{
    Screen::refresh();
    const bool withEmail = emailShown();
    emailCaption_->setVisible(withEmail);
    email_->setVisible(withEmail);
    email_->setPlaceholderText(l10n().emailLabel());
    email_->setAccessibleName(l10n().emailLabel());
    kit_->setAccessibleName(l10n().recoverKitLabel());
    code_->setAccessibleName(l10n().account2faCodeHint());
    password_->field()->setHint(l10n().recoverNewPassword());
    confirm_->setHint(l10n().createMasterConfirm());
    codeCaption_->setVisible(needsCode_);
    code_->setVisible(needsCode_);
    code_->setFont(otpStyle(tokens()).withSize(22).font);
    errorLabel_->setVisible(!error_.isEmpty());
    recover_->setLabel(l10n().recoverButton());
    // The button's busy look mirrors busy_, which submit sets and recovered and failed clear.
    recover_->setBusy(busy_);
}

} // namespace tavlik
