#pragma once

#include "core/export/qr_matrix.h"

#include <QWidget>

namespace tavlik {

// A QR code, dark on white whatever the theme, in a rounded white square.
class QrView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPadding = 12;

    QrView(QString data, int side, QWidget *parent = nullptr);
    void setData(const QString &data);
    const QrMatrix &matrix() const { return matrix_; }
    // Where the modules are drawn.
    QRectF moduleArea() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString data_;
    int side_;
    QrMatrix matrix_;
};

} // namespace tavlik
