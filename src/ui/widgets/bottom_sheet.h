#pragma once

#include "ui/widgets/overlay.h"

namespace tavlik {

// A panel along the bottom of the window over a scrim (the generator sheet,
// choices). The content goes into panel(); finish() closes it.
class BottomSheet : public Overlay {
    Q_OBJECT
public:
    BottomSheet(AppScope &scope, QWidget *host) : Overlay(scope, host, Placement::bottom) {}
};

} // namespace tavlik
