#pragma once

#include <QFrame>
#include <QWidget>

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <vector>

class QAbstractButton;
class QLabel;

namespace tavlik {

class AppScope;
struct TextStyle;

// Carries an overlay's end to whoever waits for it, outliving the overlay
// (a signal of the overlay itself is lost when the overlay is deleted first).
class OverlayRelay : public QObject {
    Q_OBJECT
signals:
    void ended(int result);
};

// A modal layer over its host widget (a screen, or the window): a scrim over
// the host and one panel,
// centred (dialog: radius 20, at most 480 wide) or along the bottom (sheet:
// top corners 20). Escape or a click on the scrim dismisses it. It ends once,
// with a result code or kDismissed, and then deletes itself.
class Overlay : public QWidget {
    Q_OBJECT
public:
    enum class Placement { centre, bottom };
    static constexpr int kDismissed = -1;

    Overlay(AppScope &scope, QWidget *host, Placement placement);
    ~Overlay() override;

    QFrame *panel() const { return panel_; }
    // Whether a layer is open over `host` (its shortcuts then wait).
    static bool openOn(const QWidget *host);
    // The widest a centred panel gets (480 unless set).
    void setDialogWidth(int width) { dialogWidth_ = width; }
    bool ended() const { return ended_; }
    // Shows the layer above the host's content and focuses `focus`. It goes
    // away with its host (a screen closed at lock takes its dialogs along).
    void open(QWidget *focus = nullptr);
    void finish(int result);
    void dismiss() { finish(kDismissed); }
    // Waits for the end; kDismissed also when the window goes away first.
    QCoro::Task<int> result();

    // A label on the panel whose text and style are read again whenever the
    // theme or the language changes; dialogTitle and dialogBody are the two
    // usual ones (Archivo 20 at 650, width 104, `text`; the text face 15).
    QLabel *boundLabel(std::function<QString()> text, std::function<TextStyle()> style);
    QLabel *dialogTitle(std::function<QString()> text);
    QLabel *dialogBody(std::function<QString()> text);
    // The layout of a question: title, message, one field, and Cancel and
    // the answer at the end of a row below.
    void layOutQuestion(QWidget *title, QWidget *message, QWidget *field, QWidget *cancel, QWidget *answer);
    // A button label read again when the language changes.
    void bindText(QAbstractButton *button, std::function<QString()> text);

signals:
    void finished(int result);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(class QMouseEvent *event) override;
    void keyPressEvent(class QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Tab and Shift+Tab go round the panel's controls only: what lies under
    // the scrim is out of reach while the layer is open.
    bool focusNextPrevChild(bool next) override;

protected:
    AppScope &scope() const { return scope_; }

private:
    void place();
    void rebind();

    struct Binding {
        QPointer<QWidget> widget;
        std::function<QString()> text;
        std::function<TextStyle()> style; // empty for buttons
    };
    std::vector<Binding> bindings_;

    AppScope &scope_;
    Placement placement_;
    QFrame *panel_;
    bool ended_ = false;
    int dialogWidth_ = 480;
};

} // namespace tavlik
