#pragma once

#include "core/vault/item_data.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace tavlik {

// The localised texts of the printed documents.
struct PaperTexts {
    QString title;
    QString subtitle;
    QString warning;
    QString generatedOn;
    QStringList columns;               // name, identifier, secret, detail
    std::array<QString, 7> typeLabels; // by ItemType index
    QString recoveryTitle;
    QString recoveryBody;
    QString recoveryNoKit;
    QString kitTitle;
    QString kitIntro;
    QString qrHint;
    QString markedLegend; // under a page that prints a character as "[U+XXXX]"
    std::function<QString(int page, int pages)> pageLabel;
};

inline constexpr char kPaperVaultFileName[] = "tavlik-coffre-papier.pdf";
inline constexpr char kRecoveryKitFileName[] = "tavlik-kit-de-secours.pdf";

// "tavlik://recover?email=…&kit=…", each parameter only when not empty,
// form-encoded (space as "+", other bytes outside letters, digits and "-._~"
// as %XX).
QString recoveryLink(const std::optional<QString> &email, const std::optional<QString> &kit);

// The table cells of one item in the paper vault.
QString identifierOf(const ItemData &item);
QString secretOf(const ItemData &item); // never a private key
QString detailOf(const ItemData &item);

// Every item by type in tables, then a recovery page with the QR code of the
// recovery link (the full key in the code, "…" in the printed link).
QCoro::Task<QByteArray> buildPaperVaultPdf(std::optional<QString> accountEmail, QList<ItemData> items,
                                           std::optional<QString> recoveryKey, PaperTexts texts,
                                           QDateTime now = QDateTime::currentDateTime());
// One page: the recovery key and its QR code.
QCoro::Task<QByteArray> buildRecoveryKitPdf(std::optional<QString> accountEmail, QString recoveryKey, PaperTexts texts,
                                            QDateTime now = QDateTime::currentDateTime());

} // namespace tavlik
