#include "control/target_control.h"
