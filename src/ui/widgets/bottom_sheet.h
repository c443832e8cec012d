#pragma once

#include "ui/widgets/overlay.h"

class QVBoxLayout;

namespace tavlik {

// A panel along the bottom of the window over a scrim (the generator sheet,
// choices). The content goes into panel(); finish() closes it.
class BottomSheet : public Overlay {
    Q_OBJECT
public:
    BottomSheet(AppScope &scope, QWidget *host) : Overlay(scope, host, Placement::bottom) {}
};

// A layer for a choice over `host`: a dialog of at most `dialogWidth` when
// the host is 840 or more wide, else a bottom sheet with a drag handle.
// `column` is the panel's layout, ready for the title and the content.
struct ChoiceLayer {
    Overlay *layer;
    QVBoxLayout *column;
    bool dialog;
};
ChoiceLayer dialogOrSheet(AppScope &scope, QWidget *host, int dialogWidth = 480);

} // namespace tavlik
