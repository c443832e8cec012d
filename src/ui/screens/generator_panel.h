#pragma once

#include "core/passwords/generator.h"

#include <QCoroTask>
#include <QWidget>

#include <array>
#include <optional>

class QCheckBox;
class QFrame;
class QLabel;
class QSlider;
class QTextEdit;

namespace tavlik {

class AppScope;
class Button;
class StrengthGauge;

// Makes a password, a pronounceable password or a PIN: the result with its
// strength, the mode, the length and the character switches, and two
// buttons: regenerate, and either copy (the generator tab) or use (the sheet
// of the item editor, which hands the text back). Every change of an option
// makes a new text at once; the options shown are those of the text shown.
class GeneratorPanel : public QWidget {
    Q_OBJECT
public:
    GeneratorPanel(AppScope &scope, bool useForm, GeneratorMode initialMode, QWidget *parent = nullptr);
    ~GeneratorPanel() override;

    static int defaultLength(GeneratorMode mode) { return mode == GeneratorMode::pin ? 6 : 20; }

    const GeneratorOptions &options() const { return options_; }
    QString text() const { return text_; }

    Button *modeButton(GeneratorMode mode) const { return modes_[size_t(mode)]; }
    QSlider *lengthSlider() const { return slider_; }
    QLabel *lengthLabel() const { return lengthValue_; }
    QCheckBox *uppercaseSwitch() const { return uppercase_; }
    QCheckBox *digitsSwitch() const { return digits_; }
    QCheckBox *symbolsSwitch() const { return symbols_; }
    Button *regenerateButton() const { return regenerate_; }
    // "Use" in the sheet, "Copy" in the tab.
    Button *mainButton() const { return main_; }
    QTextEdit *resultView() const { return result_; }
    StrengthGauge *gauge() const { return gauge_; }

signals:
    // The use form's main button: the person chose this text.
    void used(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Replaces the options and makes a new text with them.
    void apply(const GeneratorOptions &options);
    void restyle();
    void refresh();
    void fitResult();

    AppScope &scope_;
    bool useForm_;
    GeneratorOptions options_;
    QString text_;
    QFrame *resultBox_ = nullptr;
    QTextEdit *result_;
    StrengthGauge *gauge_;
    std::array<Button *, 3> modes_{};
    QLabel *lengthCaption_;
    QSlider *slider_;
    QLabel *lengthValue_;
    QCheckBox *uppercase_;
    QCheckBox *digits_;
    QCheckBox *symbols_;
    Button *regenerate_;
    Button *main_;
};

// The panel in use form over the window: a dialog (at most 480 wide) when
// the host is 840 or more wide, a bottom sheet with a drag handle below.
// Gives the text handed back by "Use", or nothing when dismissed.
QCoro::Task<std::optional<QString>> showGeneratorSheet(AppScope &scope, QWidget *host, bool pin);

} // namespace tavlik
