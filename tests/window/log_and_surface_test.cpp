#include "window_testing.h"
