#include "ui/screens/recovery_kit_screen.h"

#include "core/export/paper_pdf.h"
#include "l10n/texts.h"
#include "ui/screens/key_groups.h"
#include "ui/screens/offer_pdf.h"
#include "ui/theme/brand_mark.h"
#include "ui/theme/icons.h"
#include "ui/widgets/centered_column.h"
#include "ui/widgets/qr_view.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavlik {

namespace {

std::optional<QString> accountEmailOf(const AppModel &model) {
    const VaultDocument *doc = model.doc();
    if (!doc || !doc->accountEmail || doc->accountEmail->isEmpty()) return std::nullopt;
    return doc->accountEmail;
}

} // namespace

RecoveryKitScreen::RecoveryKitScreen(AppScope &scope, QString recoveryKey, QWidget *parent)
    : Screen(scope, parent), key_(std::move(recoveryKey)),
      brand_(new BrandMark(56, tokens().primary, tokens().accent, this)), keyBox_(new QFrame(this)),
      groups_(new KeyGroups(key_.split(u'-'), keyBox_)), qr_(nullptr),
      print_(new QPushButton(this)), confirm_(new QPushButton(this)) {
    auto *body = new CenteredColumn(520, this);
    QVBoxLayout *column = body->column();
    column->addWidget(brand_, 0, Qt::AlignHCenter);
    column->addWidget(label([this] { return l10n().recoveryKitTitle(); },
                            [this] { return archivo(28, 800, 125).withColor(tokens().text); }, Qt::AlignCenter));
    column->addWidget(label([this] { return l10n().recoveryKitIntro(); }, [this] { return theme().text.bodyMedium; },
                            Qt::AlignCenter));

    keyBox_->setObjectName(QStringLiteral("keyBox"));
    keyBox_->setAttribute(Qt::WA_StyledBackground);
    auto *boxLayout = new QVBoxLayout(keyBox_);
    boxLayout->setContentsMargins(18, 18, 18, 18);
    boxLayout->addWidget(groups_);
    column->addWidget(keyBox_);
    column->addWidget(label([this] { return l10n().recoveryKitCopyHint(); },
                            [this] { return theme().text.bodySmall; }, Qt::AlignCenter));

    auto *qrBox = new QFrame(this);
    qrBox->setObjectName(QStringLiteral("qrBox"));
    qrBox->setAttribute(Qt::WA_StyledBackground);
    qrBox->setStyleSheet(QStringLiteral("QFrame#qrBox { background: #ffffff; border-radius: 10px; }"));
    qr_ = new QrView(qrLink(), 168, qrBox);
    auto *qrLayout = new QVBoxLayout(qrBox);
    qrLayout->setContentsMargins(10, 10, 10, 10);
    qrLayout->addWidget(qr_);
    column->addWidget(qrBox, 0, Qt::AlignHCenter);
    column->addWidget(label([this] { return l10n().recoveryKitQrHint(); },
                            [this] { return theme().text.bodySmall.withSize(12); }, Qt::AlignCenter));
    column->addSpacing(8);
    setLook(print_, looks::outlinedButton);
    setLook(confirm_, looks::filledButton);
    bindText(print_, [this] { return l10n().recoveryKitPrint(); });
    bindText(confirm_, [this] { return l10n().recoveryKitConfirm(); });
    column->addWidget(print_);
    column->addWidget(confirm_);

    setContent(body);

    connect(print_, &QPushButton::clicked, this, [this] { offerKit(this); });
    connect(confirm_, &QPushButton::clicked, this, [this] { this->scope().pages()->popToRoot(); });
    refresh();
}

RecoveryKitScreen::~RecoveryKitScreen() { zeroString(&key_); }

void RecoveryKitScreen::shown() { confirm_->setFocus(); }

QStringList RecoveryKitScreen::groups() const { return groups_->groups(); }

QString RecoveryKitScreen::qrLink() const { return recoveryLink(accountEmailOf(model()), key_); }

QCoro::Task<> RecoveryKitScreen::offerKit(QPointer<RecoveryKitScreen> self) {
    AppScope &scope = self->scope();
    QCoro::Task<QByteArray> building =
        buildRecoveryKitPdf(accountEmailOf(scope.model()), self->key_, paperTexts(scope.l10n()));
    const QByteArray pdf = co_await building;
    if (!self) co_return;
    QCoro::Task<> offering = offerPdf(scope, QPointer<QWidget>(self.data()), pdf, QString::fromLatin1(kRecoveryKitFileName));
    co_await offering;
}

void RecoveryKitScreen::refresh() {
    Screen::refresh();
    brand_->setColors(tokens().primary, tokens().accent);
    keyBox_->setStyleSheet(QStringLiteral("QFrame#keyBox { background: %1; border: 1px solid %2; border-radius: 12px; }")
                            .arg(tokens().surface.name(), tokens().border.name()));
    groups_->setColor(tokens().text);
    print_->setIcon(tintedQIcon(QStringLiteral("print"), tokens().text, 18));
    confirm_->setIcon(tintedQIcon(QStringLiteral("check"), tokens().onPrimary, 18));
}

} // namespace tavlik
