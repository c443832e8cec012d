#include "ui/widgets/bottom_sheet.h"
