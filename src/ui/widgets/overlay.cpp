#include "ui/widgets/overlay.h"

#include "ui/app_scope/app_scope.h"

#include <QCoroSignal>
#include <QKeyEvent>
#include <QPainter>

namespace tavlik {

Overlay::Overlay(AppScope &scope, QWidget *host, Placement placement)
    : QWidget(host), scope_(scope), placement_(placement), panel_(new QFrame(this)) {
    setLook(panel_, placement == Placement::centre ? looks::dialog : looks::sheet);
    panel_->setAttribute(Qt::WA_StyledBackground);
    setFocusPolicy(Qt::StrongFocus);
    parentWidget()->installEventFilter(this);
    connect(&scope_, &AppScope::themeChanged, this, [this] {
        setLook(panel_, placement_ == Placement::centre ? looks::dialog : looks::sheet);
        update();
    });
    hide();
}

Overlay::~Overlay() {
    if (!ended_) {
        ended_ = true;
        emit finished(kDismissed);
    }
}

void Overlay::open(QWidget *focus) {
    place();
    raise();
    show();
    (focus ? focus : static_cast<QWidget *>(this))->setFocus();
}

void Overlay::finish(int result) {
    if (ended_) return;
    ended_ = true;
    hide();
    emit finished(result);
    deleteLater();
}

QCoro::Task<int> Overlay::result() {
    if (ended_) co_return kDismissed;
    OverlayRelay relay; // in this frame: it outlives the overlay
    connect(this, &Overlay::finished, &relay, &OverlayRelay::ended);
    QCoro::Task<int> ending = qCoro(&relay, &OverlayRelay::ended);
    const int outcome = co_await ending; // `this` may be gone from here on
    co_return outcome;
}

void Overlay::place() {
    const QWidget *host = parentWidget();
    setGeometry(host->rect());
    const int width = placement_ == Placement::centre ? qMin(480, host->width() - 48) : qMin(640, host->width());
    panel_->setFixedWidth(width);
    panel_->adjustSize();
    const int height = qMin(panel_->sizeHint().height(), host->height() - 48);
    if (placement_ == Placement::centre)
        panel_->setGeometry((host->width() - width) / 2, (host->height() - height) / 2, width, height);
    else
        panel_->setGeometry((host->width() - width) / 2, host->height() - height, width, height);
}

void Overlay::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 102)); // scrim
}

void Overlay::mousePressEvent(QMouseEvent *event) {
    if (!panel_->geometry().contains(event->position().toPoint())) dismiss();
}

void Overlay::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool Overlay::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
    return QWidget::eventFilter(watched, event);
}

} // namespace tavlik
