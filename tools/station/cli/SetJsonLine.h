#pragma once

#include <string>

#include "ResultsStore.h"

// A set as one line of JSON, its keys in order, as nlohmann::json's dump() writes the
// object of the set's fields, then a newline, added to out: a listing of many thousand
// sets builds no JSON object a set.
void writeSetLine(std::string& out, const SetRow& set);
