#pragma once

#include "ui/app_scope/page_stack.h"

namespace tavlik {

class AppScope;

// While the vault file is read: an empty page with a centred spinner.
class LoadingPage : public Page {
    Q_OBJECT
public:
    explicit LoadingPage(AppScope &scope, QWidget *parent = nullptr);
};

} // namespace tavlik
