#include "ui/screens/offer_pdf.h"

#include "ui/theme/fonts.h"
#include "ui/theme/icons.h"
#include "ui/widgets/overlay.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavlik {

namespace {

enum Choice { printChoice = 1, saveChoice = 2 };

QPushButton *choiceButton(AppScope &scope, const QString &icon, const QString &text, QWidget *parent) {
    auto *button = new QPushButton(tintedQIcon(icon, scope.tokens().primary, 22), text, parent);
    setLook(button, looks::outlinedButton);
    button->setIconSize(QSize(22, 22));
    button->setStyleSheet(QStringLiteral("text-align: left; padding-left: 16px;"));
    return button;
}

} // namespace

QCoro::Task<> offerPdf(AppScope &scope, QPointer<QWidget> host, QByteArray pdf, QString fileName) {
    if (!host) co_return;
    auto *dialog = new Overlay(scope, host, Overlay::Placement::centre);
    dialog->setObjectName(QStringLiteral("offerPdf"));
    auto *title = new QLabel(scope.l10n().paperReady(), dialog->panel());
    applyTextStyle(title, archivo(20, 650, 104).withColor(scope.tokens().text));
    auto *print = choiceButton(scope, QStringLiteral("print"), scope.l10n().paperPrint(), dialog->panel());
    auto *save = choiceButton(scope, QStringLiteral("download"), scope.l10n().paperSave(), dialog->panel());
    auto *column = new QVBoxLayout(dialog->panel());
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addWidget(title);
    column->addWidget(print);
    column->addWidget(save);
    QObject::connect(print, &QPushButton::clicked, dialog, [dialog] { dialog->finish(printChoice); });
    QObject::connect(save, &QPushButton::clicked, dialog, [dialog] { dialog->finish(saveChoice); });
    dialog->open(print);

    QCoro::Task<int> choosing = dialog->result();
    const int choice = co_await choosing;
    DocumentOutput *documents = scope.documents();
    if (!documents || choice == Overlay::kDismissed) co_return;
    if (choice == printChoice) {
        QCoro::Task<bool> printing = documents->printPdf(pdf, fileName);
        co_await printing;
    } else {
        QCoro::Task<bool> saving = documents->save(pdf, fileName, QStringLiteral("application/pdf"));
        co_await saving;
    }
}

} // namespace tavlik
