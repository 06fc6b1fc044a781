#include "conversion/command_line.h"
