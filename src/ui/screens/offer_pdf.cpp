/*
 * Shows a centred overlay offering to print or save a ready PDF, then hands the bytes to the app's
 * document output for the chosen action. The two buttons finish the overlay with distinct codes,
 * and the coroutine awaits the overlay's result. The boolean returned is what the print or save
 * call reports, and it is false on dismissal or when there is no document output.
 */
#include "ui/screens/offer_pdf.h"

#include "ui/theme/fonts.h"
#include "ui/theme/icons.h"
#include "ui/widgets/button.h"
#include "ui/widgets/overlay.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tavlik {

namespace {

// Result codes the two buttons pass to Overlay::finish and the branches below read back.
enum Choice { printChoice = 1, saveChoice = 2 };

Button *choiceButton(AppScope &scope, const QString &icon, QWidget *parent)
{
    // The text is left empty here; the caller binds it through the overlay so it follows the
    // language.
    auto *button = new Button(scope, {}, looks::outlinedButton, parent);
    button->setIconName(icon);
    button->setContentAlignment(Qt::AlignLeft);
    return button;
}

} // namespace

QCoro::Task<bool> offerPdf(AppScope &scope, QPointer<QWidget> host, QByteArray pdf, QString fileName)
{
    if (!host)
        co_return false;
    auto *dialog = new Overlay(scope, host, Overlay::Placement::centre);
    dialog->setObjectName(QStringLiteral("offerPdf"));
    QLabel *title = dialog->dialogTitle([&scope] { return scope.l10n().paperReady(); });
    auto *print = choiceButton(scope, QStringLiteral("print"), dialog->panel());
    auto *save = choiceButton(scope, QStringLiteral("download"), dialog->panel());
    dialog->bindText(print, [&scope] { return scope.l10n().paperPrint(); });
    dialog->bindText(save, [&scope] { return scope.l10n().paperSave(); });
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
    // The document output is read after the wait, so one gone meanwhile ends the offer with false
    // rather than a call.
    DocumentOutput *documents = scope.documents();
    if (!documents || choice == Overlay::kDismissed)
        co_return false;
    if (choice == printChoice) {
        QCoro::Task<bool> printing = documents->printPdf(pdf, fileName);
        co_return co_await printing;
    }
    // Any choice other than print or dismissal reaches the save path, with the PDF MIME type.
    QCoro::Task<bool> saving = documents->save(pdf, fileName, QStringLiteral("application/pdf"));
    co_return co_await saving;
}

} // namespace tavlik
