#pragma once

// The library is built with hidden visibility; exactly what carries this macro is
// its exported interface.
#define TAVO_CUSTOMER_API __attribute__((visibility("default")))
