#pragma once

// Host service-layer declarations. The host library exports these classes; marking
// them keeps their type records shared with the customer library, which is built
// with hidden visibility.
#define TAVO_HOST_API __attribute__((visibility("default")))
