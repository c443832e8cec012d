#pragma once

#include "core/app_model/platform.h"

#include <QWidget>

#include <memory>

class QLabel;
class QVariantAnimation;

namespace tavlik {

class AppScope;
class IconButton;
class LimitedLabel;

// A captioned value that can be masked, revealed for a while and copied (the
// clipboard is cleared later by the app model).
class SecretRow : public QWidget {
    Q_OBJECT
public:
    struct Content {
        QString caption;
        QString value;
        bool secret = false;
        bool mono = false;
        bool multiline = false;
    };

    static const QString kMask; // twelve bullets, whatever the value's length

    SecretRow(AppScope &scope, Content content, QWidget *parent = nullptr);
    ~SecretRow() override;

    // The owner rebuilding in place: the revealed state and its timer stay.
    void setContent(Content content);
    const Content &content() const { return content_; }

    bool revealed() const { return revealed_; }
    bool shown() const { return !content_.secret || revealed_; }
    QString displayedText() const;
    IconButton *revealButton() const { return revealButton_; }
    IconButton *copyButton() const { return copyButton_; }

    void toggleReveal();
    void copy();

private:
    void refresh();
    void restyle();

    AppScope &scope_;
    Content content_;
    bool revealed_ = false;
    std::unique_ptr<TimerHandle> hideTimer_;
    QLabel *caption_;
    LimitedLabel *value_;
    IconButton *revealButton_;
    IconButton *copyButton_;
    QVariantAnimation *fade_;
};

} // namespace tavlik
