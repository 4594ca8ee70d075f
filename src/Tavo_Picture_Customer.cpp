#include "Tavo_Picture_Customer.h"

Tavo_Picture_Customer::Tavo_Picture_Customer() = default;
Tavo_Picture_Customer::~Tavo_Picture_Customer() = default;
