#pragma once

#include "core/app_model/platform.h"

#include <QFrame>

#include <chrono>
#include <memory>

class QLabel;

namespace tavlik {

class AppScope;

// The floating message bar at the bottom of its host widget: shows the
// scope's messages one at a time for their duration.
class MessageBar : public QFrame {
    Q_OBJECT
public:
    MessageBar(AppScope &scope, QWidget *host);
    ~MessageBar() override;

    QString text() const;
    bool showing() const { return isVisible(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void show(const QString &text, std::chrono::milliseconds duration);
    void dismiss();
    void place();

    AppScope &scope_;
    QLabel *label_;
    std::unique_ptr<TimerHandle> timer_;
};

} // namespace tavlik
