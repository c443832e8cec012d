#pragma once

#include "ui/app_scope/app_scope.h"
#include "ui/app_scope/page_stack.h"
#include "ui/theme/text_styles.h"

#include <QPointer>

#include <functional>
#include <vector>

class QAbstractButton;
class QLabel;

namespace tavlik {

class BrandMark;
class TitleBar;

// A screen: a page that reads the scope and re-applies its texts and styles
// whenever the model, the theme or the language changes.
class Screen : public Page {
    Q_OBJECT
public:
    explicit Screen(AppScope &scope, QWidget *parent = nullptr);

    AppScope &scope() const { return scope_; }
    AppModel &model() const { return scope_.model(); }
    const AppLocalizations &l10n() const { return scope_.l10n(); }
    const TavlikTheme &theme() const { return scope_.theme(); }
    const TavlikTokens &tokens() const { return scope_.tokens(); }

protected:
    // A label whose text and style are read again on every refresh.
    QLabel *label(std::function<QString()> text, std::function<TextStyle()> style,
                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter, bool wrap = true);
    // The brand mark in the current theme's colours, at a size.
    BrandMark *brandMark(int size);
    // A button whose text is read again on every refresh.
    void bindText(QAbstractButton *button, std::function<QString()> text);
    // The page's layout: the title bar, when there is one, above the body; the
    // bar's back control closes the page.
    void setContent(QWidget *body, TitleBar *bar = nullptr);
    // Re-reads every bound text and style; screens add their own updates.
    virtual void refresh();
    // Escape leaves a page that has a back control.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void leave();

    struct LabelBinding {
        QPointer<QLabel> label;
        std::function<QString()> text;
        std::function<TextStyle()> style;
    };
    struct ButtonBinding {
        QPointer<QAbstractButton> button;
        std::function<QString()> text;
    };

    AppScope &scope_;
    std::vector<LabelBinding> labels_;
    std::vector<ButtonBinding> buttons_;
    std::vector<QPointer<BrandMark>> brands_;
    bool canLeave_ = false;
};

} // namespace tavlik
