/*
 * A centred overlay that asks for one code, optionally with a QR image and the authenticator
 * secret above the field. confirm() copies the field's text into answer_, wipes the field and
 * finishes. ask() builds the dialog, takes answer_ out in the finished handler while the dialog
 * still exists, and returns it, or nothing for any other result. The destructor clears the secret
 * label, the field, the answer and the secret.
 */
#include "ui/screens/code_dialog.h"

#include "core/crypto/bytes.h"
#include "ui/app_scope/app_scope.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/button.h"
#include "ui/widgets/code_field.h"
#include "ui/widgets/qr_view.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tavlik {

namespace {
// ask() treats only kConfirmed as an answer; cancel and dismissal give no value.
constexpr int kConfirmed = 1;
constexpr int kCancelled = 0;
// Side length passed to QrView for the QR image.
constexpr int kQrSide = 190;
} // namespace

CodeDialog::CodeDialog(AppScope &scope, QWidget *host, Texts texts, std::optional<TotpSetup> setup)
    : Overlay(scope, host, Placement::centre),
      title_(texts.title),
      field_(new QLineEdit(panel())),
      cancel_(new Button(scope, {}, looks::textButton, panel())),
      confirm_(new Button(scope, {}, looks::filledButton, panel()))
{
    setObjectName(setup ? QStringLiteral("totpSetupDialog") : QStringLiteral("codeDialog"));
    QLabel *title = dialogTitle(texts.title);
    QLabel *message = dialogBody(texts.message);
    bindText(cancel_, [this] { return this->scope().l10n().cancel(); });
    bindText(confirm_, texts.confirmLabel);

    field_->setObjectName(QStringLiteral("codeField"));
    makeCodeField(field_);
    // Font, accessible name and placeholder are set again whenever the theme or language changes.
    const auto style = [this, &scope] {
        field_->setFont(otpStyle(scope.tokens()).withSize(24).font);
        field_->setAccessibleName(scope.l10n().account2faCodeHint());
        field_->setPlaceholderText(scope.l10n().account2faCodeHint());
    };
    style();
    connect(&scope, &AppScope::themeChanged, this, style);
    connect(&scope, &AppScope::languageChanged, this, style);

    // Without a setup, the field stands alone. With one, a column holds the QR image (only for a
    // non-empty address), the selectable secret, then the field.
    QWidget *fieldArea = field_;
    if (setup) {
        // The label reads secret_ through its binding rather than keeping its own value, which is
        // why the destructor clears the label before zeroing it.
        secret_ = setup->secret;
        fieldArea = new QWidget(panel());
        auto *column = new QVBoxLayout(fieldArea);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        if (!setup->otpauthUrl.isEmpty()) {
            auto *qr = new QrView(setup->otpauthUrl, kQrSide, fieldArea);
            qr->setObjectName(QStringLiteral("totpQr"));
            column->addWidget(qr, 0, Qt::AlignHCenter);
        }
        QLabel *secret =
            boundLabel([this] { return secret_; },
                       [&scope] { return secretStyle(scope.tokens(), 15).withColor(scope.tokens().text); });
        secret->setObjectName(QStringLiteral("totpSecret"));
        secretLabel_ = secret;
        secret->setAlignment(Qt::AlignCenter);
        secret->setWordWrap(true);
        secret->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        column->addWidget(secret);
        column->addWidget(field_);
    }
    layOutQuestion(title, message, fieldArea, cancel_, confirm_);

    connect(field_, &QLineEdit::returnPressed, this, &CodeDialog::confirm);
    connect(confirm_, &QPushButton::clicked, this, &CodeDialog::confirm);
    connect(cancel_, &QPushButton::clicked, this, [this] { finish(kCancelled); });
}

CodeDialog::~CodeDialog()
{
    // The label shares the secret's text: it lets go first.
    if (secretLabel_)
        secretLabel_->clear();
    wipeCodeField(field_);
    zeroString(&answer_);
    zeroString(&secret_);
}

// Gives an empty string when no title function was supplied.
QString CodeDialog::title() const { return title_ ? title_() : QString(); }

// An empty field still confirms, giving an empty answer rather than none.
void CodeDialog::confirm()
{
    const QString typed = field_->text();
    answer_ = QString(typed.constData(), typed.size()); // a copy of its own, wiped with the dialog
    wipeCodeField(field_);
    finish(kConfirmed);
}

QCoro::Task<std::optional<QString>> CodeDialog::ask(AppScope &scope, QWidget *host, Texts texts,
                                                    std::optional<TotpSetup> setup)
{
    auto *dialog = new CodeDialog(scope, host, std::move(texts), std::move(setup));
    dialog->open(dialog->field());
    // The answer leaves the dialog before it goes (see PasswordPromptDialog).
    std::optional<QString> answer;
    // std::exchange leaves answer_ empty, so the destructor zeroes an empty string while `answer`,
    // a local of the suspended coroutine, holds the text.
    QObject::connect(dialog, &Overlay::finished, dialog, [dialog, &answer](int result) {
        if (result == kConfirmed)
            answer = std::exchange(dialog->answer_, QString());
    });
    QCoro::Task<int> waiting = dialog->result();
    co_await waiting;
    co_return answer;
}

} // namespace tavlik
