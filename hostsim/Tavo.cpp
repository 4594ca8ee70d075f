#include "host/Tavo.h"

Tavo::Tavo() = default;
Tavo::~Tavo() = default;
