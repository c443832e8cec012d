#include "main/tavlik_app.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tavlik {

namespace {

QString describe(VaultState state)
{
    switch (state) {
    case VaultState::loading: return QStringLiteral("Opening…");
    case VaultState::noVault: return QStringLiteral("No vault yet");
    case VaultState::locked: return QStringLiteral("Locked");
    case VaultState::unlocked: return QStringLiteral("Unlocked");
    }
    return {};
}

} // namespace

TavlikApp::TavlikApp(const QString &vaultFile, HostServices services, QObject *parent)
    : QObject(parent),
      store_(vaultFile),
      model_(std::make_unique<AppModel>(std::move(services.biometricPrompt), store_,
                                        AppServices{services.preferences, services.clipboard,
                                                    services.secure, systemClock(), scheduler_})),
      view_(new QWidget),
      status_(new QLabel)
{
    // Stands in for the app root until the screens land.
    auto *layout = new QVBoxLayout(view_);
    auto *title = new QLabel(QStringLiteral("Tavlik"));
    QFont font = title->font();
    font.setPointSize(28);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    status_->setAlignment(Qt::AlignCenter);
    layout->addStretch();
    layout->addWidget(title);
    layout->addWidget(status_);
    layout->addStretch();
    connect(model_.get(), &AppModel::changed, this, &TavlikApp::refresh);
    refresh();
}

TavlikApp::~TavlikApp() = default;

void TavlikApp::start() { model_->init(); }

void TavlikApp::refresh() { status_->setText(describe(model_->state())); }

} // namespace tavlik
