#include "ui/screens/create_vault_screen.h"

#include "core/passwords/strength.h"
#include "ui/screens/recovery_kit_screen.h"
#include "ui/screens/warning_box.h"
#include "ui/widgets/breach_badge.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/centered_column.h"
#include "ui/widgets/password_field.h"
#include "ui/widgets/strength_gauge.h"
#include "ui/widgets/title_bar.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tavlik {

CreateVaultScreen::CreateVaultScreen(AppScope &scope, QWidget *parent)
    : Screen(scope, parent), password_(new PasswordField(scope, l10n().createMasterLabel())),
      gauge_(new StrengthGauge(scope)), badge_(new BreachBadge(scope, false)),
      confirm_(new PasswordField(scope, l10n().createMasterConfirm())), errorLabel_(nullptr),
      create_(new BusyButton(scope, l10n().createButton(), looks::filledButton)) {
    auto *bar = new TitleBar(scope, l10n().createTitle(), true, this);
    auto *body = new CenteredColumn(440, this);
    QVBoxLayout *column = body->column();
    column->addWidget(label([this] { return l10n().createMasterLabel(); }, [this] { return labelSmallCaps(tokens()); }));
    column->addWidget(password_);
    auto *checks = new QHBoxLayout;
    checks->setSpacing(12);
    checks->addWidget(gauge_, 1);
    checks->addWidget(badge_, 0, Qt::AlignTop);
    column->addLayout(checks);
    column->addSpacing(4);
    column->addWidget(label([this] { return l10n().createMasterConfirm(); }, [this] { return labelSmallCaps(tokens()); }));
    column->addWidget(confirm_);
    column->addSpacing(4);
    column->addWidget(new WarningBox(scope, [this] { return l10n().createWarning(); }, this));
    errorLabel_ = label([this] { return error_; }, [this] { return theme().text.bodyMedium.withColor(tokens().danger); });
    column->addWidget(errorLabel_);
    column->addWidget(create_);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(body, 1);

    connect(bar, &TitleBar::backRequested, this, [this] { this->scope().pages()->pop(); });
    connect(password_, &QLineEdit::textChanged, this, [this](const QString &text) {
        gauge_->setPassword(text);
        badge_->setPassword(text);
    });
    connect(confirm_, &QLineEdit::returnPressed, this, &CreateVaultScreen::submit);
    connect(create_, &QPushButton::clicked, this, &CreateVaultScreen::submit);
    connect(&scope, &AppScope::languageChanged, this, [this, bar] { bar->setTitle(l10n().createTitle()); });
    refresh();
}

CreateVaultScreen::~CreateVaultScreen() {
    password_->wipe();
    confirm_->wipe();
}

void CreateVaultScreen::shown() { password_->setFocus(); }

void CreateVaultScreen::submit() {
    if (busy_) return;
    const QString password = password_->text();
    if (password != confirm_->text()) {
        error_ = l10n().createMasterMismatch();
    } else if (estimateEntropy(password).bits < kMinimumBits) {
        error_ = l10n().createMasterTooWeak();
    } else {
        busy_ = true;
        error_.clear();
        refresh();
        create(this, &model(), password);
        return;
    }
    refresh();
}

QCoro::Task<> CreateVaultScreen::create(QPointer<CreateVaultScreen> self, AppModel *model, QString password) {
    try {
        QCoro::Task<QString> creating = model->createVault(password);
        const QString recoveryKey = co_await creating;
        if (self) self->created(recoveryKey);
    } catch (...) {
        if (self) self->failed();
    }
    zeroString(&password);
}

void CreateVaultScreen::created(const QString &recoveryKey) {
    // The vault is open now: the root below already shows the home shell.
    scope().pages()->replaceTop(new RecoveryKitScreen(scope(), recoveryKey));
}

void CreateVaultScreen::failed() {
    busy_ = false;
    error_ = l10n().errorGeneric();
    refresh();
}

void CreateVaultScreen::refresh() {
    Screen::refresh();
    errorLabel_->setVisible(!error_.isEmpty());
    create_->setLabel(l10n().createButton());
    create_->setBusy(busy_, l10n().creatingVault());
    password_->setPlaceholderText(l10n().createMasterLabel());
    confirm_->setPlaceholderText(l10n().createMasterConfirm());
}

} // namespace tavlik
