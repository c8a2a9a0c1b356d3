#include "vesk_test_support.h"
