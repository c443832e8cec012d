#include "ui/app_scope/platform_services.h"
