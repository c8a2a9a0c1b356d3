// Load-time set-up of the shared library.
#include "main/main_eh.h"
