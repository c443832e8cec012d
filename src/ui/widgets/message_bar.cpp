/*
 * A floating bar at the bottom centre of its host. The scope's messageShown fills it with a text,
 * and it hides again on messagesCleared or when a scheduler timer of the given duration runs out.
 * A new message replaces the old text and its timer handle. A filter on the host keeps the bar
 * placed while it is visible.
 */
#include "ui/widgets/message_bar.h"

#include "ui/app_scope/app_scope.h"
#include "ui/theme/fonts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace tavlik {

MessageBar::MessageBar(AppScope &scope, QWidget *host) : QFrame(host), scope_(scope), label_(new QLabel(this))
{
    setLook(this, looks::messageBar);
    setAttribute(Qt::WA_StyledBackground);
    label_->setWordWrap(true);
    label_->setFont(textFont(14));
    label_->setAccessibleName(QStringLiteral("message"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(label_);
    hide();
    host->installEventFilter(this);
    connect(&scope_, &AppScope::messageShown, this, &MessageBar::show);
    connect(&scope_, &AppScope::messagesCleared, this, &MessageBar::dismiss);
    connect(&scope_, &AppScope::themeChanged, this, [this] { setLook(this, looks::messageBar); });
}

MessageBar::~MessageBar() = default;

// A hidden bar reports empty text, although the label keeps its last one.
QString MessageBar::text() const { return isVisible() ? label_->text() : QString(); }

void MessageBar::show(const QString &text, std::chrono::milliseconds duration)
{
    label_->setText(text);
    place();
    raise();
    QFrame::show();
    // The new handle replaces the handle of any earlier message; dismiss resets it.
    timer_ = scope_.scheduler().singleShot(duration, [this] { dismiss(); });
}

void MessageBar::dismiss()
{
    timer_.reset();
    hide();
}

void MessageBar::place()
{
    const QWidget *host = parentWidget();
    // The width is the host less 16 on each side, at most 560: an 800-wide host gives 560 at x
    // 120, a 400-wide host gives 368 at x 16.
    const int width = qMin(560, host->width() - 32);
    // heightForWidth gives -1 when the layout has no width-dependent height, and the size hint is
    // then used instead.
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry((host->width() - width) / 2, host->height() - height - 16, width, height);
}

bool MessageBar::eventFilter(QObject *watched, QEvent *event)
{
    // The bar is re-placed only while visible; show() places it again anyway.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    return QFrame::eventFilter(watched, event);
}

} // namespace tavlik
