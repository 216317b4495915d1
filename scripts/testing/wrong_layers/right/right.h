// Beside left/, including nothing of it.
#include "low/low.h"
